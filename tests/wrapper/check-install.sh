#!/usr/bin/env bash
# Checks the Linux install step: the plug-in goes into the first folder of
# VST_PATH, and into ~/.vst when VST_PATH is unset, under its own name.
#   check-install.sh REPO BUILD-DIR
set -euo pipefail
repo=${1:?usage: check-install.sh REPO BUILD-DIR}
build=${2:?usage: check-install.sh REPO BUILD-DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

got=$(VST_PATH="$work/first:$work/second" bash "$repo/scripts/install-plugin.sh" "$build")
[ "$got" = "$work/first/Ostrell.so" ] || { echo "FAILED: installed as $got"; exit 1; }
cmp "$build/plugin/Ostrell.so" "$work/first/Ostrell.so"
[ ! -e "$work/second" ] || { echo "FAILED: only the first folder of VST_PATH is used"; exit 1; }

got=$(env -u VST_PATH HOME="$work/home" bash "$repo/scripts/install-plugin.sh" "$build")
[ "$got" = "$work/home/.vst/Ostrell.so" ] || { echo "FAILED: installed as $got"; exit 1; }
cmp "$build/plugin/Ostrell.so" "$work/home/.vst/Ostrell.so"
echo "ok"
