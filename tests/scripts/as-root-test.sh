#!/usr/bin/env bash
# as_root with stand-ins for id and sudo: root runs the command itself, a user
# through sudo; where sudo is missing or refuses, one line says what needed
# root and the caller fails without running it; the command's own failure
# passes through.
#   as-root-test.sh AS-ROOT-SCRIPT
set -uo pipefail
lib=$(realpath "${1:?usage: as-root-test.sh AS-ROOT-SCRIPT}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Only the tools the function uses, so that "no sudo" means none on PATH.
mkdir "$work/tools"
for tool in basename bash cat true; do ln -s "$(type -P "$tool")" "$work/tools/$tool"; done
printf '#!/bin/sh\n[ "$1" = -u ] && echo "$UID_SEEN"\n' >"$work/tools/id"
# The stand-in sudo refuses when SUDO_REFUSES is set, else runs what follows "--".
cat >"$work/tools/sudo.stand-in" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$CALLS"
[ -z "${SUDO_REFUSES:-}" ] || { echo "sudo: a password is required" >&2; exit 1; }
[ "$1" = -- ] && shift
exec "$@"
EOF
chmod +x "$work/tools/"*

# The caller: a script that sources the function, as the build's scripts do.
cat >"$work/caller.sh" <<EOF
set -euo pipefail
. "$lib"
as_root "installing the packages" "\$@"
echo "caller went on"
EOF

# case uid sudo(yes|no|refuses) command-status | expected: status, ran, line
cases=(
  "root       0    no      0 | 0 ran -"
  "user-sudo  1000 yes     0 | 0 ran -"
  "user-fails 1000 yes     7 | 7 ran -"
  "no-sudo    1000 no      0 | 1 not sudo is not installed"
  "refused    1000 refuses 0 | 1 not sudo refused"
)
for c in "${cases[@]}"; do
  read -r name uid sudo cmd_status _ want ran line <<<"$c"
  dir="$work/$name"
  mkdir -p "$dir/bin"
  cp "$work/tools/"* "$dir/bin/"
  rm "$dir/bin/sudo.stand-in"
  [ "$sudo" = no ] || cp "$work/tools/sudo.stand-in" "$dir/bin/sudo"
  env -i PATH="$dir/bin" UID_SEEN="$uid" CALLS="$dir/calls" SUDO_REFUSES="$([ "$sudo" = refuses ] && echo 1)" \
    "$dir/bin/bash" "$work/caller.sh" "$dir/bin/bash" -c "echo ran >'$dir/ran'; exit $cmd_status" \
    >"$dir/out" 2>"$dir/err"
  status=$?
  fail() { echo "FAILED: $name: $1"; failures=$((failures + 1)); }
  [ "$status" -eq "$want" ] || fail "exit $status where $want was expected"
  if [ "$ran" = ran ]; then [ -f "$dir/ran" ] || fail "the command did not run"; else
    [ ! -f "$dir/ran" ] || fail "the command ran"; fi
  if [ "$want" -eq 0 ]; then grep -q "caller went on" "$dir/out" || fail "the caller stopped"; fi
  if [ "$uid" -eq 0 ] && [ -f "$dir/calls" ]; then fail "root went through sudo"; fi
  if [ "$line" = - ]; then
    [ ! -s "$dir/err" ] || fail "said: $(cat "$dir/err")"
  else
    # One line of ours, naming what needed root and why sudo did not do.
    [ "$(grep -c 'needs root' "$dir/err")" -eq 1 ] || fail "not one line saying what needs root: $(cat "$dir/err")"
    grep -q "caller.sh: installing the packages needs root, and $line" "$dir/err" || fail "line: $(cat "$dir/err")"
  fi
done

if [ "$failures" -eq 0 ]; then echo "ok"; else exit 1; fi
