#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and benchmark.
# This is the one place where package names are listed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev           # fuzzing (libFuzzer) and sanitizers
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev             # Widgets, Gui, Network, PrintSupport
  libjpeg62-turbo-dev
  libarchive-dev
  libsndfile1-dev
  libsdl2-dev
  libmpv-dev
  fonts-liberation
  lua5.4                             # benchmark peer
  xvfb                               # optional: a real X server for screenshots
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
