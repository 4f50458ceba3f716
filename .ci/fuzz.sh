#!/usr/bin/env bash
# Fuzzes for a bounded time (FUZZ_SECONDS, default 120): three quarters of it the viewer with
# whole cell files, a quarter the cell codec with raw bytes (it runs far faster). Fails on any
# crash, leak, timeout, memory limit or mismatch with the step-by-step reference.
# Then the tools' PNG importer for FUZZ_PNG_SECONDS (default 30), with tighter memory limits:
# no PNG may make it hold much more than its largest picture needs.
# New inputs go into scratch corpora, never into the committed fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
. .ci/sanitizer-host.sh

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCELLVIEW_SANITIZE=address,undefined \
  -DCELLVIEW_FUZZ=ON -DCELLVIEW_WERROR=ON -DCELLVIEW_BENCH=OFF -DCELLVIEW_SDL=OFF
cmake --build "$build" -j "$(nproc)" --target fuzz_cellfile fuzz_codec fuzz_cellpng

total=${FUZZ_SECONDS:-120}
codec_seconds=$((total / 4))
viewer_seconds=$((total - codec_seconds))

# fuzz_target NAME SECONDS REGRESSIONS [SEEDS [RSS_MB [MALLOC_MB]]]: one libFuzzer run of
# $build/fuzz/NAME; an input that takes more memory than the limits (resident, or one
# allocation) is a finding.
fuzz_target() {
  local name=$1 seconds=$2 regressions=$3 seeds=${4:-fuzz/corpus}
  local rss=${5:-2048}
  local malloc=${6:-$rss}
  local scratch
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/cellview-fuzz-run-XXXXXX")
  mkdir "$scratch/corpus"
  echo "$name: fuzzing for $seconds s; scratch corpus and artifacts in $scratch"
  local status=0
  # The fuzzer's own scratch directory for cells.001 goes inside ours too.
  TMPDIR="$scratch" "${sanitized[@]}" "$build/fuzz/$name" "$scratch/corpus" "$seeds" "$regressions" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" \
    -artifact_prefix="$scratch/" -print_final_stats=1 >"$scratch/log" 2>&1 || status=$?

  grep -E '^(stat::|Done )' "$scratch/log" || true
  echo "corpus: $(find "$scratch/corpus" -type f | wc -l) new inputs," \
    "$(find "$seeds" "$regressions" -type f ! -name '.*' | wc -l) committed"

  shopt -s nullglob
  local findings=("$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*)
  if [ "$status" -ne 0 ] || [ ${#findings[@]} -gt 0 ]; then
    echo "$name: fuzzing failed (status $status); the end of its log:"
    tail -n 60 "$scratch/log"
    for finding in "${findings[@]}"; do
      echo "finding: $finding ($(stat -c %s "$finding") bytes); replay it with"
      echo "  $build/fuzz/$name $finding"
      echo "and keep it as $regressions/NAME once fixed. Its bytes:"
      od -A d -t x1 "$finding" | head -n 40
    done
    return 1
  fi
  rm -rf "$scratch"
  echo "$name: fuzzing passed"
}

fuzz_target fuzz_cellfile "$viewer_seconds" fuzz/regressions
fuzz_target fuzz_codec "$codec_seconds" fuzz/codec-regressions
# The PNG importer, on its own short budget beside the viewer's. Its largest allocation is an
# interlaced 8192 x 8192 picture of 16-bit RGBA read whole, 512 MiB.
fuzz_target fuzz_cellpng "${FUZZ_PNG_SECONDS:-30}" fuzz/png-regressions fuzz/png-corpus 1024 640
echo "fuzzing passed"
