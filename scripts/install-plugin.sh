#!/usr/bin/env bash
# Installs the Linux plug-in where Linux VST hosts look for it: the first folder
# of VST_PATH when that is set, else ~/.vst. Prints the installed file's path.
#   bash scripts/install-plugin.sh [build-dir]      (default: build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
plugin="$build/plugin/Ostrell.so"
[ -f "$plugin" ] || { echo "no $plugin: build first (bash scripts/build.sh)" >&2; exit 1; }
dest=${VST_PATH:-}
dest=${dest%%:*}
[ -n "$dest" ] || dest="$HOME/.vst"
mkdir -p "$dest"
install -m 0644 "$plugin" "$dest/Ostrell.so"
echo "$dest/Ostrell.so"
