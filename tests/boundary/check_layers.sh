#!/usr/bin/env bash
# The layers of the source tree, checked: Qt only in the Qt desktop, pixman only in the win32
# stand-ins and the desktops, the Windows headers only in the Windows desktop and the Windows host
# files (they clash with the win32 stand-ins' own names), and the clock and sleeping only in the
# desktops (the program has one clock: its desktop's). The host's file access reads the system's
# clock only to date this process's start against the times of files.
set -u
src=${1:?the source folder}
cd "$src" || exit 2
status=0
report() {
  if [ -n "$2" ]; then
    echo "$1:"
    echo "$2"
    status=1
  fi
}
report "Qt included outside platform/desktop/qt" \
  "$(grep -rnE '#include *<Q[A-Za-z]*|#include *<Qt' --include='*.h' --include='*.cpp' . | grep -v '^\./platform/desktop/qt/')"
report "pixman included outside platform/win32 and the desktops" \
  "$(grep -rnE '#include *<pixman' --include='*.h' --include='*.cpp' . | grep -vE '^\./platform/(win32|desktop)/')"
report "a Windows header included outside platform/desktop/windows and the Windows host files" \
  "$(grep -rniE '#include *<(windows|win(base|def|gdi|nt|user|reg|error)|shlobj|shellapi|commctrl)\.h>' --include='*.h' --include='*.cpp' . |
     grep -vE '^\./platform/desktop/windows/|^\./platform/host/(windows/|[^/]*windows[^/]*\.(h|cpp):)')"
report "a clock or a sleep outside the desktops" \
  "$(grep -rnE 'system_clock|steady_clock|high_resolution_clock|sleep_for|sleep_until|usleep|nanosleep|clock_gettime|gettimeofday|localtime|[^a-z_]time\(' --include='*.h' --include='*.cpp' . | grep -v '^\./platform/desktop/' | grep -vE '^\./platform/host/file_posix\.cpp:[0-9]+: .*clock_gettime\(CLOCK_(BOOTTIME|REALTIME)')"
# The host's files stand below the win32 stand-ins; the Windows one includes <windows.h>, whose
# names (RGB, ReplaceFile, ...) the stand-ins' headers take.
report "a win32 stand-in included in platform/host" \
  "$(grep -rsnE '#include *"platform/(win32|forms|desktop)/' --include='*.h' --include='*.cpp' platform/host)"
exit $status
