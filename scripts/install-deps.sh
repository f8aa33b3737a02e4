#!/usr/bin/env bash
# Installs every package the build and the tests need, from Debian's archive.
# Idempotent and quiet: packages already present are left alone. Needs root
# only when a package is missing (through sudo for a user who is not root).
set -euo pipefail
. "$(dirname "$0")/as-root.sh"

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
  why="installing the packages the build needs (${missing[*]})"
  as_root "$why" apt-get update -qq
  as_root "$why" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
