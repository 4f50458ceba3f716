#!/usr/bin/env bash
# Fuzzes the viewer with whole cell files for a bounded time (FUZZ_SECONDS, default 120) and
# fails on any crash, leak, timeout, memory limit or mismatch with the step-by-step reference.
# New inputs go into a scratch corpus, never into the committed fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/sanitizer-host.sh

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCELLVIEW_SANITIZE=address,undefined \
  -DCELLVIEW_FUZZ=ON -DCELLVIEW_WERROR=ON -DCELLVIEW_BENCH=OFF -DCELLVIEW_SDL=OFF
cmake --build "$build" -j "$(nproc)" --target fuzz_cellfile

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cellview-fuzz-run-XXXXXX")
mkdir "$scratch/corpus"
echo "fuzzing for ${FUZZ_SECONDS:-120} s; scratch corpus and artifacts in $scratch"
status=0
# The fuzzer's own scratch directory for cells.001 goes inside ours too.
TMPDIR="$scratch" "${sanitized[@]}" "$build/fuzz/fuzz_cellfile" "$scratch/corpus" fuzz/corpus fuzz/regressions \
  -max_total_time="${FUZZ_SECONDS:-120}" -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$scratch/" -print_final_stats=1 >"$scratch/log" 2>&1 || status=$?

grep -E '^(stat::|Done )' "$scratch/log" || true
echo "corpus: $(find "$scratch/corpus" -type f | wc -l) new inputs," \
  "$(find fuzz/corpus fuzz/regressions -type f ! -name '.*' | wc -l) committed"

shopt -s nullglob
findings=("$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*)
if [ "$status" -ne 0 ] || [ ${#findings[@]} -gt 0 ]; then
  echo "fuzzing failed (status $status); the end of its log:"
  tail -n 60 "$scratch/log"
  for finding in "${findings[@]}"; do
    echo "finding: $finding ($(stat -c %s "$finding") bytes); replay it with"
    echo "  $build/fuzz/fuzz_cellfile $finding"
    echo "and keep it as fuzz/regressions/NAME once fixed. Its bytes:"
    od -A d -t x1 "$finding" | head -n 40
  done
  exit 1
fi
rm -rf "$scratch"
echo "fuzzing passed"
