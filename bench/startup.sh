#!/usr/bin/env bash
# bench/startup.sh BUILD [RUNS]: whole processes side by side with Debian's hyperfine, median
# of RUNS (default 40) each: `cellview --version` and `cellpack --version` against a C++
# program that links only the standard library and prints one line (goal <= 3x), and
# `cellview --list --json` of a 16 MiB file of 3,276 cells against the same of the demo
# (goal <= 1.5x, resident <= 12 MB).
set -euo pipefail
build=${1:?usage: startup.sh BUILD [RUNS]}
runs=${2:-40}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cellview-startup-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# 3,276 cells of 320 x 63: 16.5 MB, the largest such file whose last cell starts within 24 bits.
"$build/bench/make_bench_cells" "$scratch/full.001" 3276 320 63

# median COMMAND...: the median of RUNS runs in milliseconds, from hyperfine's CSV.
median() {
  hyperfine -N -w 5 -r "$runs" --export-csv "$scratch/times.csv" "$*" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$scratch/times.csv"
}
compare() {  # compare NAME GOAL MEASURED BASELINE
  awk -v n="$1" -v g="$2" -v m="$3" -v b="$4" 'BEGIN {
    r = m / b
    printf "%s: %.2f ms against %.2f ms = %.2fx (goal <= %gx: %s)\n", n, m, b, r, g,
           r <= g ? "met" : "MISSED" }'
}
floor=$(median "$build/bench/startup_floor")
compare "cellview --version" 3 "$(median "$build/cellview" --version)" "$floor"
compare "cellpack --version" 3 "$(median "$build/programs/cellpack/cellpack" --version)" "$floor"
compare "cellview --list --json, 16 MiB vs the demo" 1.5 \
  "$(median "$build/cellview" --list --json "$scratch/full.001")" \
  "$(median "$build/cellview" --list --json "$build/demo/cells.001")"
resident=$(/usr/bin/time -f %M "$build/cellview" --list --json "$scratch/full.001" 2>&1 >/dev/null)
awk -v k="$resident" 'BEGIN { printf "resident of that listing: %.1f MB (goal <= 12 MB: %s)\n",
                              k / 1000, k <= 12000 ? "met" : "MISSED" }'
