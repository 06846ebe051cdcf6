#!/usr/bin/env bash
# Builds the Debian package (scripts/package), checks it with lintian (no errors) and looks at
# what it holds, installs it with dpkg -i, starts the installed program without a display, then
# removes it with dpkg -r and checks that the folders it filled hold what they held before.
# It changes this machine: it runs only as root and only where no quillomby package is
# installed (otherwise it says why and exits with 77, skipped), and removes the package again
# whatever happens. scripts/test runs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "tests/package: skipped, $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "it installs and removes a package and needs root"
if dpkg-query -W -f='${Status}' quillomby 2>/dev/null | grep -q 'install ok installed'; then
  skip "a quillomby package is installed here and is left alone"
fi

# A maintainer for a machine that names none (a fresh CI machine): this test's own.
if [ -z "${DEBEMAIL:-}" ] && [ -z "$(git config user.email 2>/dev/null || true)" ]; then
  export DEBFULLNAME="Quillomby package test" DEBEMAIL="package-test@quillomby.invalid"
fi
deb=$(scripts/package | tail -n 1)
[ -f "$deb" ] || fail "scripts/package made no package"

lint=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || fail "lintian finds errors: $lint"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Recommends)" = "fonts-ipafont-gothic | fonts-noto-cjk" ] || fail "Recommends is '$(field Recommends)'"
for library in libqt6widgets6 libpixman-1-0 libx11-6; do
  field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||')
for path in /usr/games/quillomby /usr/share/applications/quillomby.desktop /usr/share/man/man6/quillomby.6.gz \
            /usr/share/metainfo/local.quillomby.quillomby.metainfo.xml /usr/share/doc/quillomby/copyright \
            /usr/share/icons/hicolor/256x256/apps/quillomby.png; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

# The folders the package fills, as they are before it is installed.
folders=(/usr/games /usr/share/applications /usr/share/icons/hicolor /usr/share/man/man6 /usr/share/metainfo
         /usr/share/doc/quillomby)
snapshot() { find "${folders[@]}" 2>/dev/null | sort || true; }
before=$(snapshot)

trap 'dpkg -r quillomby >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null || fail "dpkg -i fails"
file /usr/games/quillomby | grep -q ', stripped' || fail "the installed binary is not stripped"
version=$(env -u DISPLAY /usr/games/quillomby --version) || fail "the installed program fails at --version"
[ "$version" = "quillomby $(field Version)" ] || fail "the installed program says '$version'"
grep -qxF "Exec=/usr/games/quillomby" /usr/share/applications/quillomby.desktop ||
  fail "the installed desktop entry does not start /usr/games/quillomby"
MANWIDTH=80 man quillomby 2>/dev/null | grep -q 'quillomby - washtubs fall' || fail "man quillomby does not show the page"

dpkg -r quillomby >/dev/null || fail "dpkg -r fails"
trap - EXIT
dpkg-query -W -f='${Status}' quillomby 2>/dev/null | grep -q 'install ok installed' && fail "quillomby is still installed"
after=$(snapshot)
[ "$before" = "$after" ] || fail "the removal leaves the folders changed: $(diff <(echo "$before") <(echo "$after"))"
echo "$deb: lintian without errors, installed, started, removed without a trace"
