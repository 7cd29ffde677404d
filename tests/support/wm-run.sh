#!/usr/bin/env bash
# Runs the window-manager tests of a GoogleTest executable (the suite "UnderWindowManager") on
# the xcb platform under a virtual X server with a real window manager (openbox), which places,
# frames and maximises windows as a desktop does. Each test in a process of its own. Without
# the tools the run is skipped (exit 77) on a developer's machine and fails under CI.
set -uo pipefail
need() {
  command -v "$1" >/dev/null && return 0
  if [ -n "${CI:-}" ]; then
    echo "needs $1, which is not installed" >&2
    exit 1
  fi
  echo "$1 is not installed: the window manager run is skipped" >&2
  exit 77
}
if [ -z "${TUNVIRA_WM_INNER:-}" ]; then
  need xvfb-run; need Xvfb; need xauth; need xprop; need xwininfo; need openbox
  TUNVIRA_WM_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb TUNVIRA_AUDIO_DEVICE=null
# A configuration of its own, so the user's openbox settings never take part.
config=$(mktemp -d)
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$config"' EXIT
XDG_CONFIG_HOME=$config openbox --sm-disable >"$config/openbox.log" 2>&1 &
wm=$!
# The manager is up once it has named itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm" 2>/dev/null || { echo "openbox ended at start:" >&2; cat "$config/openbox.log" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not come up" >&2; exit 1; }
export TUNVIRA_WINDOW_MANAGER=openbox
exe=$1
shift
tests=$("$exe" --gtest_list_tests --gtest_filter='UnderWindowManager.*' |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ -n "$tests" ] || { echo "no window manager tests listed by $exe" >&2; exit 1; }
failed=()
count=0
for t in $tests; do
  count=$((count + 1))
  "$exe" --gtest_filter="$t" "$@" || failed+=("$t")
done
echo "$count tests under a window manager, ${#failed[@]} failed"
for t in "${failed[@]}"; do echo "FAILED under openbox: $t"; done
[ ${#failed[@]} -eq 0 ]
