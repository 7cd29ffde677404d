#!/usr/bin/env bash
# Start-up time of Tunvira's main window against a reference Qt program: each whole process is
# timed from its start until it reports its window mapped, median of 15 runs each. Runs on the
# X display of the session, or under xvfb-run when there is none, with the audio set-up the
# environment gives (TUNVIRA_AUDIO_DEVICE unset: the real device).
# Usage: bench/startup.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build="${1:-$(dirname "$0")/../build}"
bin="$(realpath "$build/bench/bench_startup")"
[ -x "$bin" ] || bench_fail "$bin is not built"
if [ -z "${DISPLAY:-}" ] && [ -z "${TUNVIRA_BENCH_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || bench_fail "no X display and xvfb-run is not installed"
  TUNVIRA_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$(mktemp -d)" XDG_DATA_HOME="$(mktemp -d)"
# The audio libraries talk at length when there is no sound card; shown only on a failure.
errlog="$XDG_DATA_HOME/stderr"
failed() { tail -n 20 "$errlog" >&2; bench_fail "$@"; }
# One field of one start; a start that fails or does not report it stops the benchmark.
field() {
  local name="$1" line
  shift
  line=$("$bin" "$@" 2>"$errlog") || failed "bench_startup $* exited with status $?"
  sed -n "s/.*$name=\([0-9]*\).*/\1/p" <<<"$line" | grep . || failed "bench_startup $* did not report $name: $line"
}
# Milliseconds from starting the process until it printed its report (its window mapped).
whole() {
  local t0 t1 line=""
  t0=$(date +%s%N)
  { IFS= read -r line || true; t1=$(date +%s%N); cat >/dev/null; } < <("$bin" "$@" 2>"$errlog" || echo "failed with status $?")
  [[ "$line" == *shown_ms=* ]] || failed "bench_startup $* did not map its window: $line"
  echo $(( (t1 - t0) / 1000000 ))
}
run() { for _ in $(seq 15); do whole "$@"; done | bench_median; }
field shown_ms >/dev/null # warm the file cache
t=$(run); r=$(run reference)
echo "startup to the window mapped on X: tunvira ${t} ms, reference Qt program ${r} ms, ratio $(bench_ratio "$t" "$r")"
echo "peak memory at idle: tunvira $(field peak_rss_kb) kB, reference $(field peak_rss_kb reference) kB"
