#!/usr/bin/env bash
# Times tagbend and tagbend_d on a generated system (default 1,000,000 atoms,
# 3,000,000 angles) against the I/O floor: cat of the input plus dd of an
# output of the index file's size. Prints seconds and MB/s (input bytes).
#   bench/tagbend/run_bench.sh [BUILD_DIR] [ATOMS] [ANGLES]
set -euo pipefail
build=${1:-build}
atoms=${2:-1000000}
angles=${3:-3000000}
runs=${RUNS:-3}
work=$(mktemp -d /tmp/tagbend-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

find_exe() {
  local hit
  hit=$(find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1)
  [[ -n $hit ]] || { echo "run_bench: $1 not found under $build (build it first)" >&2; exit 1; }
  echo "$hit"
}
gen=$(find_exe tagbend_bench_gen)
single=$(find_exe tagbend)
double=$(find_exe tagbend_d)

input=$work/system.tpx
"$gen" "$input" "$atoms" "$angles"
in_bytes=$(stat -c %s "$input")
cat "$input" >/dev/null  # page cache warm for every contender

# Wall and CPU (user + system) seconds of the run with the least wall time.
best_of() {
  local best_wall="" best_cpu="" times wall user sys
  for ((i = 0; i < runs; i++)); do
    times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r wall user sys <<<"$times"
    if [[ -z $best_wall ]] || awk -v t="$wall" -v b="$best_wall" 'BEGIN { exit !(t < b) }'; then
      best_wall=$wall
      best_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    fi
  done
  echo "$best_wall $best_cpu"
}

"$single" -s "$input" -n "$work/out_single.idx" >/dev/null 2>&1
"$double" -s "$input" -n "$work/out_double.idx" >/dev/null 2>&1
cmp -s "$work/out_single.idx" "$work/out_double.idx" || echo "note: the two builds wrote different index files"
out_bytes=$(stat -c %s "$work/out_single.idx")

io_floor() {
  cat "$input" >/dev/null
  dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((out_bytes + 1048575) / 1048576)) status=none
}

read -r t_io c_io <<<"$(best_of io_floor)"
read -r t_single c_single <<<"$(best_of "$single" -s "$input" -n "$work/out_single.idx")"
read -r t_double c_double <<<"$(best_of "$double" -s "$input" -n "$work/out_double.idx")"

mb() { awk -v n="$in_bytes" -v t="$1" 'BEGIN { printf "%.1f", n / 1e6 / t }'; }
ratio() { awk -v t="$1" -v io="$t_io" 'BEGIN { printf "%.2f", t / io }'; }
printf 'system: %d atoms, %d angles; input %.1f MB, index file %.1f MB; best of %d runs\n' \
  "$atoms" "$angles" "$(awk -v n="$in_bytes" 'BEGIN { print n / 1e6 }')" \
  "$(awk -v n="$out_bytes" 'BEGIN { print n / 1e6 }')" "$runs"
printf 'load average at start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %10s %10s\n' "run" "wall s" "cpu s" "MB/s" "x cat+dd"
printf '%-22s %9.3f %9.3f %10s %10s\n' "cat + dd (peer)" "$t_io" "$c_io" "$(mb "$t_io")" "1.00"
printf '%-22s %9.3f %9.3f %10s %10s\n' "tagbend (float)" "$t_single" "$c_single" "$(mb "$t_single")" "$(ratio "$t_single")"
printf '%-22s %9.3f %9.3f %10s %10s\n' "tagbend_d (double)" "$t_double" "$c_double" "$(mb "$t_double")" "$(ratio "$t_double")"
echo "target: each build within 3.00 x cat+dd (wall); MB/s counts input bytes"
