#!/usr/bin/env bash
# Starts Tunvira on a virtual X display with a session bus and an accessibility bus of its own
# and walks what a screen reader finds (atspi_walk.py). Without the tools the run is skipped
# (exit 77) on a developer's machine and fails under CI.
set -uo pipefail
missing() {
  if [ -n "${CI:-}" ]; then
    echo "needs $1, which is not installed" >&2
    exit 1
  fi
  echo "$1 is not installed: the accessibility walk is skipped" >&2
  exit 77
}
need() { command -v "$1" >/dev/null || missing "$1"; }
python=/usr/bin/python3
if [ -z "${TUNVIRA_ATSPI_INNER:-}" ]; then
  need xvfb-run; need Xvfb; need xauth; need dbus-run-session; need dbus-daemon
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing "at-spi2-core (at-spi-bus-launcher)"
  [ -x "$python" ] || missing python3
  "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    missing "python3-gi with gir1.2-atspi-2.0"
  # The bus is started inside the display, so the accessibility bus it starts on demand
  # knows the display too.
  TUNVIRA_ATSPI_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- "$0" "$@"
fi
exec "$python" "$(dirname "$0")/atspi_walk.py" "$@"
