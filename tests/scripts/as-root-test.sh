#!/usr/bin/env bash
# as_root with stand-ins for id and sudo: root runs the command itself, a user
# through sudo; where sudo is missing or refuses, one line says what needed
# root and the caller fails without running it; the command's own failure
# passes through.
#   as-root-test.sh AS-ROOT-SCRIPT
lib=$(realpath "${1:?usage: as-root-test.sh AS-ROOT-SCRIPT}")
. "$(dirname "$0")/../support/script-test.sh"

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
  check "$name" "exit $status where $want was expected" [ "$status" -eq "$want" ]
  if [ "$ran" = ran ]; then
    check "$name" "the command ran" test -f "$dir/ran"
  else
    check "$name" "the command did not run" test ! -f "$dir/ran"
  fi
  [ "$want" -ne 0 ] || check "$name" "the caller went on" grep -q "caller went on" "$dir/out"
  [ "$uid" -ne 0 ] || check "$name" "root did not go through sudo" test ! -f "$dir/calls"
  if [ "$line" = - ]; then
    check "$name" "nothing said: $(cat "$dir/err")" test ! -s "$dir/err"
  else
    # One line of ours, naming what needed root and why sudo did not do it.
    check "$name" "one line saying what needs root: $(cat "$dir/err")" [ "$(grep -c 'needs root' "$dir/err")" -eq 1 ]
    check "$name" "the line: $(cat "$dir/err")" grep -q "caller.sh: installing the packages needs root, and $line" "$dir/err"
  fi
done

finish
