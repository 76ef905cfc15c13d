#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, tests and benchmarks need
# and this machine lacks. Quiet, and quick when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libbz2-dev libzip-dev
  libfreetype-dev libjson-c-dev libvorbisidec-dev libogg-dev libvorbis-dev libsdl2-dev libpixman-1-dev
  liblua5.4-dev libcurl4-openssl-dev xvfb xauth xdotool x11-utils
  libluajit-5.1-2
  libsamplerate0-dev
  libbox2d-dev
  libssl-dev ca-certificates
  fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  liburing-dev
  libimgui-dev
  xdotool openbox libxtst-dev libxrandr-dev libxi-dev
  libgtk-3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
