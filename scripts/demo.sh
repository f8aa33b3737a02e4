#!/usr/bin/env bash
# Shows a sender publishing: installs the Linux plug-in, has the small test host
# run it at real-time pace, and has the small receiver list the senders and
# check every block it reads from the stream.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/plugin/Ostrell.so" ] || { echo "demo: no plug-in built yet"; exit 0; }

# Into a folder of the build: where it goes for real is the user's choice
# (README.md), and CI puts nothing into the home folder.
installed=$(VST_PATH="$build/demo-vst" bash scripts/install-plugin.sh "$build")
echo "== installed $installed"
echo "== host: 4 seconds of the test signal through the plug-in"
"$build/tools/ostrell-host" "$installed" --realtime --blocks 375 --hold-ms 500 --param 0=0.25 >"$build/demo-host.log" 2>&1 &
host=$!
sleep 1
echo "== receiver: following the senders for 2 seconds"
status=0
"$build/tools/ostrell-receiver" --seconds 2 --expect 1 --min-halves 20 || status=1
wait "$host" || status=1
cat "$build/demo-host.log"
exit $status
