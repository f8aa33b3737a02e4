#!/usr/bin/env bash
# Checks what the built plug-in module exports: exactly VSTPluginMain and main.
# For the Windows DLL also that it needs no DLL beside the system's (it is
# linked statically: no C++, GCC or thread runtime DLLs).
#   check-exports.sh MODULE
set -euo pipefail
module=${1:?usage: check-exports.sh MODULE}
want=$'VSTPluginMain\nmain'

case "$module" in
*.dll)
  dump=$(x86_64-w64-mingw32-objdump -p "$module")
  # The export table's name list: lines "[ n] name" after its heading.
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
                 on && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ { print $NF; next }
                 on { on = 0 }' <<<"$dump" | sort)
  imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$dump" | sort -u)
  echo "imports:" $imports
  for dll in $imports; do
    case "$dll" in
    kernel32.dll | user32.dll | shell32.dll | comdlg32.dll | ole32.dll | advapi32.dll | ws2_32.dll | \
      mswsock.dll | bcrypt.dll | msvcrt.dll | gdi32.dll | shlwapi.dll | api-ms-win-*.dll) ;;
    *) echo "FAILED: $module needs $dll, which is not a system DLL"; exit 1 ;;
    esac
  done
  ;;
*)
  exports=$(nm -D --defined-only "$module" | awk '{ print $NF }' | sort)
  ;;
esac

echo "exports:" $exports
if [ "$exports" != "$(sort <<<"$want")" ]; then
  echo "FAILED: $module must export exactly VSTPluginMain and main"
  exit 1
fi
echo "ok"
