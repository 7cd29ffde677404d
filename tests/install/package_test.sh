#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, installed with apt-get, started as
# /usr/bin/tunvira on a virtual X display with its own session bus, then removed. It installs
# system-wide, so it runs only under CI (the CI variable set), where the machine is ours;
# elsewhere it is skipped (exit 77). Usage: package_test.sh <build folder>
set -uo pipefail
build=$(realpath "$1")
if [ -z "${CI:-}" ]; then
  echo "the package test installs system-wide and runs only under CI" >&2
  exit 77
fi
for tool in cpack apt-get dpkg-shlibdeps xvfb-run xdotool dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "needs $tool, which is not installed" >&2; exit 1; }
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
id=org.tunvira.Tunvira
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tunvira >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && rm -f tunvira_*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/tunvira_*.deb) || fail "no package built"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libavcodec libtag libmp3lame; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib"
done

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
[ -x /usr/bin/tunvira ] || fail "/usr/bin/tunvira is missing"
[ -f /usr/share/tunvira/mp3enc.dll ] || fail "the skin is missing"
# The desktop database, as the desktop-file-utils trigger left it, lists the launcher.
grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache || fail "the launcher is not in the desktop database"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb TUNVIRA_AUDIO_DEVICE=null
cat >"$work/session.sh" <<'EOF'
#!/usr/bin/env bash
# Inside the X display and the session bus: start, ask the media controls, end by SIGTERM.
set -uo pipefail
/usr/bin/tunvira &
pid=$!
for _ in $(seq 1 60); do
  xdotool search --onlyvisible --pid "$pid" --name '^Tunvira V1.00$' >/dev/null 2>&1 && break
  sleep 0.5
done
xdotool search --onlyvisible --pid "$pid" --name '^Tunvira V1.00$' >/dev/null || { echo "no window" >&2; exit 1; }
entry=""
for _ in $(seq 1 20); do
  entry=$(dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.tunvira \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2 string:DesktopEntry 2>/dev/null | awk '{print $NF}')
  [ -n "$entry" ] && break
  sleep 0.5
done
echo "$entry" >"$1"
kill -TERM "$pid"
wait "$pid"
EOF
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- "$work/session.sh" "$work/entry" ||
  fail "the installed program did not start and end cleanly"
entry=$(cat "$work/entry")
[ "$entry" = "$id" ] || fail "MPRIS names the desktop entry '$entry', not '$id'"
[ -f "/usr/share/applications/$entry.desktop" ] || fail "MPRIS names a desktop entry that is not installed"
[ -s "$XDG_DATA_HOME/tunvira/record/radio.dat" ] || fail "no user data under XDG_DATA_HOME"
grep -q "Now Playing" "$XDG_DATA_HOME/tunvira/record/tt.txt" || fail "the library tree was not saved"
[ ! -e /usr/bin/record ] || fail "data was written beside the installed binary"

$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tunvira >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get remove"; }
[ ! -e /usr/bin/tunvira ] || fail "/usr/bin/tunvira is still there after removal"
[ ! -e "/usr/share/applications/$id.desktop" ] || fail "the launcher is still there after removal"
[ -s "$XDG_DATA_HOME/tunvira/record/radio.dat" ] || fail "removing the package took the user's data"
grep -q "Now Playing" "$XDG_DATA_HOME/tunvira/record/tt.txt" || fail "removing the package took the user's tree"
echo "package installed, started, named its desktop entry and was removed; the user's data stayed"
