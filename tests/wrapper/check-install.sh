#!/usr/bin/env bash
# Checks the Linux install steps, in a folder of its own (never the real home
# folder): scripts/install-plugin.sh puts the plug-in into the first folder of
# VST_PATH, else into ~/.vst, takes a relative build folder from the folder it
# is run in and prints where the module went; `cmake --install` puts it into
# <prefix>/lib/vst.
#   check-install.sh REPO BUILD-DIR CMAKE
set -euo pipefail
repo=${1:?usage: check-install.sh REPO BUILD-DIR CMAKE}
build=$(cd "${2:?usage: check-install.sh REPO BUILD-DIR CMAKE}" && pwd)
cmake=${3:?usage: check-install.sh REPO BUILD-DIR CMAKE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

got=$(VST_PATH="$work/first:$work/second" bash "$repo/scripts/install-plugin.sh" "$build")
[ "$got" = "$work/first/Ostrell.so" ] || fail "installed as $got"
cmp "$build/plugin/Ostrell.so" "$work/first/Ostrell.so"
[ ! -e "$work/second" ] || fail "only the first folder of VST_PATH is used"

got=$(env -u VST_PATH HOME="$work/home" bash "$repo/scripts/install-plugin.sh" "$build")
[ "$got" = "$work/home/.vst/Ostrell.so" ] || fail "installed as $got"
cmp "$build/plugin/Ostrell.so" "$work/home/.vst/Ostrell.so"

# A relative build folder and a relative VST_PATH, from a folder that is not the checkout.
mkdir -p "$work/caller/builds"
ln -s "$build" "$work/caller/builds/mine"
got=$(cd "$work/caller" && VST_PATH="plugins" bash "$repo/scripts/install-plugin.sh" builds/mine)
[ "$got" = "$work/caller/plugins/Ostrell.so" ] || fail "relative folders: installed as $got"
cmp "$build/plugin/Ostrell.so" "$work/caller/plugins/Ostrell.so"
if (cd "$work/caller" && VST_PATH="plugins" bash "$repo/scripts/install-plugin.sh" no-such-build >/dev/null 2>&1); then
  fail "a build folder without the module is refused"
fi

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
cmp "$build/plugin/Ostrell.so" "$work/prefix/lib/vst/Ostrell.so" || fail "cmake --install: not in <prefix>/lib/vst"
echo "ok"
