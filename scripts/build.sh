#!/usr/bin/env bash
# Sets up a fresh machine and builds everything: the Linux plug-in and tests
# (plain, with Address/UndefinedBehaviorSanitizer, with ThreadSanitizer) and the
# Windows plug-in and tests (cross-built with mingw-w64). Then shows a sender
# publishing, when the plug-in and its tools are there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

configure_and_build() { # build-dir [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -n 60 "$dir.build.log"; return 1; }
  # Our code builds without warnings; any that appear are shown.
  grep -E 'warning:' "$dir.build.log" | sort -u | head -n 20 || true
  echo "built $dir"
}

mkdir -p build
configure_and_build build/linux
configure_and_build build/linux-asan -DOSTRELL_SANITIZE=address,undefined -DOSTRELL_BENCHMARKS=OFF
configure_and_build build/linux-tsan -DOSTRELL_SANITIZE=thread -DOSTRELL_BENCHMARKS=OFF
bash scripts/fuzz.sh build build/fuzz
bash scripts/build-windows.sh
bash scripts/demo.sh
