#!/usr/bin/env bash
# Making a Wine prefix, with stand-ins for Wine's commands: a step that fails is
# named with its output and tried once more from scratch, after the prefix's
# server is ended; a second failure names the step and fails the run.
#   wine-run-prefix-test.sh WINE-RUN-SCRIPT
runner=$(realpath "${1:?usage: wine-run-prefix-test.sh WINE-RUN-SCRIPT}")
. "$(dirname "$0")/../support/script-test.sh"

# Each stand-in writes its call to calls.log; wineboot fails its first
# $BOOT_FAILS calls, as a first Wine run that goes wrong would.
mkdir "$work/bin"
cat >"$work/bin/wineboot" <<'EOF'
#!/usr/bin/env bash
echo "wineboot $*" >>"$STAND_IN/calls.log"
n=$(($(cat "$STAND_IN/boot.count" 2>/dev/null || echo 0) + 1))
echo $n >"$STAND_IN/boot.count"
if [ "$n" -le "$BOOT_FAILS" ]; then echo "err: could not load kernel32 (try $n)" >&2; exit 3; fi
mkdir -p "$WINEPREFIX"
EOF
for tool in wine wineserver; do
  printf '#!/usr/bin/env bash\necho "%s $*" >>"$STAND_IN/calls.log"\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*

run_case() { # name boot-fails expected-status expected-boots
  local name=$1 fails=$2 want=$3 boots=$4 dir="$work/$1" status
  mkdir -p "$dir/stand-in"
  STAND_IN=$dir/stand-in BOOT_FAILS=$fails PATH="$work/bin:$PATH" \
    bash "$runner" "$dir/prefix" >"$dir/out" 2>"$dir/err"
  status=$?
  check "$name" "exit $status where $want was expected" [ "$status" -eq "$want" ]
  check "$name" "$boots wineboot calls" [ "$(grep -c '^wineboot' "$dir/stand-in/calls.log")" -eq "$boots" ]
  if [ "$want" -eq 0 ]; then
    check "$name" "the prefix marked whole" compgen -G "$dir/prefix/.ostrell-ready-*" >/dev/null
    check "$name" "no debugger set" grep -q "^wine reg add .*AeDebug /v Debugger" "$dir/stand-in/calls.log"
  else
    check "$name" "the prefix not marked whole" test -z "$(compgen -G "$dir/prefix/.ostrell-ready-*")"
    check "$name" "the last line names the step" \
      grep -q "could not make the Wine prefix .*: wineboot -i (making the prefix) failed" <(tail -n 1 "$dir/err")
  fi
  if [ "$fails" -gt 0 ]; then
    check "$name" "the failed step named with its output" grep -q "wineboot -i (making the prefix) failed (exit 3)" "$dir/err"
    check "$name" "its output shown" grep -q "| err: could not load kernel32 (try 1)" "$dir/err"
    check "$name" "the server ended before the second try" \
      grep -q "^wineserver -k" <(awk '/^wineboot/ { getline; print; exit }' "$dir/stand-in/calls.log")
  else
    check "$name" "nothing said" test ! -s "$dir/err"
  fi
  check "$name" "no step log left" test -z "$(compgen -G "$dir/prefix.step.*")"
}

run_case first-try 0 0 1
run_case second-try 1 0 2
run_case both-fail 2 125 2

finish
