#!/usr/bin/env bash
# CPU cost of playing an MP3 in real time: bench_playback (the library's player: decoder blocks
# into the block player, on the null device) against `ffmpeg -re` decoding the same file to its
# null output, both whole processes at real-time pace on the same generated 128 kbit/s MP3.
# Prints the CPU time (user + system) of each and their ratio (ours / ffmpeg); both must have
# played the whole file, not faster than real time, and ours sound rather than silence.
#   bench/playback.sh [build dir] [seconds]   (default 30)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
build="${1:-$here/../build}"
seconds="${2:-30}"
bin="$build/bench/bench_playback"
[ -x "$bin" ] || bench_fail "$bin is not built"
for tool in ffmpeg ffprobe bc; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bench_out="$work/out" bench_err="$work/err"

# Music-like material (drifting tones and a little noise), so the decoder cannot coast.
mp3="$work/in.mp3"
bench_run ffmpeg -nostdin -v error -f lavfi -i \
  "aevalsrc=0.3*sin(2*PI*(220+30*sin(0.5*t))*t)+0.2*sin(2*PI*1375*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*(330+20*sin(0.3*t))*t)+0.15*sin(2*PI*2750*t)+0.05*(random(1)-0.5):s=44100:d=$seconds" \
  -c:a libmp3lame -b:a 128k "$mp3"
bench_check_audio "$mp3" mp3 "$seconds"

# $1 (seconds) is within half a second and 1 % of the file's length.
full_length() {
  awk -v d="$1" -v s="$seconds" 'BEGIN { e = d - s; if (e < 0) e = -e; exit !(d != "" && e <= 0.5 + s / 100) }'
}
# Real-time pace: the run took at least the file's length, less 3 % for the clock's start.
real_time() {
  awk -v w="$1" -v s="$seconds" 'BEGIN { exit !(w >= 0.97 * s) }'
}

ours=$(bench_timed "$bin" "$mp3")
value() { sed -n "s/^$1=//p" "$bench_out"; }
full_length "$(value played_seconds)" || bench_fail "bench_playback played '$(value played_seconds)' s of $seconds s"
full_length "$(value device_seconds)" || bench_fail "the device took '$(value device_seconds)' s of $seconds s"
real_time "$(value wall_seconds)" || bench_fail "bench_playback ran faster than real time ($(value wall_seconds) s)"
awk -v p="$(value peak)" 'BEGIN { exit !(p >= 3000) }' || bench_fail "bench_playback played silence (peak '$(value peak)')"

ref=$(bench_timed ffmpeg -nostdin -v error -re -i "$mp3" -f null -progress pipe:2 -)
out_us=$(sed -n 's/^out_time_us=//p' "$bench_err" | tail -n 1)
full_length "$(echo "${out_us:-0} / 1000000" | bc -l)" || bench_fail "ffmpeg decoded '$out_us' us of $seconds s"

set -- $ours $ref
real_time "$4" || bench_fail "ffmpeg -re ran faster than real time ($4 s)"
printf 'real-time MP3 playback, %s s: cpu ours %.2f s (%.2f %% of a core), ffmpeg -re %.2f s (%.2f %%), ratio %s | wall ours %.2f s, ffmpeg %.2f s\n' \
  "$seconds" "$1" "$(echo "100 * $1 / $2" | bc -l)" "$3" "$(echo "100 * $3 / $4" | bc -l)" "$(bench_ratio "$1" "$3")" "$2" "$4"
