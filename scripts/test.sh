#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (offscreen, no display needed);
# then the fuzz targets' replays and the table tests once more under the address and
# undefined-behaviour sanitizers (scripts/sanitize.sh, build-asan; KORVAN_SANITIZE_TESTS=OFF leaves
# that out). Fails when either run failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
# What the tests run (the target korvan_tested: the program, the test programs, the fuzz replays,
# crash_bench); the other benchmarks are built by scripts/build.sh alone.
bash "$root/scripts/build.sh" --target korvan_tested
export QT_QPA_PLATFORM=offscreen
status=0
# The sanitizer run builds about 320 more objects: some 5 minutes on 8 cores, 20 or more on 2. By
# default it runs where there are at least 4 cores, so that the test command stays well inside CI's
# time on a small machine; KORVAN_SANITIZE_TESTS=ON or OFF decides it either way.
sanitize="${KORVAN_SANITIZE_TESTS:-}"
if [ -z "$sanitize" ]; then
  if [ "$(nproc)" -ge 4 ]; then sanitize=ON; else sanitize=OFF; fi
fi
# Without it, a kept finding (an input that once failed, maybe only under the sanitizers) is still
# replayed under them on every machine. Their programs build beside the tests, at a low priority:
# the real-program tests mostly wait for windows, and the tests come first.
findings_build=
if [ "$sanitize" = OFF ]; then
  nice -n 15 bash "$root/scripts/sanitize.sh" --findings --build-only >"$build/sanitize-findings-build.log" 2>&1 &
  findings_build=$!
fi
# The real-program tests (label e2e) mostly wait for the program, the X server and the window
# manager, so they run beside the other tests rather than in their slots: two CTest runs side by
# side, each with KORVAN_JOBS tests at a time. The real-program tests' lines come after the others'.
jobs="${KORVAN_JOBS:-$(nproc)}"
# The test programs' lists of tests are written when CTest first reads them (GoogleTest's discovery
# before the tests): once here, so that the two runs below only read them and never write one file
# at the same time.
(cd "$build" && ctest -N >/dev/null) || status=1
(cd "$build" && ctest -L e2e --output-on-failure --parallel "$jobs" --timeout 600 >"$build/e2e-tests.log" 2>&1) &
e2e=$!
(cd "$build" && ctest -LE e2e --output-on-failure --parallel "$jobs" --timeout 600) || status=1
wait "$e2e" || status=1
cat "$build/e2e-tests.log"
if [ "$sanitize" != OFF ]; then
  bash "$root/scripts/sanitize.sh" || status=1
else
  echo "The sanitizer run of the table tests is left out (KORVAN_SANITIZE_TESTS=OFF, or fewer than 4 cores);"
  echo "the kept fuzz findings are replayed under the sanitizers."
  # The tests are done: the sanitizer programs still building need not give way to anything of ours
  # any more (at the low priority, other work on the machine would hold them up for long).
  # (Lowering a priority again needs root, as in CI; elsewhere this does nothing.)
  below=("$findings_build") todo=("$findings_build")
  while [ ${#todo[@]} -gt 0 ]; do
    mapfile -t children < <(pgrep -P "${todo[0]}" || true)
    todo=("${todo[@]:1}" "${children[@]}")
    below+=("${children[@]}")
  done
  renice -n 0 -p "${below[@]}" >/dev/null 2>&1 || true
  if ! wait "$findings_build"; then
    cat "$build/sanitize-findings-build.log"
    status=1
  fi
  bash "$root/scripts/sanitize.sh" --findings || status=1
fi
exit "$status"
