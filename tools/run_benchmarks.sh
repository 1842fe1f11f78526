#!/usr/bin/env bash
# Runs every benchmark program of a build tree once, briefly (every case
# goes its whole way once, on less work where a full run takes minutes:
# LUMITRA_BENCH_BRIEF, bench/BriefRun.h), each on an X server of its own
# (xvfb-run: the benchmarks that drive the program or OpenGL through one need
# it, the others run headless beside it), so that a benchmark that aborts
# (its own check of its result failed, a crash), exits with an error or does
# not end within its limit is seen. Prints each program's end and time; exits
# non-zero naming those that did not run to their end. Its figures are not
# the benchmarks' own: docs/benchmarks.md says how those are run.
#   tools/run_benchmarks.sh [BUILD_DIR (build/release)] [PROGRAMS (an extended regular expression; all)]
# BENCH_LIMIT: each program's limit in seconds (default 900); the logs go
# into BUILD_DIR/bench/logs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
only=${2:-.}
limit=${BENCH_LIMIT:-900}
logs=$dir/bench/logs
mkdir -p "$logs"
# The programs are those of the sources (bench/ and the window layer's
# platform/bench/), so that one missing from the tree is seen too.
names=()
for src in bench/*Bench.cpp platform/bench/*Bench.cpp; do
  name=$(basename "$src" .cpp)
  if grep -Eq -- "$only" <<<"$name"; then
    names+=("$name")
  fi
done
failed=()
for name in "${names[@]}"; do
  program=$dir/bench/$name
  if [ ! -x "$program" ]; then
    echo "$name: not built in $dir"
    failed+=("$name")
    continue
  fi
  start=$(date +%s)
  status=0
  LUMITRA_BENCH_BRIEF=1 timeout --kill-after=30 "$limit" xvfb-run -a -s "-screen 0 1920x1200x24" "$program" \
    --benchmark_min_time=0.01 >"$logs/$name.log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    echo "$name: ran to its end in $seconds s"
  else
    [ "$status" -eq 124 ] && why="not ended within $limit s" || why="exit status $status"
    echo "$name: failed ($why) after $seconds s; the end of $logs/$name.log:"
    tail -n 5 "$logs/$name.log" | sed 's/^/    /'
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== benchmarks that did not run to their end: ${failed[*]}"
  exit 1
fi
echo "== all ${#names[@]} benchmarks ran to their end"
