#!/usr/bin/env bash
# Start-up time of Tunvira's main window against a reference Qt program, whole processes,
# median of 15 runs each. Usage: bench/startup.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build="${1:-$(dirname "$0")/../build}"
bin="$build/bench/bench_startup"
[ -x "$bin" ] || bench_fail "$bin is not built"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" TUNVIRA_AUDIO_DEVICE="${TUNVIRA_AUDIO_DEVICE:-null}"
export XDG_CONFIG_HOME="$(mktemp -d)" XDG_DATA_HOME="$(mktemp -d)"
# One field of one start; a start that fails or does not report it stops the benchmark.
field() {
  local name="$1" line
  shift
  line=$("$bin" "$@") || bench_fail "bench_startup $* exited with status $?"
  sed -n "s/.*$name=\([0-9]*\).*/\1/p" <<<"$line" | grep . || bench_fail "bench_startup $* did not report $name: $line"
}
run() { for _ in $(seq 15); do field shown_ms "$@"; done | bench_median; }
field shown_ms >/dev/null # warm the file cache
t=$(run); r=$(run reference)
echo "startup: tunvira ${t} ms, reference Qt program ${r} ms, ratio $(bench_ratio "$t" "$r")"
echo "peak memory at idle: tunvira $(field peak_rss_kb) kB, reference $(field peak_rss_kb reference) kB"
