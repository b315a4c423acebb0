#!/usr/bin/env bash
# The C++ files of the tree in the program's format (.clang-format at the top). Without arguments:
# lists the files that are not in it and fails (the test command runs this as the test
# `format_check`). With --fix: formats them in place.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# The format is that of clang-format 14 (Debian 12's); another version may break lines elsewhere.
tool="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$tool" ]; then
  echo "clang-format is missing: bash scripts/install-deps.sh installs it" >&2
  exit 1
fi
if [ -d .git ] || [ -f .git ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  # Twice: a few constructs settle only on the second pass.
  for pass in 1 2; do printf '%s\0' "${files[@]}" | xargs -0 -n 100 "$tool" -i; done
  exit 0
fi
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 100 "$tool" --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not in the program's format (bash scripts/format.sh --fix formats them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} files in the program's format"
