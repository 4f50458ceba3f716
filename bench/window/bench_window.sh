#!/usr/bin/env bash
# The window frontend beside a bare SDL2 window, on a private Xvfb with no window manager:
#   (a) start to first picture, median of 10 runs each, viewer and bare run in turn;
#   (b) peak resident memory (VmHWM) with the first picture on show, median of the same runs;
#   (c) key to picture: 20 Right presses sent through XTest, median;
#   (d) idle CPU over 10 s with a picture on show.
# Every figure comes from bench/window/window_probe; see the top of window_probe.cpp for how
# it times frames. Usage: bench/window/bench_window.sh [BUILD_DIR]   (default: build-sdl)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build-sdl}" && pwd)"
viewer="$build/cellview"
bare="$build/bench/window/bare_window"
probe="$build/bench/window/window_probe"
for program in "$viewer" "$bare" "$probe"; do
  [[ -x "$program" ]] || { echo "bench_window: $program is not built" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "bench_window: Xvfb is not installed" >&2; exit 1; }

work="$(mktemp -d)"
xvfb=""
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it listens; it takes clients
# a moment later. -noreset: no reset, refusing clients, each time the last one leaves.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 200); do
  [[ -s "$work/display" ]] && DISPLAY=":$(head -1 "$work/display")" xprop -root >/dev/null 2>&1 &&
    break
  sleep 0.025
done
export DISPLAY=":$(head -1 "$work/display")"

mkdir "$work/one" "$work/many"
"$probe" cells 1 "$work/one"
"$probe" cells 41 "$work/many"

value() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A first run of each warms the page cache; it is not counted.
(cd "$work/one" && "$probe" run --settle 100 -- "$viewer" >/dev/null)
"$probe" run --settle 100 -- "$bare" >/dev/null

for run in $(seq 10); do
  (cd "$work/one" && "$probe" run -- "$viewer") > "$work/viewer-$run"
  (cd "$work/one" && "$probe" run -- "$bare") > "$work/bare-$run"
done
for who in viewer bare; do
  for run in $(seq 10); do value first_frame_ms "$work/$who-$run"; done | median > "$work/$who-start"
  for run in $(seq 10); do value vmhwm_kb "$work/$who-$run"; done | median > "$work/$who-memory"
done

(cd "$work/one" && "$probe" run --idle 10 -- "$viewer") > "$work/viewer-idle"
(cd "$work/one" && "$probe" run --idle 10 -- "$bare") > "$work/bare-idle"
(cd "$work/many" && "$probe" run --keys 20 --pixel-keys 20 -- "$viewer") > "$work/viewer-keys"

viewerStart=$(cat "$work/viewer-start") bareStart=$(cat "$work/bare-start")
viewerMemory=$(cat "$work/viewer-memory") bareMemory=$(cat "$work/bare-memory")
printf '%-44s %12s %12s %8s   %s\n' "" cellview bare ratio goal
printf '%-44s %12.1f %12.1f %8s   %s\n' "(a) start to first picture, ms (median of 10)" \
  "$viewerStart" "$bareStart" "$(ratio "$viewerStart" "$bareStart")" "<= 1.5x bare"
printf '%-44s %12d %12d %8s   %s\n' "(b) peak resident memory, KiB (median of 10)" \
  "$viewerMemory" "$bareMemory" "$(ratio "$viewerMemory" "$bareMemory")" "<= 1.5x bare"
printf '%-44s %12.3f %12s %8s   %s\n' "(c) key to picture, ms (median of 20)" \
  "$(value key_to_frame_ms_median "$work/viewer-keys")" - - "< 2 ms"
printf '%-44s %12.3f %12s %8s\n' "    of which X server to viewer's key event" \
  "$(value key_to_event_ms_median "$work/viewer-keys")" - -
printf '%-44s %12.3f %12s %8s\n' "    of which key event to picture on screen" \
  "$(value event_to_frame_ms_median "$work/viewer-keys")" - -
printf '%-44s %12.3f %12s %8s\n' "    checked from outside: key to pixel read" \
  "$(value key_to_pixel_ms_median "$work/viewer-keys")" - -
printf '%-44s %12.2f %12.2f %8s   %s\n' "(d) idle CPU over 10 s, % of a core" \
  "$(value idle_cpu_percent "$work/viewer-idle")" "$(value idle_cpu_percent "$work/bare-idle")" \
  - "< 1%"
printf '%-44s %12.3f %12.3f %8s\n' "    the same from the scheduler's clock" \
  "$(value idle_cpu_percent_schedstat "$work/viewer-idle")" \
  "$(value idle_cpu_percent_schedstat "$work/bare-idle")" -
