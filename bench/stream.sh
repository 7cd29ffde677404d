#!/usr/bin/env bash
# Time to first audio from a local icecast2 stream: bench_stream (connect until the first
# decoded samples reach the device) beside `ffmpeg -i URL -f null -` measured to its first
# decoded frame, both as whole processes on the same URL, median of 7 runs each.
# Usage: bench/stream.sh [build dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
bin="$(realpath "$build/bench/bench_stream")"
command -v icecast2 >/dev/null || { echo "icecast2 is not installed"; exit 1; }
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
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 --max-time 1 "$url" && break || sleep 0.1; done
sleep 2 # let icecast's burst buffer fill as a running station's has

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>&1 || echo "failed: $*" >&2; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
ours=$(for _ in $(seq 7); do ms "$bin" "$url" 1; done | median)
ref=$(for _ in $(seq 7); do ms ffmpeg -v error -i "$url" -frames:a 1 -f null -; done | median)
inner=$(TUNVIRA_AUDIO_DEVICE=null "$bin" "$url" 7 | sed -n 's/first_audio_ms=//p')
echo "time to first audio: tunvira ${ours} ms (process), ffmpeg ${ref} ms (process), ratio $(awk -v a="$ours" -v b="$ref" 'BEGIN{printf "%.2f", (b>0?a/b:0)}')"
echo "inside the process, connect to first samples at the device: ${inner} ms (median of 7)"
