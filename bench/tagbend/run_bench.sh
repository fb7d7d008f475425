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

now() { date +%s.%N; }
# Best wall time of $runs runs of the given command.
best_of() {
  local best="" t0 t1 t
  for ((i = 0; i < runs; i++)); do
    t0=$(now)
    "$@" >/dev/null 2>&1
    t1=$(now)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

"$single" -s "$input" -n "$work/out_single.idx" >/dev/null 2>&1
"$double" -s "$input" -n "$work/out_double.idx" >/dev/null 2>&1
cmp -s "$work/out_single.idx" "$work/out_double.idx" || echo "note: the two builds wrote different index files"
out_bytes=$(stat -c %s "$work/out_single.idx")

io_floor() {
  cat "$input" >/dev/null
  dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((out_bytes + 1048575) / 1048576)) status=none
}

t_io=$(best_of io_floor)
t_single=$(best_of "$single" -s "$input" -n "$work/out_single.idx")
t_double=$(best_of "$double" -s "$input" -n "$work/out_double.idx")

mb() { awk -v n="$in_bytes" -v t="$1" 'BEGIN { printf "%.1f", n / 1e6 / t }'; }
ratio() { awk -v t="$1" -v io="$t_io" 'BEGIN { printf "%.2f", t / io }'; }
printf 'system: %d atoms, %d angles; input %.1f MB, index file %.1f MB; best of %d runs\n' \
  "$atoms" "$angles" "$(awk -v n="$in_bytes" 'BEGIN { print n / 1e6 }')" "$(awk -v n="$out_bytes" 'BEGIN { print n / 1e6 }')" "$runs"
printf '%-22s %8s %10s %14s\n' "run" "seconds" "MB/s" "x cat+dd"
printf '%-22s %8.3f %10s %14s\n' "cat + dd (peer)" "$t_io" "$(mb "$t_io")" "1.00"
printf '%-22s %8.3f %10s %14s\n' "tagbend (float)" "$t_single" "$(mb "$t_single")" "$(ratio "$t_single")"
printf '%-22s %8.3f %10s %14s\n' "tagbend_d (double)" "$t_double" "$(mb "$t_double")" "$(ratio "$t_double")"
echo "target: each build within 3.00 x cat+dd"
