#!/usr/bin/env bash
# Times tagbend and tagbend_d on a generated system (default 1,000,000 atoms,
# 3,000,000 angles) against the I/O floor: cat of the input plus dd of an
# output of the index file's size. The contenders take turns for RUNS rounds
# (default 5); prints median and best wall seconds, median CPU seconds,
# minor page faults of one more run, and MB/s (input bytes, median wall).
#   [RUNS=N] bench/tagbend/run_bench.sh [BUILD_DIR] [ATOMS] [ANGLES]
set -euo pipefail
build=${1:-build}
atoms=${2:-1000000}
angles=${3:-3000000}
runs=${RUNS:-5}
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
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

"$single" -s "$input" -n "$work/out_single.idx" >/dev/null 2>&1
"$double" -s "$input" -n "$work/out_double.idx" >/dev/null 2>&1
cmp -s "$work/out_single.idx" "$work/out_double.idx" || echo "note: the two builds wrote different index files"
out_bytes=$(stat -c %s "$work/out_single.idx")

# One timed run of a command: wall and CPU (user + system) seconds.
timed() {
  local wall user sys
  read -r wall user sys <<<"$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
  awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%s %.3f\n", w, u + s }'
}

# Minor page faults of one run ("-" without /usr/bin/time).
faults() {
  [[ -x /usr/bin/time ]] || { echo -; return; }
  /usr/bin/time -f '%R' -o "$work/time.txt" "$@" >/dev/null 2>&1
  cat "$work/time.txt"
}

# The I/O floor: cat of the input, then dd of an output of the index size.
io_floor() {
  cat "$input" >/dev/null
  dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((out_bytes + 1048575) / 1048576)) status=none
}

# The contenders take turns, so that a change in the machine's load hits
# all of them alike; medians over the rounds, and the best wall time.
declare -A samples
for ((i = 0; i < runs; i++)); do
  samples[io]+="$(timed io_floor);"
  samples[single]+="$(timed "$single" -s "$input" -n "$work/out_single.idx");"
  samples[double]+="$(timed "$double" -s "$input" -n "$work/out_double.idx");"
done
# stats NAME -> median wall, median CPU, best wall
stats() {
  tr ';' '\n' <<<"${samples[$1]}" | awk 'NF {
      w[NR] = $1; c[NR] = $2; n = NR }
    function median(a,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
      return a[int((n + 1) / 2)] }
    END { best = w[1]; for (i = 2; i <= n; i++) if (w[i] + 0 < best + 0) best = w[i]
          printf "%s %s %s\n", median(w), median(c), best }'
}
read -r t_io c_io b_io <<<"$(stats io)"
read -r t_single c_single b_single <<<"$(stats single)"
read -r t_double c_double b_double <<<"$(stats double)"
f_io=$(faults cat "$input")
if [[ $f_io != - ]]; then
  f_io=$((f_io + $(faults dd if=/dev/zero of="$work/dd.out" bs=1M count=$(((out_bytes + 1048575) / 1048576)) status=none)))
fi
f_single=$(faults "$single" -s "$input" -n "$work/out_single.idx")
f_double=$(faults "$double" -s "$input" -n "$work/out_double.idx")

mb() { awk -v n="$in_bytes" -v t="$1" 'BEGIN { printf "%.1f", n / 1e6 / t }'; }
ratio() { awk -v t="$1" -v io="$t_io" 'BEGIN { printf "%.2f", t / io }'; }
printf 'system: %d atoms, %d angles; input %.1f MB, index file %.1f MB; median of %d rounds\n' \
  "$atoms" "$angles" "$(awk -v n="$in_bytes" 'BEGIN { print n / 1e6 }')" \
  "$(awk -v n="$out_bytes" 'BEGIN { print n / 1e6 }')" "$runs"
printf 'load average at start: %s\n' "$load_start"
printf '%-20s %8s %8s %8s %8s %9s %9s\n' "run" "wall s" "best s" "cpu s" "faults" "MB/s" "x cat+dd"
row() { printf '%-20s %8.3f %8.3f %8.3f %8s %9s %9s\n' "$1" "$2" "$3" "$4" "$5" "$(mb "$2")" "$6"; }
row "cat + dd (peer)" "$t_io" "$b_io" "$c_io" "$f_io" "1.00"
row "tagbend (float)" "$t_single" "$b_single" "$c_single" "$f_single" "$(ratio "$t_single")"
row "tagbend_d (double)" "$t_double" "$b_double" "$c_double" "$f_double" "$(ratio "$t_double")"
echo "target: each build within 3.00 x cat+dd (median wall); MB/s counts input bytes"
