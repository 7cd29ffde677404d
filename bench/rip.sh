#!/usr/bin/env bash
# Ripping a generated 3-track, 15-minute disc image to MP3: Tunvira's ripper (one reader,
# encoding overlapped on every core) against cd-paranoia piped into lame, track after track,
# with the same settings (overlap-checked reads; CBR 128 kbit/s, quality 5, joint stereo).
# Prints wall and CPU time of both and their ratios (ours / reference); every output is checked
# (format and length) first.
#   bench/rip.sh [build folder] [seconds per track]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
build="${1:-$here/../build}"
seconds="${2:-300}"
bin="$build/bench/bench_rip"
[ -x "$bin" ] || bench_fail "$bin is not built"
for tool in cd-paranoia lame ffprobe bc; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bench_out="$work/out" bench_err="$work/err"

bench_run "$bin" gen "$work/disc" "$seconds"
# The image's tracks run a few sectors past whole seconds.
lengths=("$(echo "$seconds + 17 / 75" | bc -l)" "$(echo "$seconds + 41 / 75" | bc -l)" "$(echo "$seconds + 5 / 75" | bc -l)")
echo "disc: 3 tracks of about $seconds s; $(nproc) cores"

ours=$(bench_timed "$bin" rip "$work/disc/disc.cue" "$work/ours")
mkdir -p "$work/ref"
ref=$(bench_timed bash -c 'set -o pipefail; for t in 1 2 3; do
  cd-paranoia -Y -d "$1/disc.cue" -w "$t" - 2>/dev/null |
    lame --quiet -b 128 -q 5 -m j - "$2/Track0$t.mp3" || exit 1
done' rip "$work/disc" "$work/ref")
for t in 1 2 3; do
  bench_check_audio "$work/ours/Track0$t.mp3" mp3 "${lengths[$((t - 1))]}"
  bench_check_audio "$work/ref/Track0$t.mp3" mp3 "${lengths[$((t - 1))]}"
done
set -- $ours $ref
printf 'rip to MP3: wall ours %.2f s ref %.2f s ratio %s | cpu ours %.2f s ref %.2f s ratio %s\n' \
  "$2" "$4" "$(bench_ratio "$2" "$4")" "$1" "$3" "$(bench_ratio "$1" "$3")"
