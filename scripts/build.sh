#!/usr/bin/env bash
# Configures and builds Korvan42 with its tests and benchmarks in ./build (or $KORVAN_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVAN_BUILD_DIR:-$root/build}"
jobs="${KORVAN_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# KORVAN_WERROR=ON (CI, .ci/run) makes compiler warnings errors, also in a build folder made before.
werror=()
if [ -n "${KORVAN_WERROR:-}" ]; then
  werror=("-DKORVAN_WERROR=$KORVAN_WERROR")
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${werror[@]+"${werror[@]}"}
elif [ ${#werror[@]} -gt 0 ]; then
  cmake -S "$root" -B "$build" "${werror[@]}"
fi
cmake --build "$build" --parallel "$jobs" "$@"
