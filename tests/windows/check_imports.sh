#!/usr/bin/env bash
# quillomby.exe is self-contained: it imports only DLLs that every Windows has, none of the
# compiler's run times (libstdc++, libgcc, libwinpthread) that would have to be shipped beside it.
# Usage: check_imports.sh <objdump> <quillomby.exe>
set -euo pipefail
objdump=${1:?objdump} exe=${2:?the .exe}
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
status=0
for dll in $imports; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll|advapi32.dll|shell32.dll|ole32.dll|comctl32.dll|shlwapi.dll) ;;
    *) echo "FAIL: $exe imports $dll, which is not part of Windows"; status=1 ;;
  esac
done
echo "imports:" $imports
exit $status
