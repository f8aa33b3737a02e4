#!/usr/bin/env bash
# Checks the libraries that the built Linux plug-in module needs (its dynamic
# section's NEEDED entries): only what every Linux host process has already,
# so that the module loads on a machine without Boost or this build's C++
# runtime. Allowed: the C library and its parts that older glibc keeps apart
# (libm, libpthread, libdl, librt) and the dynamic loader (it defines
# __tls_get_addr and _dl_find_object). The C++ runtime and libgcc are linked
# into the module, so a need for either is a fault.
#   check-needed.sh MODULE
set -euo pipefail
module=${1:?usage: check-needed.sh MODULE}

dynamic=$(readelf -d "$module") || { echo "FAILED: cannot read $module"; exit 1; }
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
echo "needed:" $needed
for lib in $needed; do
  case "$lib" in
  libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | librt.so.1 | ld-linux-*.so.*) ;;
  *) echo "FAILED: $module needs $lib, which a host's machine need not have"; exit 1 ;;
  esac
done
echo "ok"
