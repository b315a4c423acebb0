#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (offscreen, no display needed);
# then the fuzz targets' replays and the table tests once more under the address and
# undefined-behaviour sanitizers (scripts/sanitize.sh, build-asan; KORVAN_SANITIZE_TESTS=OFF leaves
# that out). Fails when either run failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
status=0
(cd "$build" && ctest --output-on-failure --parallel "${KORVAN_JOBS:-$(nproc)}" --timeout 600) || status=1
if [ "${KORVAN_SANITIZE_TESTS:-ON}" != OFF ]; then
  bash "$root/scripts/sanitize.sh" || status=1
fi
exit "$status"
