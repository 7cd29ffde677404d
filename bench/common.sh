# Shared by the benchmark scripts (sourced). A benchmark whose command fails or whose output is
# wrong stops with an error and prints no figure: a ratio over a failed run would flatter.
shopt -s inherit_errexit

bench_fail() {
  echo "benchmark failed: $*" >&2
  exit 1
}

# Runs a command with its output kept in $bench_out/$bench_err; a failure stops the benchmark
# and shows what the command said.
bench_run() {
  "$@" >"$bench_out" 2>"$bench_err" || {
    local status=$?
    tail -n 20 "$bench_err" >&2
    bench_fail "exit status $status from: $*"
  }
}

# Prints "cpu wall" seconds of a command (children included); a failure stops the benchmark.
bench_timed() {
  local TIMEFORMAT='%3U %3S %3R' t
  t=$( { time bench_run "$@"; } 2>&1 ) || exit 1
  set -- $t
  [ $# -eq 3 ] || bench_fail "no timing for the command: $t"
  echo "$(echo "$1 + $2" | bc -l) $3"
}

# Checks an audio file with ffprobe: its first audio stream uses `codec` and it lasts
# `seconds` (within 1 % and half a second: encoders add a frame of padding).
bench_check_audio() {
  local file="$1" codec="$2" seconds="$3" probed got duration
  [ -s "$file" ] || bench_fail "$file was not written"
  probed=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name:format=duration \
    -of default=noprint_wrappers=1 "$file") || bench_fail "ffprobe cannot read $file"
  got=$(sed -n 's/^codec_name=//p' <<<"$probed")
  duration=$(sed -n 's/^duration=//p' <<<"$probed")
  [ "$got" = "$codec" ] || bench_fail "$file holds '$got', meant '$codec'"
  awk -v d="$duration" -v s="$seconds" 'BEGIN { e = d - s; if (e < 0) e = -e; exit !(d != "" && e <= 0.5 + s / 100) }' ||
    bench_fail "$file lasts '$duration' s, meant $seconds s"
}

# The median of numbers on stdin, one a line; no numbers at all stops the benchmark.
bench_median() {
  local values
  values=$(grep -E '^[0-9]+([.][0-9]+)?$' || true)
  [ -n "$values" ] || bench_fail "no measurements"
  sort -n <<<"$values" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# a / b with two decimals; a zero or missing figure stops the benchmark.
bench_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > 0 && b > 0) }' || bench_fail "a figure is zero or missing ($1, $2)"
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
