#!/usr/bin/env bash
# bench/list_vs_view.sh BUILD [RUNS]: whole-process times on a file of 3,276 cells of 80 x 50:
# `cellview --list --json FILE` against the headless viewer showing the first cell and
# ending (`--headless --keys Esc FILE`). Prints the median of RUNS (default 50) of each,
# alternated, and their ratio (goal <= 2x).
set -euo pipefail
build=${1:?usage: list_vs_view.sh BUILD [RUNS]}
runs=${2:-50}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cellview-list-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/bench/make_bench_cells" "$scratch/cells.001" 3276 80 50

# time_once COMMAND...: nanoseconds for one run, its output thrown away.
time_once() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

list=() view=()
for _ in $(seq "$runs"); do
  list+=("$(time_once "$build/cellview" --list --json "$scratch/cells.001")")
  view+=("$(time_once "$build/cellview" --headless --keys Esc "$scratch/cells.001")")
done
list_median=$(printf '%s\n' "${list[@]}" | median)
view_median=$(printf '%s\n' "${view[@]}" | median)
awk -v l="$list_median" -v v="$view_median" 'BEGIN {
  printf "cellview --list --json: %.2f ms (median of '"$runs"')\n", l / 1e6
  printf "cellview --headless --keys Esc: %.2f ms\n", v / 1e6
  r = l / v
  printf "ratio %.2fx (goal <= 2x: %s)\n", r, r <= 2 ? "met" : "MISSED"
}'
