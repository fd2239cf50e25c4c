#!/usr/bin/env bash
# Installs every Debian package Ravelin needs to build, test and run.
# Idempotent: packages already present are skipped, and the package lists
# are refreshed at most once per run.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  clang-16 libclang-rt-16-dev
  # libraries (Boost is pinned to 1.81; Debian's default is 1.74)
  libboost1.81-all-dev
  libfmt-dev libspdlog-dev nlohmann-json3-dev libstb-dev libjpeg62-turbo-dev libpng-dev
  libmd-dev libudev-dev libusb-1.0-0-dev libzip-dev libfreetype-dev
  antlr4 libantlr4-runtime-dev uuid-dev default-jre-headless
  libwxgtk3.2-dev libopencv-dev libopencv-contrib-dev python3-glad
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-dev libgl-dev libx11-dev libxtst-dev
  fonts-liberation fonts-dejavu-core fonts-noto-core
  python3 python3-pyvisa python3-pyvisa-py iproute2 procps
  # benchmark and test input only, never linked: a Gerber viewer whose
  # export the Gerber benchmark times ours against, and whose example
  # layers (real CAD output) the reader is checked and measured on
  gerbv
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
