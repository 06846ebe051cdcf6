#!/usr/bin/env bash
# The layer check itself: each line below is a source file, a line it holds and whether the check
# must pass (0) or fail (1) on a tree of that one file.
set -u
check=${1:?check_layers.sh}
cases=(
  "0|game/a.cpp|#include <vector>"
  "1|game/a.cpp|#include <windows.h>"
  "1|ui/a.h|#include  <Windows.h>"
  "1|rgn/a.cpp|#include <winuser.h>"
  "1|platform/win32/gdi32.cpp|#include <windows.h>"
  "1|platform/forms/form.cpp|#include <shlobj.h>"
  "0|platform/desktop/windows/window.cpp|#include <windows.h>"
  "0|platform/desktop/windows/window.h|#include <windows.h>"
  "0|platform/host/file_windows.cpp|#include <windows.h>"
  "1|platform/host/file_posix.cpp|#include <windows.h>"
  "1|platform/desktop/qt/a.cpp|#include <windows.h>"
  "1|game/a.cpp|#include <QWidget>"
  "0|platform/desktop/qt/a.cpp|#include <QWidget>"
  "1|game/a.cpp|#include <pixman.h>"
  "0|platform/win32/a.cpp|#include <pixman.h>"
  "1|game/a.cpp|auto t = std::chrono::steady_clock::now();"
  "0|platform/host/console_windows.cpp|#include <windows.h>"
  "1|platform/host/file_windows.cpp|#include \"platform/win32/kernel32.h\""
  "1|platform/host/file.h|#include \"platform/forms/runtime.h\""
  "0|platform/host/file_posix.cpp|  ::clock_gettime(CLOCK_BOOTTIME, &now);"
  "1|platform/host/file_posix.cpp|  auto t = std::chrono::steady_clock::now();"
  "1|platform/host/file_windows.cpp|  ::clock_gettime(CLOCK_BOOTTIME, &now);"
)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillomby-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r expected file line <<<"$c"
  rm -rf "$work/src" && mkdir -p "$work/src/$(dirname "$file")"
  printf '%s\n' "$line" >"$work/src/$file"
  "$check" "$work/src" >/dev/null
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $file with '$line': the check exits $got, not $expected"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "${#cases[@]} cases"
exit $((failures > 0))
