#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   wine-run.sh PREFIX [PROGRAM.exe [ARGS...]]
#
# PREFIX is the Wine prefix, kept inside the build folder; it is made on first
# use (or by calling this with no program), once, whatever number of tests
# start at the same time. Nothing may hang CI: every Wine command runs under
# `timeout` (OSTRELL_WINE_TIMEOUT seconds for the program, default 900; CTest's
# own, shorter, timeout normally strikes first and is what reports it).
#
# Programs get no display (DISPLAY unset), unless OSTRELL_WINE_DISPLAY=1 in
# their environment (the CTest label `display` sets it): then they run under
# xvfb-run on a virtual display of their own, one at a time, in a second
# prefix whose Wine server, started for that display, ends with the program.
set -uo pipefail

prefix=${1:?usage: wine-run.sh PREFIX [PROGRAM [ARGS...]]}
shift
limit=${OSTRELL_WINE_TIMEOUT:-900}

export WINEDEBUG=-all
export WINEARCH=win64
# No Mono nor Gecko: the tests need neither, and a fresh prefix would ask for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

display=${OSTRELL_WINE_DISPLAY:-0}
if [ "$display" = 1 ]; then
  prefix=$prefix-display
fi
# Wine takes only an absolute prefix.
prefix=$(realpath -m -- "$prefix")
export WINEPREFIX=$prefix

mkdir -p "$(dirname "$prefix")"
exec 8>"$prefix.lock"

# The prefix is whole once wineboot has finished and the server has written
# the registry; a half-made one (an interrupted run) is made again, and so is
# one made by an older version of these steps (the marker's name changes).
ready=$prefix/.ostrell-ready-3

# The processes still running in this prefix: what a step that waits for the
# server to end is waiting for.
prefix_processes() {
  local environ pid
  for environ in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "  still running in the prefix: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

# prefix_step NAME LIMIT COMMAND...: one step of making the prefix, within
# LIMIT seconds. Its output (with Wine's error messages) is kept, and shown
# with the step's name when it fails. The Wine server outlives the step that
# starts it: it must not inherit the lock.
failed_step=
prefix_step() {
  local name=$1 limit=$2 log status
  shift 2
  log=$(mktemp "$prefix.step.XXXXXX") || { failed_step=$name; return 1; }
  WINEDEBUG=fixme-all timeout -k 10 "$limit" "$@" >"$log" 2>&1 8>&-
  status=$?
  if [ $status -ne 0 ]; then
    failed_step=$name
    if [ $status -eq 124 ] || [ $status -eq 137 ]; then
      echo "wine-run.sh: making the Wine prefix $prefix: $name did not end within $limit s; its output:" >&2
    else
      echo "wine-run.sh: making the Wine prefix $prefix: $name failed (exit $status); its output:" >&2
    fi
    sed 's/^/  | /' "$log" >&2
    prefix_processes >&2
  fi
  rm -f -- "$log"
  return $status
}

# No debugger for a program that crashes: Wine's own waits on a display for
# somebody to close its crash dialog, and without one it may leave the exit
# status at 0. With none (an empty command that cannot start), the program
# ends at once with the exception's code, failing its test.
make_prefix() {
  rm -rf "$prefix"
  prefix_step "wineboot -i (making the prefix)" 180 wineboot -i \
    && prefix_step "wine reg add (no debugger for crashes)" 60 \
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    && prefix_step "wineserver -w (the server writing the registry and ending)" 60 wineserver -w \
    && touch "$ready"
}

if [ ! -f "$ready" ]; then
  flock 8
  if [ ! -f "$ready" ] && ! make_prefix; then
    # Once more from scratch, after this prefix's server (and with it every
    # process it still has) is ended.
    first=$failed_step
    echo "wine-run.sh: ending the prefix's Wine server and making the prefix once more" >&2
    timeout -k 5 30 wineserver -k >/dev/null 2>&1 8>&-
    timeout -k 5 30 wineserver -w >/dev/null 2>&1 8>&-
    make_prefix || {
      echo "wine-run.sh: could not make the Wine prefix $prefix: $failed_step failed (and, the first time, $first)" >&2
      exit 125
    }
  fi
  flock -u 8
fi

[ $# -gt 0 ] || exit 0

if [ "$display" = 1 ]; then
  # One display program at a time: they share this prefix's server, which
  # must be started by, and end with, the program that owns the display (a
  # server left by a program that was killed is ended first).
  exec 8>&-
  timeout -k 10 "$limit" flock -o "$prefix.lock" xvfb-run -a -s "-screen 0 1280x1024x24" \
    sh -c 'timeout -k 5 30 wineserver -k 2>/dev/null
           wine "$@"; status=$?
           timeout -k 5 30 wineserver -k 2>/dev/null; exit $status' \
    wine-run "$@"
else
  exec 8>&-
  # The server stays a while after the last program, so that the next ones
  # find it.
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
  # Processes that Wine starts for a program (its services for the server's
  # first program, explorer.exe for the desktop) inherit that program's
  # output and outlive it, on a busy run until long after it ended: CTest
  # would charge the wait to the program, up to its timeout. So the program
  # writes to a file of its own, which this script copies out while the
  # program runs and stops copying when the program ends. The file is
  # unlinked at once (read through a descriptor), so that none is ever left.
  out=$(mktemp "$prefix.out.XXXXXX") || exit 125
  timeout -k 10 "$limit" wine "$@" >"$out" 2>&1 &
  program=$!
  exec 9<"$out"
  rm -f -- "$out"
  tail -n +1 -s 0.2 --pid="$program" -f /dev/fd/9
  wait "$program"
fi
