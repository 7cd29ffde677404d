#!/usr/bin/env bash
# Conversion and decoding speed of Tunvira's AudioFile2 against the reference tools, on the
# same generated 10-minute input in the same run. Prints each ratio (ours / reference; 1.0 or
# less means no slower) of CPU time (user + system), which holds on a busy machine, and of
# wall time.
#   bench/convert.sh [path/to/bench_convert] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/bench/bench_convert}"
seconds="${2:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "cpu wall" seconds of a command (bash's own timer, children included).
timed() {
  local TIMEFORMAT='%3U %3S %3R' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  set -- $t
  echo "$(echo "$1 + $2" | bc -l) $3"
}
ratio() {
  set -- "$1" $2 $3
  printf '%-30s cpu ours %6.2f s ref %6.2f s ratio %.2f | wall ours %6.2f s ref %6.2f s ratio %.2f\n' \
    "$1" "$2" "$4" "$(echo "$2 / $4" | bc -l)" "$3" "$5" "$(echo "$3 / $5" | bc -l)"
}

"$bin" gen "$work/in.wav" "$seconds" >/dev/null
echo "input: $seconds s of 44.1 kHz stereo"

ours=$(timed "$bin" mp3 "$work/in.wav" "$work/ours.mp3")
ref=$(timed lame --quiet -b 128 "$work/in.wav" "$work/ref.mp3")
ratio "WAV->MP3 128k (lame -b 128)" "$ours" "$ref"

ours=$(timed "$bin" ogg "$work/in.wav" "$work/ours.ogg" 400)
ref=$(timed oggenc --quiet -q 4 -o "$work/ref.ogg" "$work/in.wav")
ratio "WAV->OGG q4 (oggenc -q 4)" "$ours" "$ref"

ours=$(timed "$bin" wma "$work/in.wav" "$work/ours.wma")
ref=$(timed ffmpeg -nostdin -v error -y -i "$work/in.wav" -c:a wmav2 -b:a 128k -ar 44100 -ac 2 "$work/ref.wma")
ratio "WAV->WMA 128k (ffmpeg wmav2)" "$ours" "$ref"

ours=$(timed "$bin" decode "$work/ref.mp3")
ref=$(timed ffmpeg -nostdin -v error -i "$work/ref.mp3" -f null -)
ratio "MP3 decode (ffmpeg -f null)" "$ours" "$ref"
