#!/usr/bin/env bash
# Installs the Linux plug-in for one user: into the first folder of VST_PATH
# when that is set, else ~/.vst (hosts that do not look there, such as Ardour,
# need that folder added to their plug-in folders: see README.md). Prints the
# installed file's path.
#   bash scripts/install-plugin.sh [build-dir]
# A relative build-dir is taken from the folder the script is run in; without
# one it is this checkout's build/linux.
set -euo pipefail
build=${1:-"$(dirname "$0")/../build/linux"}
plugin="$build/plugin/Ostrell.so"
[ -f "$plugin" ] || { echo "no $plugin: build first (bash scripts/build.sh)" >&2; exit 1; }
dest=${VST_PATH:-}
dest=${dest%%:*}
[ -n "$dest" ] || dest="$HOME/.vst"
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
install -m 0644 "$plugin" "$dest/Ostrell.so"
echo "$dest/Ostrell.so"
