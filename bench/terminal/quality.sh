#!/usr/bin/env bash
# The symbol renderer's quality on the demo's cells 0, 5 and 6, at 80 x 25 and 100 x 40,
# beside the blocks-only rendering it replaced and chafa's defaults: the headless dump of
# each cell is measured against its symbols drawn back to pixels (see SymbolQuality.cpp).
#
# usage: bench/terminal/quality.sh [BUILD] [IMAGE_DIR]   (BUILD defaults to build/; with
#        IMAGE_DIR the drawn-back pictures are written there as PPM)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
[[ -x $build/cellview && -x $build/bench/symbol_quality && -f $build/demo/cells.001 ]] ||
  { echo "quality.sh: build $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dumps=()
for cell in 0 5 6; do
  keys=none
  for ((i = 0; i < cell; ++i)); do keys+=,Right; done
  (cd "$work" && cp "$build/demo/cells.001" . &&
    "$build/cellview" --headless --keys "$keys" --dump "cell-$cell.png" >/dev/null)
  dumps+=("$work/cell-$cell.png")
done
images=()
[[ $# -ge 2 ]] && images=(--images "$(realpath "$2")")
"$build/bench/symbol_quality" "${images[@]}" "${dumps[@]}"
