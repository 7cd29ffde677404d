#!/usr/bin/env bash
# Conversion and decoding speed of Tunvira's AudioFile2 against the reference tools, on the
# same generated 10-minute input in the same run. Prints each ratio (ours / reference; 1.0 or
# less means no slower) of CPU time (user + system), which holds on a busy machine, and of
# wall time. Every output is checked (format and length) before its ratio is printed.
#   bench/convert.sh [path/to/bench_convert] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
bin="${1:-$here/../build/bench/bench_convert}"
seconds="${2:-600}"
[ -x "$bin" ] || bench_fail "$bin is not built"
for tool in lame oggenc ffmpeg ffprobe bc; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bench_out="$work/out" bench_err="$work/err"

ratio() {
  set -- "$1" $2 $3
  printf '%-30s cpu ours %6.2f s ref %6.2f s ratio %s | wall ours %6.2f s ref %6.2f s ratio %s\n' \
    "$1" "$2" "$4" "$(bench_ratio "$2" "$4")" "$3" "$5" "$(bench_ratio "$3" "$5")"
}
# Decoders write nothing: the frame count they report must match the input's length.
check_frames() {
  local frames
  frames=$(sed -n "$1" "$bench_err" | tail -n 1)
  awk -v f="$frames" -v s="$seconds" 'BEGIN { e = f / 44100 - s; if (e < 0) e = -e; exit !(f > 0 && e <= 0.5 + s / 100) }' ||
    bench_fail "$2 decoded '${frames}' frames, meant $seconds s at 44.1 kHz"
}

bench_run "$bin" gen "$work/in.wav" "$seconds"
bench_check_audio "$work/in.wav" pcm_s16le "$seconds"
echo "input: $seconds s of 44.1 kHz stereo"

ours=$(bench_timed "$bin" mp3 "$work/in.wav" "$work/ours.mp3")
ref=$(bench_timed lame --quiet -b 128 "$work/in.wav" "$work/ref.mp3")
bench_check_audio "$work/ours.mp3" mp3 "$seconds"
bench_check_audio "$work/ref.mp3" mp3 "$seconds"
ratio "WAV->MP3 128k (lame -b 128)" "$ours" "$ref"

ours=$(bench_timed "$bin" ogg "$work/in.wav" "$work/ours.ogg" 400)
ref=$(bench_timed oggenc --quiet -q 4 -o "$work/ref.ogg" "$work/in.wav")
bench_check_audio "$work/ours.ogg" vorbis "$seconds"
bench_check_audio "$work/ref.ogg" vorbis "$seconds"
ratio "WAV->OGG q4 (oggenc -q 4)" "$ours" "$ref"

ours=$(bench_timed "$bin" wma "$work/in.wav" "$work/ours.wma")
ref=$(bench_timed ffmpeg -nostdin -v error -y -i "$work/in.wav" -c:a wmav2 -b:a 128k -ar 44100 -ac 2 "$work/ref.wma")
bench_check_audio "$work/ours.wma" wmav2 "$seconds"
bench_check_audio "$work/ref.wma" wmav2 "$seconds"
ratio "WAV->WMA 128k (ffmpeg wmav2)" "$ours" "$ref"

# Both decoders report what they decoded: ours its frame count, ffmpeg its progress lines.
ours=$(bench_timed "$bin" decode "$work/ref.mp3")
check_frames 's/^decoded \([0-9]*\) frames$/\1/p' "bench_convert decode"
ref=$(bench_timed ffmpeg -nostdin -v error -i "$work/ref.mp3" -f null -progress pipe:2 -)
frames_ref=$(sed -n 's/^out_time_us=//p' "$bench_err" | tail -n 1)
awk -v t="$frames_ref" -v s="$seconds" 'BEGIN { e = t / 1e6 - s; if (e < 0) e = -e; exit !(t > 0 && e <= 0.5 + s / 100) }' ||
  bench_fail "ffmpeg decoded '$frames_ref' us, meant $seconds s"
ratio "MP3 decode (ffmpeg -f null)" "$ours" "$ref"
