#!/usr/bin/env bash
# Installs what is missing, builds Korvan42 and starts it in its start folder.
# Usage: scripts/run.sh [START_FOLDER]   (default ./korvan-data, created when missing)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
start="${1:-$PWD/korvan-data}"
bash "$root/scripts/install-deps.sh"
if [ ! -x "${KORVAN_BUILD_DIR:-$root/build}/korvan42" ]; then
  echo "Korvan42 is built once before its first window: about 300 compile steps, some 10 minutes on an idle" \
    "machine with 8 cores, half an hour or more on a small or busy one. Later starts rebuild only what changed;" \
    "the built program starts directly with: cd START_FOLDER && ${KORVAN_BUILD_DIR:-$root/build}/korvan42"
fi
bash "$root/scripts/build.sh" --target korvan42 scantable
mkdir -p "$start"
# The scan-table sheet goes into the start folder once; one that is there (any letter case) stays.
if [ -z "$(find "$start" -maxdepth 1 -iname 'scantable.jpg' -print -quit)" ]; then
  cp "${KORVAN_BUILD_DIR:-$root/build}/SCANTABLE.JPG" "$start/SCANTABLE.JPG"
fi
cd "$start"
exec "${KORVAN_BUILD_DIR:-$root/build}/korvan42"
