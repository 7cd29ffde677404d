#!/usr/bin/env bash
# Start-up time of Tunvira's main window against a reference Qt program, whole processes,
# median of 15 runs each. Usage: bench/startup.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
bin="$build/bench/bench_startup"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" TUNVIRA_AUDIO_DEVICE="${TUNVIRA_AUDIO_DEVICE:-null}"
export XDG_CONFIG_HOME="$(mktemp -d)" XDG_DATA_HOME="$(mktemp -d)"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
run() { for i in $(seq 15); do "$bin" "$@" | sed -n 's/.*shown_ms=\([0-9]*\).*/\1/p'; done | median; }
rss() { "$bin" "$@" | sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p'; }
"$bin" >/dev/null # warm the file cache
t=$(run); r=$(run reference)
echo "startup: tunvira ${t} ms, reference Qt program ${r} ms, ratio $(awk -v a="$t" -v b="$r" 'BEGIN{printf "%.2f", (b>0?a/b:0)}')"
echo "peak memory at idle: tunvira $(rss) kB, reference $(rss reference) kB"
