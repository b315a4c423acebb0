#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Korvan42 need.
# Only what is missing is installed; run as root or with sudo available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6svg6
  qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libarchive-dev zlib1g-dev
  libemf2svg-dev qt6-svg-dev
  libxcb1-dev libxkbcommon-dev libxkbcommon-x11-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth x11-apps x11-utils imagemagick openbox xdotool strace
  python3 python3-dbf python3-dbfread
  poppler-utils tesseract-ocr tesseract-ocr-deu
  zint cups-daemon cups-client zbar-tools
  xdg-utils
  fuse3 libfuse3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
