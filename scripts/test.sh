#!/usr/bin/env bash
# Checks the sources' format, then runs every test suite that scripts/build.sh
# builds: Windows under Wine, the ThreadSanitizer and the
# Address/UndefinedBehaviorSanitizer builds, the fuzz targets, then the plain
# Linux build, whose CTest summary closes the output. A suite that is missing,
# or that has no tests, fails the run: none is skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

# Segments this run leaves behind are a fault; older ones (a killed run) are not ours to judge.
# Test programs name theirs ostrell-test-<program>-<pid>-<n>; the fuzzers ostrell-test-<pid>-<what>.
segments() { find /dev/shm -maxdepth 1 -name 'ostrell-test-*' -printf '%f\n' 2>/dev/null | sort; }
leftovers=""
missing=""

# Checked after each suite, whether its tests passed, failed or timed out.
check_leftovers() { # label, segments before the suite
  local label=$1 before=$2 name maker
  while read -r name; do
    [ -n "$name" ] || continue
    maker=$(sed -nE 's/^ostrell-test-(.*[^0-9-].*)-[0-9]+-[0-9]+$/test program \1/p' <<<"$name")
    [ -n "$maker" ] || maker="process $(sed -nE 's/^ostrell-test-([0-9]+)-.*$/\1/p' <<<"$name")"
    leftovers+="  $label: $maker left /dev/shm/$name"$'\n'
  done < <(comm -13 <(echo "$before") <(segments))
}

# Any sanitizer report fails its test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# A suite that scripts/build.sh builds and that is not there fails the run.
suite_missing() { # build-dir label
  echo "missing $1: run scripts/build.sh first"
  missing+="${missing:+; }$2 ($1)"
  status=1
}

run_suite() { # build-dir label
  local dir=$1 label=$2 before
  echo "== $label"
  [ -f "$dir/CTestTestfile.cmake" ] || { suite_missing "$dir" "$label"; return; }
  before=$(segments)
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600) || status=1
  check_leftovers "$label" "$before"
}

echo "== Source format"
bash scripts/check-format.sh || status=1
run_suite build/windows "Windows (under Wine)"
run_suite build/linux-tsan "Linux, ThreadSanitizer"
run_suite build/linux-asan "Linux, AddressSanitizer and UndefinedBehaviorSanitizer"
echo "== Fuzz targets"
if [ -d build/fuzz/fuzz ]; then
  before_fuzz=$(segments)
  bash scripts/fuzz.sh run build/fuzz || status=1
  check_leftovers "Fuzz targets" "$before_fuzz"
else
  suite_missing build/fuzz "Fuzz targets"
fi
run_suite build/linux "Linux"
if [ -n "$missing" ]; then
  echo "FAILED: suites not built, so not run: $missing"
fi
if [ -n "$leftovers" ]; then
  echo "tests left segments behind in /dev/shm:"; printf '%s' "$leftovers"; status=1
fi
exit $status
