#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix, stripped, then checks what landed there: the
# program (when the build has it), the desktop entry, which desktop-file-validate must pass
# without a remark, every icon size of the hicolor theme, the manual page, and the AppStream
# metainfo, which appstreamcli must pass, as it must the same metainfo with a screenshot.
# Usage: test_install.sh <build folder> <1 when the build has the quillomby binary, else 0>
#                        <the metainfo made with a screenshot address>
set -euo pipefail

build=$1
has_binary=$2
metainfo_with_screenshot=$3
# A prefix with a space, which the desktop entry must quote.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillomby install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate identify appstreamcli man file; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps --test installs it)"
done

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

if [ "$has_binary" = 1 ]; then
  [ -x "$prefix/bin/quillomby" ] || fail "bin/quillomby is not installed"
  file -L "$prefix/bin/quillomby" | grep -q ', stripped' || fail "bin/quillomby is not stripped: $(file -L "$prefix/bin/quillomby")"
fi

entry=$prefix/share/applications/quillomby.desktop
[ -f "$entry" ] || fail "share/applications/quillomby.desktop is not installed"
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $remarks"
[ -z "$remarks" ] || fail "desktop-file-validate remarks: $remarks"

# The keys a desktop needs to list, start and show the program; the program by its installed
# path, which works whether or not the prefix's bin/ is on PATH.
for line in 'Type=Application' 'Name=Quillomby' "Exec=\"$prefix/bin/quillomby\"" 'Icon=quillomby' 'Terminal=false' \
            'Categories=Game;Amusement;'; do
  grep -qxF "$line" "$entry" || fail "the entry lacks the line $line"
done
grep -q '^Comment=.' "$entry" || fail "the entry has no English comment"
grep -q '^Comment\[ja\]=.' "$entry" || fail "the entry has no Japanese comment"

for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/quillomby.png
  [ -f "$icon" ] || fail "the ${size}x${size} icon is not installed"
  found=$(identify -format '%m %wx%h %A' "$icon") || fail "the ${size}x${size} icon is not a readable image"
  case "$found" in
    "PNG ${size}x${size} "[Bb]lend|"PNG ${size}x${size} "[Tt]rue) ;;
    *) fail "the ${size}x${size} icon is $found, not a ${size}x${size} PNG with transparency" ;;
  esac
done

page=$prefix/share/man/man6/quillomby.6.gz
[ -f "$page" ] || fail "share/man/man6/quillomby.6.gz is not installed"
shown=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot show the manual page"
[ -z "$shown" ] || fail "man warns about the manual page: $shown"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for part in 'quillomby - washtubs fall' '-h, --help' '-v, --version' 'quillomby.ini' 'XDG_CONFIG_HOME'; do
  grep -qF -- "$part" <<<"$text" || fail "the manual page lacks \"$part\""
done

metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
[ "$(wc -l <<<"$metainfo")" = 1 ] && [ -n "$metainfo" ] || fail "share/metainfo holds not one metainfo file: $metainfo"
for file in "$metainfo" "$metainfo_with_screenshot"; do
  remarks=$(appstreamcli validate --no-net --no-color "$file" 2>&1) || fail "appstreamcli rejects $file: $remarks"
done
grep -qF '<launchable type="desktop-id">quillomby.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the desktop entry"
grep -q '<image>https://' "$metainfo_with_screenshot" || fail "the metainfo made with a screenshot address has none"

echo "installed and checked under $prefix"
