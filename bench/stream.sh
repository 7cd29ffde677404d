#!/usr/bin/env bash
# Time to first audio from a local icecast2 stream, both sides whole processes on the same URL
# with the same probe limits as Tunvira's stream (64 KiB read, 32 KiB for the format, 0.5 s of
# analysis), median of 7 runs each:
# - Tunvira (bench_stream): start, connect, probe, decode, until the null device took the first
#   decoded samples (up to one 10 ms device period later than the decoder's output) and sound,
#   not silence, went through it, then exit;
# - ffmpeg (`-frames:a 1 -f null`): start, connect, probe, decode, until its first decoded
#   frame reached the null output (its progress must show a time past 0), then exit.
# The line "inside the process" times Tunvira from the connect to the first samples taken.
# Usage: bench/stream.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
build="${1:-$(dirname "$0")/../build}"
bin="$(realpath "$build/bench/bench_stream")"
for tool in icecast2 ffmpeg curl; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed"
done
[ -x "$bin" ] || bench_fail "$bin is not built"
dir="$(mktemp -d)"
chmod 755 "$dir"; mkdir -m 777 "$dir/log"
port=$((20000 + RANDOM % 20000))
owner=""
[ "$(id -u)" = 0 ] && owner="<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
cat >"$dir/icecast.xml" <<XML
<icecast>
  <limits><clients>20</clients><sources>2</sources><burst-size>65536</burst-size></limits>
  <authentication><source-password>bench-src</source-password><admin-user>admin</admin-user><admin-password>bench-admin</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>$dir</basedir><logdir>$dir/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>$owner</security>
</icecast>
XML
chmod 644 "$dir/icecast.xml"
icecast2 -c "$dir/icecast.xml" >/dev/null 2>&1 & ice=$!
ffmpeg -v error -re -f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -c:a libmp3lame -b:a 128k \
  -content_type audio/mpeg -ice_name Bench -f mp3 "icecast://source:bench-src@127.0.0.1:$port/live.mp3" & src=$!
trap 'kill $src $ice 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
url="http://127.0.0.1:$port/live.mp3"
up=0
# A live mount never ends (and icecast ignores ranges): curl stops at its time limit, so the
# status tells whether the mount is up.
for _ in $(seq 100); do
  code=$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "$url" || true)
  [ "$code" = 200 ] && { up=1; break; } || sleep 0.1
done
[ "$up" = 1 ] || bench_fail "the local stream $url never came up"
sleep 2 # let icecast's burst buffer fill as a running station's has

work="$dir/work"; mkdir "$work"
bench_out="$work/out" bench_err="$work/err"
# Whole-process milliseconds of a command; a failed run stops the benchmark.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  bench_run "$@"
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
# ffmpeg must have decoded a frame, not only connected.
ref_ms() {
  ms ffmpeg -nostdin -v error -probesize 65536 -formatprobesize 32768 -analyzeduration 500000 -i "$url" \
    -frames:a 1 -f null -progress pipe:1 -
  grep -q '^out_time_us=[1-9]' "$bench_out" || bench_fail "ffmpeg decoded no audio from $url"
}
ours=$(for _ in $(seq 7); do ms "$bin" "$url" 1; done | bench_median)
ref=$(for _ in $(seq 7); do ref_ms; done | bench_median)
inner=$(TUNVIRA_AUDIO_DEVICE=null "$bin" "$url" 7 | sed -n 's/first_audio_ms=//p') || bench_fail "bench_stream failed"
[ -n "$inner" ] || bench_fail "bench_stream reported no first audio"
echo "time to first audio: tunvira ${ours} ms (process), ffmpeg ${ref} ms (process), ratio $(bench_ratio "$ours" "$ref")"
echo "inside the process, connect to first samples at the device: ${inner} ms (median of 7)"
