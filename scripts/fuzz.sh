#!/usr/bin/env bash
# Fuzzes every reader of outside files: builds the libFuzzer targets of fuzz/ with clang and the
# address and undefined-behaviour sanitizers into ${KORVAN_FUZZ_DIR:-build-fuzz}, writes the seed
# corpus with the program's own writers, and runs each target for SECONDS (default 60), a few at a
# time (KORVAN_FUZZ_JOBS, default 3), with the dictionary of its file format where there is one
# (fuzz/*.dict). Exits non-zero when any target found something; the input
# that did it is kept in <dir>/findings/<target>/ and replays with <dir>/fuzz/<target> <file>. A
# slow input (one that took libFuzzer's report threshold, 10 s, or its time-out, 30 s) is no
# failure: it is kept apart in <dir>/slow/<target>/, and a target that a time-out stopped goes on
# fuzzing for the rest of its time. The summary gives per target the runs, the seconds it really
# ran (less than SECONDS when a finding stopped it), how it ended, its findings and its slow inputs.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. bash scripts/fuzz.sh 600 fuzz_dbf fuzz_ntx
#
# The corpus each target grows is kept in <dir>/corpus/<target>/ for the next run; it starts from
# the seeds and the inputs kept in the repository (fuzz/findings/<target>/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
dir="$(mkdir -p "${KORVAN_FUZZ_DIR:-$root/build-fuzz}" && cd "${KORVAN_FUZZ_DIR:-$root/build-fuzz}" && pwd)"
jobs="${KORVAN_FUZZ_JOBS:-3}"
buildJobs="${KORVAN_JOBS:-3}"

# ---- clang with the fuzzer runtime, new enough for the C++20 library the program uses
# (std::source_location needs clang 15 or later with libstdc++).
probe='#include <source_location>
extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {
  return int(std::source_location::current().line()) - 3; }'
works() {
  command -v "$1" >/dev/null 2>&1 || return 1
  echo "$probe" | "$1" -std=c++20 -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1
}
find_clang() {
  for c in clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15; do
    if works "$c"; then echo "$c"; return 0; fi
  done
  return 1
}
if ! cxx="$(find_clang)"; then
  echo "fuzz.sh: installing clang 16 and its fuzzer runtime" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y clang-16 libclang-rt-16-dev llvm-16
  cxx="$(find_clang)" || { echo "fuzz.sh: clang cannot build a fuzzer here" >&2; exit 2; }
fi
cc="${cxx/clang++/clang}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# ---- build: the targets named, no more
export CCACHE_BASEDIR="$root"
if [ ! -f "$dir/build.ninja" ]; then
  CC="$cc" CXX="$cxx" cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAN_FUZZ=ON
fi
cmake --build "$dir" --parallel "$buildJobs" --target "${targets[@]}"

# ---- what the sanitizers let pass: the EMF converter's own small leak per conversion
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_odr_violation=0}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

# ---- seeds: small files written by the program's own writers (and a few by hand), per target
for t in "${targets[@]}"; do
  rm -rf "$dir/seeds/$t"
  KORVAN_FUZZ_SEEDS="$dir/seeds/$t" "$dir/fuzz/$t" >"$dir/seeds-$t.log" 2>&1 ||
    { echo "fuzz.sh: $t could not write its seeds (see $dir/seeds-$t.log)" >&2; exit 2; }
  rm -rf "$dir/findings/$t" "$dir/slow/$t"
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/slow/$t"
done

# ---- the dictionaries: the tokens of the file format a target reads
dictionary() {
  case "$1" in
    fuzz_csv | fuzz_exchange | fuzz_exchangerun | fuzz_lines) echo "$root/fuzz/lines.dict" ;;
    fuzz_dbf | fuzz_label | fuzz_pool | fuzz_stock | fuzz_finish | fuzz_update | fuzz_backup | fuzz_newstock) echo "$root/fuzz/dbf.dict" ;;
    fuzz_picture) echo "$root/fuzz/picture.dict" ;;
    fuzz_steps) echo "$root/fuzz/steps.dict" ;;
  esac
}

# ---- the longest input: past the line reader's first block of 64 KiB for the readers of lines (their
# seeds go beyond it), 64 KiB for the others
maxLength() {
  case "$1" in
    fuzz_conditions | fuzz_csv | fuzz_exchange | fuzz_exchangerun) echo 200000 ;;
    *) echo 65536 ;;
  esac
}

# ---- the runs, a few at a time
# libFuzzer ends a run on a time-out with this code; the run is then taken up again for the rest of
# the target's time (the slow input is kept apart, not in the corpus, so it is not met again).
timeoutCode=75
mkdir -p "$dir/logs"
# Slow inputs (libFuzzer's slow-unit-* and timeout-* files) go from the findings to slow/.
keepSlowApart() {
  local f
  for f in "$dir/findings/$1"/slow-unit-* "$dir/findings/$1"/timeout-*; do
    [ ! -e "$f" ] || mv -f "$f" "$dir/slow/$1/"
  done
}
run() {
  local t="$1" dict
  local options=(-timeout=30 -timeout_exitcode="$timeoutCode" -report_slow_units=10 -rss_limit_mb=4096
                 -max_len="$(maxLength "$t")" -print_final_stats=1 -artifact_prefix="$dir/findings/$t/")
  dict="$(dictionary "$t")"
  [ -z "$dict" ] || options+=(-dict="$dict")
  local inputs=("$dir/corpus/$t" "$dir/seeds/$t")
  [ ! -d "$root/fuzz/findings/$t" ] || inputs+=("$root/fuzz/findings/$t")
  # The time it really ran, measured here: a target that stops on a finding ends before its time
  # and prints no closing line of its own.
  local began=$SECONDS status left="$seconds" timeouts=0
  : >"$dir/logs/$t.log"
  while :; do
    status=0
    "$dir/fuzz/$t" -max_total_time="$left" "${options[@]}" "${inputs[@]}" >>"$dir/logs/$t.log" 2>&1 || status=$?
    keepSlowApart "$t"
    [ "$status" -eq "$timeoutCode" ] || break
    timeouts=$((timeouts + 1))
    status=0
    left=$((seconds - (SECONDS - began)))
    [ "$left" -gt 0 ] || break
    echo "fuzz.sh: $t: an input took longer than the time-out (kept in $dir/slow/$t/); on for $left s" \
      >>"$dir/logs/$t.log"
  done
  echo "$((SECONDS - began)) $status $timeouts" >"$dir/logs/$t.ran"
  return "$status"
}
status=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  echo "fuzz.sh: $t for $seconds s"
  run "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

# ---- summary: runs, the seconds each target really ran, how it ended, findings and slow inputs
# per target (slow inputs are listed, not counted as failures)
printf '%-18s %12s %8s %-22s %8s %s\n' target runs seconds ended findings slow
slowList=()
for t in "${targets[@]}"; do
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$t.log" | grep -o '[0-9]*$' |
    awk '{ n += $1 } END { if (NR) print n }' || true)"
  ran="?" ended="?"
  if [ -f "$dir/logs/$t.ran" ]; then
    read -r ran code timeouts <"$dir/logs/$t.ran"
    if [ "$code" -eq 0 ]; then ended="its time"; else ended="a finding (exit $code)"; fi
    [ "${timeouts:-0}" -eq 0 ] || ended="$ended, $timeouts time-out(s)"
  fi
  found="$(find "$dir/findings/$t" -type f | wc -l)"
  slow="$(find "$dir/slow/$t" -type f | wc -l)"
  [ "$found" -eq 0 ] || status=1
  [ "$slow" -eq 0 ] || slowList+=("$dir/slow/$t/")
  printf '%-18s %12s %8s %-22s %8s %s\n' "$t" "${runs:-?}" "$ran" "$ended" "$found" "$slow"
done
for s in "${slowList[@]+"${slowList[@]}"}"; do
  echo "fuzz.sh: slow inputs (no failure): $(ls "$s" | tr '\n' ' ')in $s"
done
[ "$status" -eq 0 ] || echo "fuzz.sh: findings; see $dir/logs/ and $dir/findings/" >&2
exit "$status"
