# Sourced by the tests of the shell scripts: a scratch folder removed at exit,
# and a tally of failed checks.
#   check CASE WHAT COMMAND...   a failure when COMMAND fails
#   finish                       "ok", or exit 1 after any failure
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {
  local case=$1 what=$2
  shift 2
  if ! "$@"; then
    echo "FAILED: $case: $what"
    failures=$((failures + 1))
  fi
}

finish() {
  if [ "$failures" -eq 0 ]; then echo "ok"; else exit 1; fi
}
