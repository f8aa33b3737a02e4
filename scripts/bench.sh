#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints their summary tables.
#
#   bash scripts/bench.sh [build-dir] [benchmark flags...]   (default: build/linux)
#   bash scripts/bench.sh build/me --benchmark_filter=audio   # one group only
#   bash scripts/bench.sh build/me --full                     # Google Benchmark's own output too
#
# The build dir is configured (RelWithDebInfo) when it has no cache yet; only
# the benchmark program is built. Benchmarks measure and gate nothing: the
# script fails only when the program cannot be built or run. Results depend on
# the machine's load; `uptime` is printed with them. Takes about six minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/linux
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  dir=$1; shift
fi
table=--table-only
args=()
for a in "$@"; do
  if [ "$a" = "--full" ]; then table=; else args+=("$a"); fi
done
jobs=${OSTRELL_JOBS:-2}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  mkdir -p "$(dirname "$dir")"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
fi
cmake --build "$dir" -j"$jobs" --target ostrell_bench >"$dir.bench-build.log" 2>&1 \
  || { tail -n 40 "$dir.bench-build.log"; exit 1; }

echo "machine: $(nproc) CPUs; $(lscpu | sed -n 's/^Model name:[[:space:]]*//p'); $(uptime)"
# The median of three runs of each, which a busy neighbour moves less than one run.
"$dir/bench/ostrell_bench" $table --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  "${args[@]+"${args[@]}"}"
