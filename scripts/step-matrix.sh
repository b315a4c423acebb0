#!/usr/bin/env bash
# The kill matrix of the whole steps (tests/domain/steps/matrix.h) beyond the sample CI runs: each
# step killed before its acts, another program at work, the start killed before its own acts, a
# power cut, a last start. Builds the test program test_domain_steps in ./build (or
# $KORVAN_BUILD_DIR) and runs one process per step, KORVAN_JOBS (default 3) at a time.
#
#   bash scripts/step-matrix.sh [SEED] [COUNT] [STEP...]
#       COUNT (act, change) pairs that apply per step drawn with SEED (default 9301 and 12, the fixed
#       sample CI runs; the sample CI draws anew on each run prints its seed as "step-matrix seed: N"
#       with the command that draws it again, "bash scripts/step-matrix.sh N 3 STEP"), each with a
#       start not killed and two killed ones, with and without a power cut; COUNT "all":
#       every cell of the matrix, some 100,000 cells and 5 processor-hours per step (the reactivation
#       without any change by another program alone was 1,372 cells in 222 s), so days for all
#       steps: run a few steps at a time. STEP: the steps by name (zero, finish-none, ...; all when
#       none is given).
#   bash scripts/step-matrix.sh --cell CELL
#       one cell, as a failing cell is printed ("zero/17/at-target:3/5/cut", "finish-none/9/none/-/
#       nocut/flagless" for one with the data and stock folders on a file system that refuses rename
#       flags), with what happened in it and the acts of its step.
#
# Each failing cell is printed with the line that replays it; the logs are kept in
# <build>/step-matrix/. Exits non-zero when a cell failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
jobs="${KORVAN_JOBS:-3}"
if [ ! -f "$build/build.ninja" ]; then
  echo "No build in $build: run scripts/build.sh first." >&2
  exit 2
fi
cmake --build "$build" --parallel "$jobs" --target test_domain_steps >/dev/null
bin="$build/tests/test_domain_steps"
test="Steps/StepMatrix.LosesNoContentAndTellsOnlyWhatTheFilesShow"
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

if [ "${1:-}" = "--cell" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --cell CELL" >&2; exit 2; }
  step="${2%%/*}"
  KORVAN_STEP_MATRIX_CELL="$2" "$bin" --gtest_filter="$test/${step//-/_}"
  exit
fi

seed="${1:-9301}"
count="${2:-12}"
shift $(($# < 2 ? $# : 2))
steps=("$@")
if [ ${#steps[@]} -eq 0 ]; then
  while read -r name; do
    steps+=("${name//_/-}")
  done < <("$bin" --gtest_list_tests --gtest_filter="$test/*" | sed -n "s|^  ${test#*.}/\([a-z_]*\).*|\1|p")
fi

logs="$build/step-matrix"
mkdir -p "$logs"
# The line that runs this sample again.
again="bash scripts/step-matrix.sh $seed $count"
[ $# -eq 0 ] || again+=" ${steps[*]}"
[ -z "${KORVAN_STEP_MATRIX_CHANGES:-}" ] || again="KORVAN_STEP_MATRIX_CHANGES=$KORVAN_STEP_MATRIX_CHANGES $again"
echo "step-matrix: seed $seed, $count pairs per step, ${#steps[@]} steps, $jobs at a time; logs in $logs"
echo "step-matrix: the same sample again: $again"
began=$SECONDS
running=0
for step in "${steps[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  KORVAN_STEP_MATRIX_SEED="$seed" KORVAN_STEP_MATRIX_TRIPLES="$count" \
    "$bin" --gtest_filter="$test/${step//-/_}" >"$logs/$step.log" 2>&1 &
  running=$((running + 1))
done
wait

status=0
failing=0
for step in "${steps[@]}"; do
  grep -h "^$step: [0-9]* cells" "$logs/$step.log" || { echo "$step: no summary (see $logs/$step.log)"; status=1; }
  failing=$((failing + $(grep -c '^cell ' "$logs/$step.log" || true)))
done
echo "step-matrix: $failing failing cells in $((SECONDS - began)) s"
if [ "$failing" -gt 0 ]; then
  status=1
  echo "The failing cells (of: $again), each with what happened in it and the line that replays it:"
  for step in "${steps[@]}"; do
    sed -n '/^cell /,/replay:/p' "$logs/$step.log"
  done
fi
exit "$status"
