#!/usr/bin/env bash
# Installs what is missing, builds the system and runs every test:
#   1. the whole tree with every test, the tools, the fuzz targets and, with 4
#      cores or more, the benchmarks under AddressSanitizer and
#      UndefinedBehaviorSanitizer (clang), and every test run;
#   2. the threaded tests (label "threads") under ThreadSanitizer (clang);
#   3. the optimised tree ./run.sh runs (build/release: GCC, Release) with its
#      tests, and its tests run; with fewer than 4 cores only what ./run.sh
#      builds and the threaded tests, which run;
#   4. each fuzz target for a short, bounded time (clang, libFuzzer);
#   5. with 4 cores or more, every benchmark once, briefly, in the optimised
#      tree (tools/run_benchmarks.sh), so that one that aborts fails the run.
# Before anything is built, every tracked C/C++ file is checked against the
# house layout (.clang-format). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")"

# The package list and install_missing_packages.
source tools/packages.sh
JOBS=${JOBS:-$(nproc)}
# Each fuzz target's time: 15 s, or 10 s with fewer than 4 cores, where the
# targets take their turns two at a time.
FUZZ_SECONDS=${FUZZ_SECONDS:-$([ "$JOBS" -ge 4 ] && echo 15 || echo 10)}
# Fails the run when one of the folders holds anything: what a test program
# or fuzz target makes in its temporary folder it removes again.
check_nothing_left() { # what, folders...
  local what=$1; shift
  local left
  left=$(find "$@" -mindepth 1 -maxdepth 1 2>/dev/null | head -n 20 || true)
  if [ -n "$left" ]; then
    echo "$left"
    echo "== $what left the files above in their temporary folders"
    exit 1
  fi
}

# Wall time of each phase, printed at the end (also when a phase fails), so
# every log shows where the time goes.
PHASE_NAMES=()
PHASE_SECONDS=()
PHASE_CPU=()
RUN_START=$(date +%s%3N)
TIMES_FILE=$(mktemp)
# Processor time (user + system) of the finished child processes, in
# milliseconds, into CHILDREN_CPU_MS (times must run in this shell, not in a
# command substitution's subshell).
children_cpu_ms() {
  local user sys
  times >"$TIMES_FILE"
  { read -r _; read -r user sys; } <"$TIMES_FILE"
  CHILDREN_CPU_MS=$(( $(to_ms "$user") + $(to_ms "$sys") ))
}
to_ms() { # 1m2.345s
  local m=${1%%m*} s=${1#*m}
  s=${s%s}
  echo $(( 10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.} ))
}
seconds() { # milliseconds
  printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100))
}
phase() { # name, command...
  local name=$1; shift
  local start cpu
  start=$(date +%s%3N)
  children_cpu_ms
  cpu=$CHILDREN_CPU_MS
  PHASE_NAMES+=("$name")
  PHASE_SECONDS+=("")
  PHASE_CPU+=("")
  "$@"
  PHASE_SECONDS[${#PHASE_SECONDS[@]}-1]=$(seconds $(( $(date +%s%3N) - start )))
  children_cpu_ms
  PHASE_CPU[${#PHASE_CPU[@]}-1]=$(seconds $((CHILDREN_CPU_MS - cpu)))
}
# The trees whose tests ran (their ctest.log is this run's), and the ten
# longest test programs of each from ctest's own times, printed at the end
# too, so that a log shows where the tests' time goes, also of a run that
# failed. A program on an X server, and a long one without (tests/CMakeLists.txt,
# LUMITRA_TESTS_BY_CASE), runs each case as a test of its own, with ctest's
# time limit of its own (<program>/<Suite>.<Case>): the programs' list sums
# their cases, and the ten longest tests follow, each against its
# limit, with those above a third of it named.
TESTED_DIRS=()
TEST_LIMIT=900
print_longest_tests() { # dir
  local times
  times=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [ .]*(.*[^ ]) +([0-9.]+) sec$/\3 \1 \2/p' "$1/ctest.log")
  echo "== the ten longest test programs of $1: seconds, program, result (a program's cases summed)"
  awk '{ program = $2; sub(/\/.*/, "", program); seconds[program] += $1; cases[program]++
         if ($3 != "Passed") result[program] = $3 }
       END { for (p in seconds) printf "%.2f %s %s%s\n", seconds[p], p, (p in result) ? result[p] : "Passed",
                                       (cases[p] > 1) ? " (" cases[p] " cases)" : "" }' <<<"$times" |
    sort -rn | awk 'NR <= 10 { printf "%9s  %s  %s\n", $1, $2, substr($0, index($0, $3)) }'
  echo "== the ten longest tests of $1, each with a limit of ${TEST_LIMIT} s: seconds, test, result"
  sort -rn <<<"$times" |
    awk -v third=$((TEST_LIMIT / 3)) 'NR <= 10 { printf "%9s  %s  %s\n", $1, $2, $3 }
         $1 > third { above = above " " $2 } END { if (above) print "   above a third of the limit:" above }'
}
print_phases() {
  echo "== phases: wall and processor seconds ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
  local i
  children_cpu_ms
  for i in "${!PHASE_NAMES[@]}"; do
    printf '%-38s %9s %9s\n' "${PHASE_NAMES[$i]}" "${PHASE_SECONDS[$i]:-failed}" "${PHASE_CPU[$i]:--}"
  done
  printf '%-38s %9s %9s\n' "total" "$(seconds $(( $(date +%s%3N) - RUN_START )))" "$(seconds "$CHILDREN_CPU_MS")"
}
# What runs beside a phase's tests (start_beside), each in a session of its
# own, so that a failed run stops all of it.
BESIDE_PIDS=()
trap '[ ${#BESIDE_PIDS[@]} -eq 0 ] || kill -- "${BESIDE_PIDS[@]/#/-}" 2>/dev/null || true
  for dir in "${TESTED_DIRS[@]}"; do print_longest_tests "$dir"; done
  print_phases; rm -f "$TIMES_FILE"' EXIT

configure() { # dir, cmake args...
  local dir=$1; shift
  echo "== configure $dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

build() { # dir, targets...
  local dir=$1; shift
  echo "== build $dir"
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

TESTS_PASSED=0
CASES_SKIPPED=0
# Each test program's temporary folder of a tree, emptied of what an earlier
# run that failed may have left.
empty_test_folders() { # dir
  find "$1"/test-home/*/tmp -mindepth 1 -delete 2>/dev/null || true
}
# Counts a tree's passed test programs from its ctest.log, names the cases
# they skipped (GTEST_SKIP: ctest counts a program that skipped a case as
# passed) and fails the run when one of them left anything in its temporary
# folder.
count_tests() { # dir
  local total skipped
  total=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1/ctest.log")
  TESTS_PASSED=$((TESTS_PASSED + ${total:-0}))
  skipped=$(tools/skipped_cases.sh "$1")
  if [ -n "$skipped" ]; then
    echo "== the cases skipped in $1 (counted among the passed tests above): program, case, reason"
    sed 's/^/   /' <<<"$skipped"
    CASES_SKIPPED=$((CASES_SKIPPED + $(wc -l <<<"$skipped")))
  fi
  check_nothing_left "the test programs of $1" "$1"/test-home/*/tmp
}
run_tests() { # dir, ctest args...
  local dir=$1; shift
  echo "== test $dir"
  TESTED_DIRS+=("$dir")
  empty_test_folders "$dir"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@") | tee "$dir/ctest.log"
  count_tests "$dir"
}

# The fuzz targets, one a fuzz/*Fuzz.cpp, built in the ASan tree; they run
# in their folder there, their corpora, logs and findings beside them.
FUZZ_DIR=build/asan/fuzz
FUZZERS=()
for src in fuzz/*Fuzz.cpp; do
  [ -e "$src" ] && FUZZERS+=("$(basename "$src" .cpp)")
done


# The optimised tree ./run.sh runs (GCC, the default compiler, is what it
# builds with) and its tests, since a fault of the optimised program (an order
# of threads that only its speed brings about) passes the instrumented trees
# unseen; GCC builds it with warnings as errors: it warns of other things than
# clang does, and in an optimised build of yet others. It is built in every
# run, and ./run.sh after this run compiles nothing again. With 4 cores or
# more (JOBS) it is built whole and every test runs there. With fewer, what
# ./run.sh builds (the program and the sample writer) and the threaded tests
# (label "threads"), which run there: the other tests, some 230 compiles more,
# would take a two-core run past 45 minutes. The benchmarks are built (in the
# ASan tree and the optimised one) with 4 cores or more only, and run there
# briefly at the end.
RELEASE_DIR=build/release
RELEASE_WHOLE=$([ "$JOBS" -ge 4 ] && echo yes || echo no)
BENCH=$([ "$RELEASE_WHOLE" = yes ] && echo ON || echo OFF)

# Starts one of the functions below in the background beside a phase's tests,
# its output into a log; finish_beside waits for the one started last and
# fails the run when it failed, showing the end of its log (or, asked to,
# the whole log either way).
start_beside() { # log, function, arguments...
  local log=$1; shift
  echo "== $1 beside the tests (log: $log)"
  setsid bash -c '"$@"' _ "$@" >"$log" 2>&1 &
  BESIDE_PIDS+=($!)
}
finish_beside() { # log, ["whole"]
  local status=0
  wait "${BESIDE_PIDS[-1]}" || status=$?
  unset 'BESIDE_PIDS[-1]'
  if [ "${2:-}" = whole ]; then
    cat "$1"
  elif [ "$status" -ne 0 ]; then
    tail -n 60 "$1"
  fi
  if [ "$status" -ne 0 ]; then
    echo "== $1 ends in a failure (exit status $status)"
    exit 1
  fi
}

# The other trees, built while the ASan tests run, at the lowest priority, so
# that they take what the tests leave idle (the tests on an X server, one at a
# time, mostly wait for it) and never slow a test towards its time limit: the
# ThreadSanitizer tree and the Release tree. The ThreadSanitizer tree is
# optimised at -O1, the level ThreadSanitizer needs for a reasonable speed,
# which compiles faster than -O2.
#
# Where the kernel groups the processes of a session for its scheduler
# (autogroup), a nice value weighs only against the session's own processes:
# this session of its own (start_beside) would take half the cores from the
# tests whatever its processes' nice value, so the group itself is made the
# lowest.
build_other_trees() {
  set -e
  renice -n 19 -p $BASHPID >/dev/null
  { echo 19 >/proc/self/autogroup; } 2>/dev/null || true
  configure build/tsan -DLUMITRA_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMITRA_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"
  build build/tsan thread_tests
  configure "$RELEASE_DIR" -DCMAKE_BUILD_TYPE=Release -DLUMITRA_BUILD_TESTS=ON -DLUMITRA_BUILD_BENCH=$BENCH \
    -DLUMITRA_WERROR=ON
  if [ "$RELEASE_WHOLE" = yes ]; then
    build "$RELEASE_DIR" all
  else
    build "$RELEASE_DIR" Lumitra4 make_samples thread_tests
  fi
}
# The Release tree's tests (with fewer than 4 cores the threaded ones), run
# beside the ThreadSanitizer tests.
test_release() {
  local only=()
  [ "$RELEASE_WHOLE" = yes ] || only=(-L threads)
  cd "$RELEASE_DIR" && ctest --output-on-failure -j "$JOBS" --timeout "$TEST_LIMIT" "${only[@]}"
}
export -f configure build build_other_trees test_release
export JOBS RELEASE_DIR RELEASE_WHOLE BENCH TEST_LIMIT

test_asan_beside_builds() {
  start_beside build/other-trees-build.log build_other_trees
  run_tests build/asan --timeout "$TEST_LIMIT"
  finish_beside build/other-trees-build.log
}

# The Release tests run beside the ThreadSanitizer tests (the Release tree's
# tests on an X server, one at a time, mostly wait for it); their output is
# shown once they have ended.
test_tsan_beside_release() {
  empty_test_folders "$RELEASE_DIR"
  TESTED_DIRS+=("$RELEASE_DIR")
  start_beside "$RELEASE_DIR/ctest.log" test_release
  run_tests build/tsan -L threads --timeout "$TEST_LIMIT"
  echo "== test $RELEASE_DIR"
  finish_beside "$RELEASE_DIR/ctest.log" whole
  count_tests "$RELEASE_DIR"
}

# Each target runs for its whole time, single-threaded, JOBS targets at once,
# with a temporary folder of their own that is empty again at the end.
run_fuzzers() {
  local dir=$FUZZ_DIR
  [ ${#FUZZERS[@]} -eq 0 ] && return 0
  local scratch=$PWD/$dir/tmp
  rm -rf "$scratch" && mkdir -p "$scratch"
  rm -rf "$dir/corpus" && TMPDIR=$scratch "$dir/FuzzSeeds" "$dir/corpus"
  local -A running=() # process id -> target
  local f
  for f in "${FUZZERS[@]}"; do
    while [ ${#running[@]} -ge "$JOBS" ]; do finish_fuzzer; done
    echo "== fuzz $f for ${FUZZ_SECONDS}s"
    mkdir -p "$dir/corpus/$f"
    TMPDIR=$scratch "$dir/$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus/$f" 2>"$dir/$f.log" &
    running[$!]=$f
  done
  while [ ${#running[@]} -gt 0 ]; do finish_fuzzer; done
  check_nothing_left "the fuzz targets" "$scratch"
}
# Waits for one of run_fuzzers' targets; on a failure shows its log, stops the
# others and exits.
finish_fuzzer() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local f=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$FUZZ_DIR/$f.log"
    echo "== fuzz $f failed (exit status $status)"
    [ ${#running[@]} -eq 0 ] || kill "${!running[@]}" 2>/dev/null || true
    exit 1
  fi
  echo "$f: $(grep -E '^stat::number_of_executed_units' "$FUZZ_DIR/$f.log" || echo 'no stats')"
}

# The layout of every tracked C/C++ file is the one .clang-format gives, with
# Debian 12's clang-format (14; another version lays some code out otherwise).
# Each differing file shows its first difference.
check_format() {
  echo "== check the layout (clang-format)"
  if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 50 -P "$JOBS" clang-format-14 --dry-run --Werror --ferror-limit=1; then
    echo "== the files above differ from .clang-format's layout; format them with"
    echo "   git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 -i"
    exit 1
  fi
}

phase "install packages" install_missing_packages
# What the run's programs put into a temporary folder stays in the build tree,
# never in the system's (each test program gets one of its own below it, from
# tests/CMakeLists.txt; the fuzz targets one they share).
mkdir -p build/tmp
export TMPDIR=$PWD/build/tmp
phase "check format" check_format

# Everything is compiled under the sanitizers: the tools, the fuzz targets and,
# with 4 cores or more, the benchmarks too (built, not run: they run briefly
# in the optimised tree at the end, and their figures come from an optimised
# tree of one's own).
# Clang compiles this tree in about half the time GCC takes. Warnings are
# errors in every tree: a new warning fails the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase "configure asan" configure build/asan -DLUMITRA_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug \
  -DLUMITRA_BUILD_BENCH=$BENCH -DLUMITRA_FUZZ=ON -DLUMITRA_WERROR=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++
phase "build asan" build build/asan
phase "test asan + build tsan, release" test_asan_beside_builds
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
phase "test tsan + release" test_tsan_beside_release
phase "fuzz" run_fuzzers
# Each benchmark once, briefly, alone on the machine (the figures are not
# looked at, but a benchmark's own waits have limits).
if [ "$BENCH" = ON ]; then
  phase "benchmarks (brief)" tools/run_benchmarks.sh "$RELEASE_DIR"
fi
echo "tests: $TESTS_PASSED tests passed (each case of a program run case by case counted as one), $CASES_SKIPPED" \
  "cases of theirs skipped (named above), 0 failed"
