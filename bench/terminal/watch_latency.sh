#!/usr/bin/env bash
# --watch in the terminal: the time from a save of cells.001 to the terminal's title naming
# the cell shown in its new version, which goes out with that cell's picture. Inside a private
# tmux server of 80 x 25 on the demo cells.001, at cell 2, whose size the two versions tell
# apart; 10 saves of each kind, taking turns:
#   rename    the new version written beside it and renamed onto the name (mv), as editors
#             and cellpack save; goal: within 30 ms
#   in place  the file truncated and written again (cat > cells.001); goal: within 50 ms
# The clock starts just before the command that saves. The title is read with tmux
# display-message in a loop (a few ms a read, which the figures include).
#
# usage: bench/terminal/watch_latency.sh [BUILD]    (BUILD defaults to build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
cellview=$build/cellview
cellpack=$build/programs/cellpack/cellpack
for program in "$cellview" "$cellpack" "$build/demo/cells.001"; do
  [[ -e $program ]] || { echo "watch_latency.sh: build $build first ($program)" >&2; exit 2; }
done
command -v tmux >/dev/null || { echo "watch_latency.sh: tmux is not installed" >&2; exit 2; }

work=$(mktemp -d)
socket=cellview-watch-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
cp "$build/demo/cells.001" .
# Two versions: the demo's own, and one whose cell 2 is cell 3's picture.
"$cellview" --export a cells.001 >/dev/null
cp -r a b
cp b/cell-0003.png b/cell-0002.png
"$cellpack" a.001 a >/dev/null
"$cellpack" b.001 b >/dev/null
cp a.001 cells.001

title() { tmux -L "$socket" display-message -p '#{pane_title}'; }
wait_title() {  # until the title holds $1; at most 10 s
  for _ in $(seq 2000); do
    [[ $(title) == *"$1"* ]] && return 0
  done
  echo "watch_latency.sh: the title never read \"$1\" (it reads \"$(title)\")" >&2
  exit 1
}
now_us() { echo "${EPOCHREALTIME/./}"; }

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env -u DISPLAY -u WAYLAND_DISPLAY $cellview --terminal --watch; sleep 60"
wait_title "cell 0 "
tmux -L "$socket" send-keys Right Right
wait_title "cell 2 (8 cells) · 24x24"

renamed=() in_place=()
for run in $(seq 20); do
  if ((run % 2)); then version=b size=32x16; else version=a size=24x24; fi
  sleep 0.3  # the viewer idle again, the watch's quiet time long over
  if (((run - 1) / 2 % 2 == 0)); then
    cp "$version.001" .saving
    start=$(now_us)
    mv -f .saving cells.001
    wait_title "cell 2 (8 cells) · $size"
    renamed+=($((($(now_us) - start) / 1000)))
  else
    start=$(now_us)
    cat "$version.001" >cells.001
    wait_title "cell 2 (8 cells) · $size"
    in_place+=($((($(now_us) - start) / 1000)))
  fi
done
tmux -L "$socket" send-keys Escape

median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "rename save to the cell shown again, ms: ${renamed[*]}"
echo "in-place save to the cell shown again, ms: ${in_place[*]}"
echo "median: rename $(median "${renamed[@]}") ms (goal: within 30 ms)," \
  "in place $(median "${in_place[@]}") ms (goal: within 50 ms)"
