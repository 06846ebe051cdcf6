#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix, then checks what landed there: the program
# (when the build has it), the desktop entry, which desktop-file-validate must pass without a
# remark, and every icon size of the hicolor theme.
# Usage: test_install.sh <build folder> <1 when the build has the quillomby binary, else 0>
set -euo pipefail

build=$1
has_binary=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillomby-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null

if [ "$has_binary" = 1 ]; then
  [ -x "$prefix/bin/quillomby" ] || fail "bin/quillomby is not installed"
fi

entry=$prefix/share/applications/quillomby.desktop
[ -f "$entry" ] || fail "share/applications/quillomby.desktop is not installed"
remarks=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $remarks"
[ -z "$remarks" ] || fail "desktop-file-validate remarks: $remarks"

# The keys a desktop needs to list, start and show the program.
for line in 'Type=Application' 'Name=Quillomby' 'Exec=quillomby' 'Icon=quillomby' 'Terminal=false' \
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

echo "installed and checked under $prefix"
