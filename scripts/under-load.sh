#!/usr/bin/env bash
# The tests that kill, fill or fork, run again and again while every processor is busy: a busy loop on
# each processor for the whole run, and ctest repeating each test until it fails, at most REPEATS
# times. Runs on the tests of a build made before (scripts/test.sh or scripts/build.sh).
#
#   bash scripts/under-load.sh [REPEATS] [CTEST_REGEX]
#
# REPEATS defaults to 5; CTEST_REGEX to the whole steps and their users, the kill loops, the kill
# matrix of the whole steps and every real-program test (e2e_*, which wait by the program's
# progress, so a loaded machine only makes them slower).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
repeats="${1:-5}"
tests="${2:-^(FileStep[A-Za-z]*\.|StepSettling[A-Za-z]*\.|WholeSteps\.|KillLoopTest\.|TwoKillsTest\.|FileUsers\.|.*KilledBeforeItsRename.*|Steps/StepMatrix\.|MatrixTest\.|ChildrenOfATest\.|flush_order$|e2e_.*)}"
jobs="${KORVAN_JOBS:-$(nproc)}"
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "No tests built in $build: run scripts/test.sh or scripts/build.sh first." >&2
  exit 2
fi
busy=()
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
# A loop on each processor this run may use (all of them, or those taskset gave it). Each dies with
# this script, also when it is killed (the parent-death signal; no trap runs then). Named apart from
# the tests' own loops ($0), which a real-program test's start looks for.
pdeath=()
if setpriv --help 2>&1 | grep -q pdeathsig; then pdeath=(setpriv --pdeathsig KILL); fi
for cpu in $(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))'); do
  ${pdeath[@]+"${pdeath[@]}"} taskset -c "$cpu" sh -c 'while :; do :; done' korvan-under-load &
  busy+=("$!")
done
cd "$build"
QT_QPA_PLATFORM=offscreen ctest -R "$tests" --repeat "until-fail:$repeats" --parallel "$jobs" --timeout 1200 \
  --output-on-failure
