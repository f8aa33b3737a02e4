#!/usr/bin/env bash
# Fails on a C++ source that the committed .clang-format would change, naming
# each one. With --fix, formats them in place instead.
set -uo pipefail
cd "$(dirname "$0")/.."

formatter=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "clang-format is missing: run scripts/install-deps.sh"; exit 1; }

mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "no sources found (not a git checkout?)"; exit 1; }

if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
  exit
fi

unformatted=()
for f in "${files[@]}"; do
  "$formatter" --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (bash scripts/check-format.sh --fix formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "all ${#files[@]} sources formatted"
