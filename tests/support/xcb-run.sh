#!/usr/bin/env bash
# Runs a GoogleTest executable on the xcb platform under a virtual X server (Xvfb), each test
# in a process of its own as CTest runs them headless. Without the X tools the run is skipped
# (exit 77) on a developer's machine and fails under CI.
set -uo pipefail
need() {
  command -v "$1" >/dev/null && return 0
  if [ -n "${CI:-}" ]; then
    echo "needs $1, which is not installed" >&2
    exit 1
  fi
  echo "$1 is not installed: the X display run is skipped" >&2
  exit 77
}
if [ -z "${TUNVIRA_XCB_INNER:-}" ]; then
  need xvfb-run; need Xvfb; need xauth; need xprop
  TUNVIRA_XCB_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb TUNVIRA_AUDIO_DEVICE=null
exe=$1
shift
tests=$("$exe" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ -n "$tests" ] || { echo "no tests listed by $exe" >&2; exit 1; }
failed=()
count=0
for t in $tests; do
  count=$((count + 1))
  "$exe" --gtest_filter="$t" "$@" || failed+=("$t")
done
echo "$count tests on the xcb platform, ${#failed[@]} failed"
for t in "${failed[@]}"; do echo "FAILED on xcb: $t"; done
[ ${#failed[@]} -eq 0 ]
