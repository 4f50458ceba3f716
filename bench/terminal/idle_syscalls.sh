#!/usr/bin/env bash
# System calls of an idle terminal viewer, as `strace -c -f` counts them over 10 s, inside a
# private tmux server of 80 x 25: over the demo's first picture, the same with --watch, and at
# the missing-file message's "Press any key". Goal: at most 1 a second.
#
# usage: bench/terminal/idle_syscalls.sh [CELLVIEW] [DEMO]
#        (defaults: build/cellview, build/demo/cells.001; strace must be able to attach)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cellview=$(realpath "${1:-$root/build/cellview}")
demo=$(realpath "${2:-$root/build/demo/cells.001}")
[[ -x $cellview && -f $demo ]] || { echo "idle_syscalls.sh: no viewer or demo file" >&2; exit 2; }
for tool in tmux strace timeout; do
  command -v $tool >/dev/null || { echo "idle_syscalls.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
socket=""
trap '[[ -n $socket ]] && tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
runs=0

# $1: what is measured; $2: a directory to run in; the rest: the viewer's flags.
measure() {
  local what=$1 dir=$2
  shift 2
  # A server of its own each time: the last one may still be on its way out.
  socket=cellview-idle-$$-$((runs += 1))
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" \
    "env -u DISPLAY -u WAYLAND_DISPLAY $cellview --terminal $*; sleep 60"
  sleep 2  # shown, and past every pause
  local shell viewer
  shell=$(tmux -L "$socket" display -p '#{pane_pid}')
  viewer=$(awk '{ print $1 }' "/proc/$shell/task/$shell/children")
  timeout -s INT 10 strace -c -f -o "$work/strace.txt" -p "$viewer" 2>"$work/strace.err" || true
  grep -q 'attach:' "$work/strace.err" && { echo "idle_syscalls.sh: strace cannot attach" >&2; exit 1; }
  local calls
  calls=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
  printf '%-34s %6s system calls in 10 s\n' "$what" "${calls:-0}"
  tmux -L "$socket" kill-server
  socket=""
}

mkdir "$work/picture" "$work/missing"
cp "$demo" "$work/picture/cells.001"
measure "over a picture" "$work/picture"
measure "over a picture, --watch" "$work/picture" --watch
measure "at the missing-file message" "$work/missing"
