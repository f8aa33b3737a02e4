#!/usr/bin/env bash
# Installs every package the build and the tests need, from Debian's archive.
# Idempotent and quiet: packages already present are left alone.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev
  libboost-regex-dev libboost-date-time-dev libboost-random-dev libboost-chrono-dev
  libboost-atomic-dev
  libloki-dev
  clang libclang-rt-14-dev clang-format
  # Windows target: cross compiler, Wine to run the tests, a virtual display for
  # the dialog tests, and what building Boost for mingw from source needs.
  g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth xdotool bison dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
