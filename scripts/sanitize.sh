#!/usr/bin/env bash
# The fuzz targets' replays (their seeds and the inputs kept in fuzz/findings/) and the table tests
# under the address and undefined-behaviour sanitizers of the normal compiler: builds only those
# programs in ${KORVAN_ASAN_DIR:-build-asan} and runs their tests there. scripts/test.sh runs it
# after the plain build's tests (KORVAN_SANITIZE_TESTS=OFF leaves it out).
#
#   bash scripts/sanitize.sh
#   bash scripts/sanitize.sh --findings   only the targets with inputs kept in fuzz/findings/<target>/,
#                                        and only their replays (nothing when none is kept)
#   bash scripts/sanitize.sh --findings --build-only   only builds them
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${KORVAN_ASAN_DIR:-$root/build-asan}"
jobs="${KORVAN_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
findings_only=0
build_only=0
if [ "${1:-}" = "--findings" ]; then findings_only=1; fi
if [ "${2:-}" = "--build-only" ]; then build_only=1; fi
targets=()
if [ "$findings_only" = 0 ]; then targets+=(test_table); fi
kept=()
for f in "$root"/fuzz/fuzz_*.cpp; do
  name="$(basename "$f" .cpp)"
  if [ "$findings_only" = 1 ]; then
    [ -n "$(ls -A "$root/fuzz/findings/$name" 2>/dev/null)" ] || continue
    kept+=("$name")
  fi
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No input is kept in fuzz/findings: no sanitizer replay to run."
  exit 0
fi
# Warnings are the plain build's business (the sanitizers make the compiler see other paths).
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAN_SANITIZE=ON \
    -DKORVAN_BUILD_BENCH=OFF -DKORVAN_WERROR=OFF
fi
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
if [ "$build_only" = 1 ]; then exit 0; fi

# What the sanitizers let pass: the leaks of the libraries under the picture readers.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_odr_violation=0}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
cd "$dir"
if [ "$findings_only" = 1 ]; then
  ctest -R "^($(IFS='|'; echo "${kept[*]}"))_replays_its_seeds$" --output-on-failure --parallel "$jobs" --timeout 600
  exit
fi
# The table tests by their suites (the programs' own list), the replays by their names.
suites="$("$dir/tests/test_table" --gtest_list_tests | grep -E '^[^ ].*\.$' | sed 's/\.$//' | paste -sd '|')"
ctest -R "^(($suites)\.|fuzz_.*_replays_its_seeds$)" --output-on-failure --parallel "$jobs" --timeout 600
