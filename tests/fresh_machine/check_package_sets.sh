#!/usr/bin/env bash
# The two package sets of scripts/deps, tried on a fresh Debian 12: a minimal root made with
# debootstrap from the mirror apt uses here, the source tree copied into it, then
#   1. scripts/run, as a new user starts it: it must install no window manager and none of the
#      test set's packages, build the program and run it (--version without a display, then on
#      an X server of this machine until its windows show);
#   2. scripts/test, after scripts/deps --test, must end with "N passed, 0 failed"
#      (left out with --run-only).
# It prints how many packages and how much disk each set takes. It takes five to eight minutes
# here, one or two with --run-only, and needs root, debootstrap and the network; scripts/test
# does not run it. The root lives in build/fresh-machine/ and is removed at the end (--keep
# keeps it); the output of each step is kept beside it (build/fresh-machine/*.log).
#   tests/fresh_machine/check_package_sets.sh [--run-only] [--keep]
set -euo pipefail
cd "$(dirname "$0")/../.."
source_tree=$(pwd)

run_only=0
keep=0
for arg in "$@"; do
  case "$arg" in
    --run-only) run_only=1 ;;
    --keep) keep=1 ;;
    *) echo "unknown option '$arg' (--run-only, --keep)" >&2; exit 2 ;;
  esac
done
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
for tool in debootstrap chroot unshare Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps --test installs it)"
done

# The first Debian mirror apt is configured with here.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}

mkdir -p build/fresh-machine
logs=$source_tree/build/fresh-machine
rm -f "$logs"/*.log
root=$(mktemp -d "$logs/root-XXXXXX")
chmod 0755 "$root"  # the root folder of a system: every user goes through it
xvfb=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  for m in tmp/.X11-unix dev/shm dev/pts proc; do
    mountpoint -q "$root/$m" && umount "$root/$m"
  done
  # Only a root with nothing mounted in it any more is removed.
  if [ "$keep" = 0 ] && ! grep -qF " $root/" /proc/mounts; then rm -rf "$root"; fi
}
trap cleanup EXIT

echo "== debootstrap bookworm from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
  fail "debootstrap failed: $(tail -n 5 "$logs/debootstrap.log")"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
# The source tree as it is here, tracked and new files, without what git ignores (build/).
mkdir "$root/src"
git ls-files -z --cached --others --exclude-standard | tar --null -T - -c | tar -x -C "$root/src"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
installed() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
size_mib() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size}\n' | awk '$1 == "ii" {s += $2} END {printf "%.0f", s / 1024}'; }
base_count=$(installed | wc -l)

echo "== scripts/run, as on a new machine"
in_root bash -c 'cd /src && scripts/run --version' >"$logs/run.log" 2>&1 || fail "scripts/run failed: $(tail -n 20 "$logs/run.log")"
grep -qx "quillomby $(sed -n 's/^project(Quillomby VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" "$logs/run.log" ||
  fail "scripts/run --version did not print the version: $(tail -n 5 "$logs/run.log")"
run_count=$(installed | wc -l)
echo "the run set: $((run_count - base_count)) packages over the $base_count of the minimal root, $(size_mib) MiB in all"

if in_root update-alternatives --list x-window-manager >/dev/null 2>&1; then
  fail "scripts/run installed a window manager: $(in_root update-alternatives --list x-window-manager)"
fi
test_only=$(comm -23 <(scripts/deps --list --test) <(scripts/deps --list))
leaked=$(comm -12 <(installed) <(sort <<<"$test_only"))
[ -z "$leaked" ] || fail "scripts/run installed packages of the test set: $leaked"

# The program built with the run set alone shows its windows on an X server of this machine.
for n in $(seq 60 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; kill -0 "$xvfb" || fail "Xvfb :$n did not start"; sleep 0.1; done
[ -S "/tmp/.X11-unix/X$n" ] || fail "Xvfb :$n did not come up"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
chroot "$root" /usr/bin/env -i HOME=/root DISPLAY=":$n" LANG=C.UTF-8 /src/build/release/quillomby \
  >"$logs/program.log" 2>&1 &
program=$!
shown=
for _ in $(seq 300); do
  shown=$(DISPLAY=":$n" xdotool search --onlyvisible --pid "$program" 2>/dev/null || true)
  [ -n "$shown" ] && break
  kill -0 "$program" 2>/dev/null || fail "the program ended before showing a window: $(cat "$logs/program.log")"
  sleep 0.1
done
[ -n "$shown" ] || fail "the program showed no window in 30 s: $(cat "$logs/program.log")"
echo "the program built with the run set shows $(wc -l <<<"$shown") windows"
kill "$program"
wait "$program" 2>/dev/null || true
program=
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=
umount "$root/tmp/.X11-unix"

[ "$run_only" = 1 ] && { echo "the run set is enough to build, start and show the program"; exit 0; }

echo "== scripts/deps --test, then scripts/test"
in_root bash -c 'cd /src && scripts/deps --test' >"$logs/deps.log" 2>&1 || fail "scripts/deps --test failed: $(tail -n 20 "$logs/deps.log")"
test_count=$(installed | wc -l)
echo "the test set: $((test_count - run_count)) packages more, $(size_mib) MiB in all"
# Its own network namespace: the X servers of its desktop tests meet none of this machine's.
unshare --net chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  bash -c 'cd /src && scripts/test' >"$logs/test.log" 2>&1 || true
last=$(tail -n 1 "$logs/test.log")
echo "scripts/test: $last"
[[ "$last" =~ ^[0-9]+\ passed,\ 0\ failed$ ]] || fail "scripts/test on the fresh root failed: $(grep -E '\*\*\*Failed|\(Failed\)|\(Timeout\)|^FAILED' "$logs/test.log"); all of it in $logs/test.log"
echo "both sets are enough on a fresh Debian 12"
