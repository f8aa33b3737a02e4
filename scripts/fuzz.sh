#!/usr/bin/env bash
# The libFuzzer targets (fuzz/): built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own, and run each for a
# bounded time from the seed corpus in fuzz/corpus/<target>. Any finding (a
# sanitizer report, a failed check, a crash, a hang, a leak) fails the run; its
# input is kept under <dir>/findings/.
#
#   bash scripts/fuzz.sh build [dir]    # default dir: build/fuzz
#   bash scripts/fuzz.sh run [dir]      # OSTRELL_FUZZ_SECONDS per target, default 30
#   bash scripts/fuzz.sh all [dir]
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
dir=${2:-build/fuzz}
seconds=${OSTRELL_FUZZ_SECONDS:-30}
targets=(fuzz_state_chunk fuzz_host_events fuzz_midi_buffer fuzz_stream_segment fuzz_session_segment)

build() {
  mkdir -p "$(dirname "$dir")"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DOSTRELL_FUZZ=ON -DOSTRELL_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DOSTRELL_BENCHMARKS=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" --target fuzzers -j"${OSTRELL_JOBS:-$(nproc)}" >"$dir.build.log" 2>&1 \
    || { tail -n 60 "$dir.build.log"; return 1; }
  grep -E 'warning:' "$dir.build.log" | sort -u | head -n 20 || true
  echo "built $dir (fuzz targets)"
}

run() {
  local status=0 target
  mkdir -p "$dir/findings"
  for target in "${targets[@]}"; do
    [ -x "$dir/fuzz/$target" ] || { echo "missing $dir/fuzz/$target: run scripts/fuzz.sh build first"; return 1; }
    # The seeds stay as they are; what the run learns goes into a corpus of its own.
    local corpus="$dir/corpus/$target"
    mkdir -p "$corpus"
    # A small quarantine keeps the leak check of each input quick (and the memory flat).
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/$target-" "$corpus" "fuzz/corpus/$target" >"$dir/$target.log" 2>&1; then
      echo "fuzz $target: $(grep -E '^(Done|stat::number_of_executed_units)' "$dir/$target.log" | tail -n 1)"
    else
      echo "fuzz $target: FINDING (log $dir/$target.log)"; tail -n 40 "$dir/$target.log"; status=1
    fi
  done
  return $status
}

case $what in
  build) build ;;
  run) run ;;
  all) build && run ;;
  *) echo "usage: scripts/fuzz.sh build|run|all [dir]"; exit 2 ;;
esac
