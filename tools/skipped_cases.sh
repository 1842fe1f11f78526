#!/usr/bin/env bash
# Prints the GoogleTest cases that a build tree's last ctest run skipped
# (GTEST_SKIP), one a line: "<program>: <Suite>.<Case> (<the reason's first
# line>)". CTest counts a program that skipped a case as passed, and a case
# run as a test of its own (<program>/<Suite>.<Case>) that skipped as passed
# too; its log (Testing/Temporary/LastTest.log) keeps every test's output.
#   tools/skipped_cases.sh build/asan
set -euo pipefail
log=${1:?usage: $0 BUILD_DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# GoogleTest prints a skip as "<file>:<line>: Skipped", the reason's lines,
# and at the case's end "[  SKIPPED ] <Suite>.<Case> (<n> ms)".
awk '
  /^[0-9]+\/[0-9]+ Test: / { program = $3; sub(/\/.*/, "", program); reason = ""; next }
  /: Skipped$/ { awaiting = 1; next }
  awaiting { reason = $0; awaiting = 0; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
    print program ": " $4 (reason == "" ? "" : " (" reason ")"); reason = ""
  }
' "$log"
