#!/usr/bin/env bash
# --watch in the window, the twin of bench/terminal/watch_latency.sh: the time from a save of
# the watched cells.001 to the changed frame, read as an X client reads the screen (the pixel
# at the centre of a private Xvfb with no window manager, where the window is centred). One
# full-screen cell in two colours, 10 saves of each kind, taking turns:
#   rename    written beside it and renamed onto the name, as editors and cellpack save;
#             goal: within 30 ms
#   in place  truncated and written again; goal: within 50 ms
# The saves and the clock are bench/window/window_probe's (see the top of window_probe.cpp).
#
# usage: bench/window/watch_latency.sh [BUILD]    (BUILD defaults to build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
viewer=$build/cellview
probe=$build/bench/window/window_probe
for program in "$viewer" "$probe"; do
  [[ -x $program ]] || { echo "watch_latency.sh: $program is not built" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "watch_latency.sh: Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d)
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do
  [[ -s $work/display ]] && DISPLAY=":$(head -1 "$work/display")" xprop -root >/dev/null 2>&1 &&
    break
  sleep 0.025
done
export DISPLAY=":$(head -1 "$work/display")"

"$probe" versions "$work"
cp "$work/a.001" "$work/cells.001"
cd "$work"
"$probe" run --settle 300 --saves 20 -- "$viewer" --watch cells.001 >"$work/figures"
awk '/save_to_pixel/ { print }' "$work/figures"
rename=$(awk '$1 == "rename_save_to_pixel_ms_median" { print $2 }' "$work/figures")
in_place=$(awk '$1 == "in_place_save_to_pixel_ms_median" { print $2 }' "$work/figures")
echo "median: rename $rename ms (goal: within 30 ms), in place $in_place ms (goal: within 50 ms)"
