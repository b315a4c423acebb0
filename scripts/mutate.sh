#!/usr/bin/env bash
# The mutation run: puts each fault of the table scripts/mutations.txt into the program, one at a time,
# and runs the check its row names, which must fail: a libFuzzer target run from its seeds for a
# bounded time in a fuzz build of its own (scripts/fuzz.sh with KORVAN_FUZZ_DIR, default
# build-mutate/, a fresh corpus each time), or CTest tests after one build target in the normal
# build (build/ or KORVAN_BUILD_DIR). The file is restored after each mutation, also when the run is
# stopped (Ctrl-C, a kill). Run on demand, not in CI.
#
#   bash scripts/mutate.sh [NAME...]          e.g. bash scripts/mutate.sh writer-one-digit-late
#
# Without names every row runs. Before the mutations, each check runs once on the program as it is
# and must pass (else every row of that check is told "baseline fails"; KORVAN_MUTATE_BASELINE=0
# leaves that out). Prints per mutation caught or missed (with the runs and seconds a fuzz target
# took to its finding) and a summary; exits non-zero when one was missed, did not build or its check
# did not pass on the program as it is. KORVAN_MUTATE_TABLE names another table; KORVAN_JOBS the
# build jobs (default 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
table="${KORVAN_MUTATE_TABLE:-$root/scripts/mutations.txt}"
fuzzDir="$(mkdir -p "${KORVAN_FUZZ_DIR:-$root/build-mutate}" && cd "${KORVAN_FUZZ_DIR:-$root/build-mutate}" && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
export KORVAN_JOBS="${KORVAN_JOBS:-3}"
baseline="${KORVAN_MUTATE_BASELINE:-1}"
log="$fuzzDir/mutate-logs"
mkdir -p "$log"

# ---- the table: one row per line, fields separated by TABs (see the head of the table)
names=() files=() texts=() replacements=() checks=() targets=() arguments=()
unescape() { python3 -c 'import sys; print(sys.argv[1].replace("\\\\", "\0").replace("\\t", "\t").replace("\\n", "\n").replace("\0", "\\"), end="")' "$1"; }
lineNo=0
while IFS= read -r line || [ -n "$line" ]; do
  lineNo=$((lineNo + 1))
  case "$line" in "" | "#"*) continue ;; esac
  IFS=$'\t' read -r -a f <<<"$line"
  if [ "${#f[@]}" -ne 7 ]; then
    echo "mutate.sh: $table:$lineNo: ${#f[@]} fields, 7 expected (name, file, text, replacement, check, target, argument)" >&2
    exit 2
  fi
  case "${f[4]}" in fuzz | ctest) ;; *) echo "mutate.sh: $table:$lineNo: the check is \"${f[4]}\", not fuzz or ctest" >&2; exit 2 ;; esac
  names+=("${f[0]}") files+=("${f[1]}") texts+=("$(unescape "${f[2]}")") replacements+=("$(unescape "${f[3]}")")
  checks+=("${f[4]}") targets+=("${f[5]}") arguments+=("${f[6]}")
done <"$table"

# The rows asked for (all without names).
chosen=()
for i in "${!names[@]}"; do
  if [ $# -eq 0 ]; then chosen+=("$i"); continue; fi
  for n in "$@"; do [ "$n" != "${names[$i]}" ] || chosen+=("$i"); done
done
for n in "$@"; do
  found=0
  for i in "${!names[@]}"; do [ "$n" != "${names[$i]}" ] || found=1; done
  [ "$found" -eq 1 ] || { echo "mutate.sh: no row named $n in $table" >&2; exit 2; }
done

# Every text must stand exactly once in its file before anything is changed.
occurrences() { TEXT="$2" python3 -c 'import os, sys; print(open(sys.argv[1], encoding="utf-8", newline="").read().count(os.environ["TEXT"]))' "$1"; }
for i in "${chosen[@]}"; do
  file="$root/${files[$i]}"
  [ -f "$file" ] || { echo "mutate.sh: ${names[$i]}: no file ${files[$i]}" >&2; exit 2; }
  n="$(occurrences "$file" "${texts[$i]}")"
  [ "$n" -eq 1 ] || { echo "mutate.sh: ${names[$i]}: its text stands $n times in ${files[$i]}, not once" >&2; exit 2; }
done

# ---- the file under mutation is put back whatever ends the run
saved=""
savedFor=""
restore() {
  if [ -n "$savedFor" ]; then
    # Its bytes back with a new time, so that a build after the run compiles it again.
    cat "$saved" >"$savedFor"
    rm -f "$saved"
    echo "mutate.sh: restored $savedFor" >&2
    savedFor=""
  fi
}
trap 'restore' EXIT
trap 'restore; exit 130' INT
trap 'restore; exit 143' TERM HUP

mutate() {
  local i="$1" file="$root/${files[$1]}"
  saved="$(mktemp "$fuzzDir/mutate-saved.XXXXXX")"
  cp -p "$file" "$saved"
  savedFor="$file"
  TEXT="${texts[$i]}" BY="${replacements[$i]}" python3 -c '
import os, sys
p = sys.argv[1]
s = open(p, encoding="utf-8", newline="").read()
open(p, "w", encoding="utf-8", newline="").write(s.replace(os.environ["TEXT"], os.environ["BY"], 1))' "$file"
}

# ---- the checks: 0 passed, 1 failed (the fault caught), 2 did not build
result="" detail=""
runCheck() {
  local check="$1" target="$2" argument="$3" out="$4"
  detail=""
  if [ "$check" = fuzz ]; then
    if [ ! -f "$fuzzDir/build.ninja" ]; then
      # A first run: scripts/fuzz.sh finds clang, configures the fuzz build and builds the target
      # (and fuzzes it for a second).
      KORVAN_FUZZ_DIR="$fuzzDir" bash "$root/scripts/fuzz.sh" 1 "$target" >"$out.build" 2>&1 || true
    fi
    if ! cmake --build "$fuzzDir" --parallel "$KORVAN_JOBS" --target "$target" >"$out.build" 2>&1; then return 2; fi
    rm -rf "$fuzzDir/corpus/$target"
    local status=0
    KORVAN_FUZZ_DIR="$fuzzDir" KORVAN_FUZZ_JOBS=1 bash "$root/scripts/fuzz.sh" "$argument" "$target" >"$out" 2>&1 ||
      status=$?
    rm -rf "$fuzzDir/corpus/$target"
    local runs seconds
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$fuzzDir/logs/$target.log" | grep -o '[0-9]*$' |
      awk '{ n += $1 } END { if (NR) print n }' || true)"
    # A finding stops libFuzzer before its closing statistics: the runs it had made are on its last
    # progress line ("#<runs> ...").
    if [ -z "$runs" ]; then
      runs="$(grep -o '^#[0-9]*' "$fuzzDir/logs/$target.log" | tail -1 | tr -d '#' || true)"
    fi
    seconds="$(cut -d' ' -f1 "$fuzzDir/logs/$target.ran" 2>/dev/null || echo '?')"
    detail="${runs:-?} runs, ${seconds} s"
    [ "$status" -eq 0 ] && return 0
    # Seeds that cannot be written count as caught too: the target failed on the program's writers.
    return 1
  fi
  # shellcheck disable=SC2086 # several targets separated by commas
  if ! cmake --build "$build" --parallel "$KORVAN_JOBS" --target ${target//,/ } >"$out.build" 2>&1; then return 2; fi
  if (cd "$build" && QT_QPA_PLATFORM=offscreen ctest -R "$argument" --timeout 600 --output-on-failure >"$out" 2>&1); then
    # No test matched is no pass.
    if grep -q 'No tests were found' "$out"; then detail="no test matches $argument"; return 2; fi
    return 0
  fi
  return 1
}

declare -A baselineOf=()
if [ "$baseline" != 0 ]; then
  for i in "${chosen[@]}"; do
    key="${checks[$i]} ${targets[$i]} ${arguments[$i]}"
    [ -z "${baselineOf[$key]+x}" ] || continue
    echo "mutate.sh: the program as it is: ${checks[$i]} ${targets[$i]} ${arguments[$i]}"
    status=0
    runCheck "${checks[$i]}" "${targets[$i]}" "${arguments[$i]}" "$log/baseline-${targets[$i]}.log" || status=$?
    case "$status" in
      0) baselineOf[$key]=passes ;;
      1) baselineOf[$key]="fails ($detail; see $log/baseline-${targets[$i]}.log)" ;;
      *) baselineOf[$key]="does not build (see $log/baseline-${targets[$i]}.log.build)" ;;
    esac
    echo "mutate.sh:   ${baselineOf[$key]}"
  done
fi

outcomes=()
missed=0
for i in "${chosen[@]}"; do
  key="${checks[$i]} ${targets[$i]} ${arguments[$i]}"
  if [ "$baseline" != 0 ] && [ "${baselineOf[$key]}" != passes ]; then
    outcomes+=("baseline ${baselineOf[$key]}")
    missed=$((missed + 1))
    continue
  fi
  echo "mutate.sh: ${names[$i]}: ${files[$i]}, checked by ${checks[$i]} ${targets[$i]} ${arguments[$i]}"
  mutate "$i"
  status=0
  runCheck "${checks[$i]}" "${targets[$i]}" "${arguments[$i]}" "$log/${names[$i]}.log" || status=$?
  restore
  case "$status" in
    1) outcome="caught${detail:+ ($detail)}" ;;
    0) outcome="MISSED${detail:+ ($detail)}"; missed=$((missed + 1)) ;;
    *) outcome="DID NOT BUILD${detail:+ ($detail)} (see $log/${names[$i]}.log.build)"; missed=$((missed + 1)) ;;
  esac
  echo "mutate.sh:   $outcome"
  outcomes+=("$outcome")
done

# The build of what was mutated is brought back to the program as it is, so that the next use of
# the build folder does not meet a mutated library.
for i in "${chosen[@]}"; do
  if [ "${checks[$i]}" = fuzz ]; then
    cmake --build "$fuzzDir" --parallel "$KORVAN_JOBS" --target "${targets[$i]}" >/dev/null 2>&1 || true
  else
    # shellcheck disable=SC2086 # several targets separated by commas
    cmake --build "$build" --parallel "$KORVAN_JOBS" --target ${targets[$i]//,/ } >/dev/null 2>&1 || true
  fi
done

echo
printf '%-28s %-34s %s\n' mutation check outcome
for k in "${!chosen[@]}"; do
  i="${chosen[$k]}"
  printf '%-28s %-34s %s\n' "${names[$i]}" "${checks[$i]} ${targets[$i]} ${arguments[$i]}" "${outcomes[$k]}"
done
echo "mutate.sh: ${#chosen[@]} mutations, $(( ${#chosen[@]} - missed )) caught, $missed not, in $SECONDS s"
[ "$missed" -eq 0 ]
