#!/usr/bin/env bash
# Bytes the terminal frontend writes, measured inside a private tmux server of 80 x 25 on
# the demo cells.001: the first full frame, a Right to the next cell, a Left back, and what
# ten idle seconds add (goal: nothing), with the viewer's CPU time over those seconds.
#
# usage: bench/terminal/bytes.sh [BUILD]    (BUILD defaults to build/; COLORTERM is passed on)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
cellview=$build/cellview
[[ -x $cellview && -f $build/demo/cells.001 ]] || { echo "bytes.sh: build $build first" >&2; exit 2; }
command -v tmux >/dev/null || { echo "bytes.sh: tmux is not installed" >&2; exit 2; }

work=$(mktemp -d)
socket=cellview-bytes-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/demo/cells.001" "$work/"
trace=$work/writes.log

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
  "env CELLVIEW_TRACE_WRITES=$trace COLORTERM=${COLORTERM:-} $cellview --terminal; sleep 60"
# Waits until the trace has $1 "write" lines (each batch of output one line), at most 20 s.
writes() {
  for _ in $(seq 200); do
    [[ -f $trace && $(grep -c '^write ' "$trace") -ge $1 ]] && return 0
    sleep 0.1
  done
  echo "bytes.sh: the viewer did not write as expected" >&2
  exit 1
}
writes 2
tmux -L "$socket" send-keys Right
writes 3
tmux -L "$socket" send-keys Left
writes 4
pid=$(pgrep -f -n -- "^$cellview --terminal")
before=$(grep -c '^write ' "$trace")
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks)
sleep 10
t1=$(ticks)
after=$(grep -c '^write ' "$trace")
tmux -L "$socket" send-keys Escape

frame() { grep "^write " "$trace" | sed -n "$1p" | awk '{print $2}'; }
echo "first full frame: $(frame 2) bytes in one write (before it: $(frame 1) bytes placing the cursor and pushing the title)"
echo "Right (the next cell): $(frame 3) bytes; Left (back): $(frame 4) bytes"
echo "10 idle seconds: $((after - before)) writes; CPU $((t1 - t0)) ticks of $(getconf CLK_TCK)/s"
