#!/usr/bin/env bash
# The command line without a display: what each argument list prints on stdout and stderr, its
# exit status, and that asking for help creates nothing, whether the settings file's place is
# beside the program or, where that folder is read-only, in the user's configuration folder.
# quillomby.exe is run by the emulator given after the version (Wine), where the Qt options are
# unknown and the settings file's place is given in Windows' own form.
# Usage: test_command_line.sh <quillomby binary> <the project's version> [emulator...]
set -euo pipefail

binary=$1
version=$2
shift 2
emulator=("$@")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillomby-cli-XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir "$work/program" "$work/home"
program=$work/program/quillomby
if [ ${#emulator[@]} -gt 0 ]; then program=$program.exe; fi
cp "$binary" "$program"
chmod 0755 "$work" "$work/program" "$work/home"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run <args...>: the program with no display and a home folder of its own; sets out, err, status.
# Wine keeps its display: the program makes no window before it has read its arguments.
run() {
  status=0
  local unset=(-u DISPLAY)
  if [ ${#emulator[@]} -gt 0 ]; then unset=(); fi
  env "${unset[@]}" -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$work/home" QT_QPA_PLATFORM=xcb \
    "${prefix[@]}" "${emulator[@]}" "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ ${#emulator[@]} -gt 0 ]; then  # a Windows program ends its lines with CR LF
    sed -i 's/\r$//' "$work/out" "$work/err"
  fi
  out=$(cat "$work/out") err=$(cat "$work/err")
}
prefix=()

# Arguments | status | what stdout holds (a fixed string, or - for nothing) | what stderr holds.
cases=(
  "--version|0|quillomby $version|-"
  "-v|0|quillomby $version|-"
  "--help|0|Usage: quillomby [OPTION]|-"
  "-h|0|  -v, --version  show the version and exit|-"
  "--bogus|2|-|quillomby: unknown option '--bogus' (see quillomby --help)"
  "-x --help|2|-|quillomby: unknown option '-x' (see quillomby --help)"
  "game|2|-|quillomby: unexpected argument 'game' (see quillomby --help)"
)
if [ ${#emulator[@]} -eq 0 ]; then
  cases+=(
    "-session 1234_5678 --version|0|quillomby $version|-"
    "-style=fusion -display :0 -reverse -v|0|quillomby $version|-"
    "|1|-|quillomby: cannot open the display (is DISPLAY set?)"
  )
else  # no Qt on Windows, so none of its options
  cases+=(
    "-session 1234_5678 --version|2|-|quillomby: unknown option '-session' (see quillomby --help)"
    "-reverse -v|2|-|quillomby: unknown option '-reverse' (see quillomby --help)"
  )
fi
for row in "${cases[@]}"; do
  IFS='|' read -r args want_status want_out want_err <<<"$row"
  read -r -a argv <<<"$args"
  run "${argv[@]}"
  [ "$status" = "$want_status" ] || fail "'$args': status $status, not $want_status"
  if [ "$want_out" = - ]; then
    [ -z "$out" ] || fail "'$args' printed on stdout: $out"
  else
    grep -qxF -- "$want_out" <<<"$out" || fail "'$args': stdout lacks the line '$want_out': $out"
  fi
  if [ "$want_err" = - ]; then
    [ -z "$err" ] || fail "'$args' printed on stderr: $err"
  else
    [ "$err" = "$want_err" ] || fail "'$args': stderr is '$err', not the one line '$want_err'"
  fi
done

# The settings file's place, beside the program, and nothing created anywhere.
run --help
beside=$work/program/quillomby.ini
# Wine shows the Unix file system as drive Z:, and Windows separates folders by backslashes.
if [ ${#emulator[@]} -gt 0 ]; then beside="Z:${beside//\//\\}"; fi
grep -qxF "  $beside" <<<"$out" || fail "--help does not give $beside: $out"
left=$(find "$work/home" "$work/program" -mindepth 1 ! -name "${program##*/}")
[ -z "$left" ] || fail "--help created $left"

# In a read-only program folder the place is the configuration folder, as a user other than root
# sees it (root may write anywhere). Wine runs every program as the user who started it.
if [ ${#emulator[@]} -gt 0 ]; then
  echo "the read-only program folder is not tried under Wine: it runs as this user, not as another"
elif [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chown -R nobody: "$work/home"
  chmod 0555 "$work/program"
  prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  run --help
  [ "$status" = 0 ] || fail "--help as another user: status $status, $err"
  grep -qxF "  $work/home/.config/quillomby/quillomby.ini" <<<"$out" ||
    fail "--help with a read-only program folder does not give $work/home/.config/quillomby/quillomby.ini: $out"
  left=$(find "$work/home" -mindepth 1)
  [ -z "$left" ] || fail "--help with a read-only program folder created $left"
else
  echo "the read-only program folder is not tried: it needs root, to run as another user"
fi

[ "$failures" -eq 0 ] || exit 1
echo "every argument list answered as it should"
