#!/usr/bin/env bash
# Cross-builds the plug-in and the tests for Windows x64 with mingw-w64, ready
# for CTest to run under Wine.
#
#   bash scripts/build-windows.sh [build-dir]     (default: build/windows)
#
# A relative build-dir is taken from the repository's root.
#   cd <build-dir> && ctest --output-on-failure -j3
#
# Any build dir works, so each engineer can build into one of their own; on a
# shared machine keep to three jobs:
#   OSTRELL_JOBS=3 bash scripts/build-windows.sh build/h-foo-win
#   cd build/h-foo-win && ctest --output-on-failure -j3
#   cmake/wine-run.sh build/h-foo-win/wine build/h-foo-win/tests/com/test_com_foundation.exe
# The last line runs one test program by hand, as CTest does. The script is
# idempotent: a second run only rebuilds what changed. A build error or a
# compiler warning is printed; an error fails the script.
#
# What it does:
#  1. installs the packages (scripts/install-deps.sh);
#  2. builds Boost's compiled libraries for mingw from Debian's source package
#     of the installed Boost, once per machine and user, into
#     $OSTRELL_BOOST_MINGW (default: ~/.cache/ostrell/boost-mingw-1.74, under
#     $XDG_CACHE_HOME where that is set; /var/cache/ostrell/boost-mingw-1.74
#     for root). Several runs at a time wait for each other, and an interrupted
#     build leaves no half-finished cache. Only the source-package entry for
#     Boost's sources and apt's update need root (sudo for a user);
#  3. configures with cmake/mingw-w64.cmake and builds with $OSTRELL_JOBS jobs
#     (default: all cores).
# Environment: OSTRELL_BOOST_MINGW, OSTRELL_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/as-root.sh
src=$(pwd)
dir=${1:-build/windows}
jobs=${OSTRELL_JOBS:-$(nproc)}
# Root keeps the machine's cache; anybody else one of their own, which all their
# builds share.
if [ "$(id -u)" -eq 0 ]; then
  cache=${OSTRELL_BOOST_MINGW:-/var/cache/ostrell/boost-mingw-1.74}
else
  cache=${OSTRELL_BOOST_MINGW:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrell/boost-mingw-1.74}
fi
cxx=x86_64-w64-mingw32-g++-posix

bash scripts/install-deps.sh

# Debian's source packages come from the mirror the machine already uses: the
# first deb822 stanza of its sources, or its first one-line "deb" entry. The
# entry and apt's update need root (through sudo for anybody else).
enable_deb_src() { # work-dir
  apt-cache showsrc boost1.74 2>/dev/null | grep -q '^Package:' && return 0
  local dir=/etc/apt/sources.list.d entry=$1/deb-src-entry f
  local why="adding a source-package entry to apt's sources (Boost's sources, to build Boost for mingw)"
  if [ ! -f "$dir/ostrell-deb-src.sources" ] && [ ! -f "$dir/ostrell-deb-src.list" ]; then
    for f in "$dir"/*.sources; do
      if [ -f "$f" ] && awk 'BEGIN { n = 0 } /^[[:space:]]*$/ { if (n) exit; next } /^#/ { next }
              /^Types:/ { n = 1; print "Types: deb-src"; next } { n = 1; print }' "$f" >"$entry" \
         && grep -q '^URIs:' "$entry"; then
        as_root "$why" install -m 0644 "$entry" "$dir/ostrell-deb-src.sources"
        break
      fi
    done
    if [ ! -f "$dir/ostrell-deb-src.sources" ] && [ -f /etc/apt/sources.list ] \
       && grep -m1 -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb/deb-src/' >"$entry" \
       && [ -s "$entry" ]; then
      as_root "$why" install -m 0644 "$entry" "$dir/ostrell-deb-src.list"
    fi
  fi
  as_root "updating apt's package lists (for Boost's source package)" apt-get update -qq
}

build_boost() { # work-dir
  local version work=$1
  version=$(dpkg-query -W -f='${Version}' libboost1.74-dev)
  enable_deb_src "$work"
  echo "building Boost $version for mingw into $cache (once: later builds reuse it)"
  # apt checks the files against the archive's signed index; dpkg-source's own
  # signature check would need debian-keyring and only warns without it.
  (cd "$work" && apt-get source -q --download-only "boost1.74=$version" \
    && dpkg-source -x ./*.dsc source) >"$work/source.log" 2>&1 \
    || { tail -n 20 "$work/source.log"; return 1; }
  # Debian's repack leaves out the generated parser of the b2 engine.
  (cd "$work/source/tools/build/src/engine" && bison -y -d -o jamgram.cpp jamgram.y)
  (cd "$work/source" && ./bootstrap.sh --with-toolset=gcc >"$work/bootstrap.log" 2>&1) \
    || { tail -n 40 "$work/bootstrap.log"; return 1; }
  echo "using gcc : mingw : $cxx ;" >"$work/user-config.jam"
  (cd "$work/source" && ./b2 -q -j"$jobs" --user-config="$work/user-config.jam" \
    --build-dir="$work/obj" --stagedir="$work/stage" --layout=system \
    --with-thread --with-filesystem --with-date_time --with-regex --with-random \
    --with-system --with-chrono --with-atomic \
    toolset=gcc-mingw target-os=windows threadapi=win32 binary-format=pe abi=ms \
    address-model=64 link=static runtime-link=static threading=multi variant=release \
    cxxstd=17 stage >"$work/b2.log" 2>&1) || { tail -n 60 "$work/b2.log"; return 1; }
  mkdir -p "$work/result/include"
  # Only the archives: b2's CMake files for a stage dir point at the sources.
  mv "$work/stage/lib" "$work/result/lib"
  rm -rf "$work/result/lib/cmake"
  # What mingw may see of the system's headers: Boost's (the same version as
  # these libraries) and Loki's, never /usr/include itself.
  ln -s /usr/include/boost "$work/result/include/boost"
  ln -s /usr/include/loki "$work/result/include/loki"
  echo "$version" >"$work/result/VERSION"
  mv "$work/result" "$cache"
}

mkdir -p "$(dirname "$cache")"
(
  flock 9
  if [ ! -f "$cache/VERSION" ] \
     || [ "$(cat "$cache/VERSION")" != "$(dpkg-query -W -f='${Version}' libboost1.74-dev)" ]; then
    # Holding the lock, any work dir left is from an interrupted run.
    rm -rf "$cache" "$cache".tmp.*
    work=$(mktemp -d "$cache.tmp.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    start=$SECONDS
    build_boost "$work"
    echo "Boost for mingw built in $((SECONDS - start)) s"
  fi
) 9>"$cache.lock"

mkdir -p "$(dirname "$dir")"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DOSTRELL_BOOST_MINGW="$cache" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; exit 1; }
# Our code builds without warnings; any that appear are shown.
grep -E 'warning:' "$dir.build.log" | sort -u | head -n 20 || true
# The Wine prefixes the tests run in are made now rather than by the first
# test: one for all, and one for the tests that open windows, if any.
cmake/wine-run.sh "$dir/wine"
if (cd "$dir" && ctest -N -L '^display$' | grep -q 'Test *#'); then
  OSTRELL_WINE_DISPLAY=1 cmake/wine-run.sh "$dir/wine"
fi
echo "built $dir"
