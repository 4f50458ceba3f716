#!/usr/bin/env bash
# System calls of an idle window viewer, as `strace -c -f` counts them over 10 s, on a
# private Xvfb with no window manager: over the demo's first picture, the same with --watch,
# and at the missing-file message's "Press any key". Goal: at most 1 a second.
#
# usage: bench/window/idle_syscalls.sh [CELLVIEW] [DEMO]
#        (defaults: build/cellview, build/demo/cells.001; strace must be able to attach)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cellview=$(realpath "${1:-$root/build/cellview}")
demo=$(realpath "${2:-$root/build/demo/cells.001}")
[[ -x $cellview && -f $demo ]] || { echo "idle_syscalls.sh: no viewer or demo file" >&2; exit 2; }
for tool in Xvfb xdotool strace timeout; do
  command -v $tool >/dev/null || { echo "idle_syscalls.sh: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb=""
viewer=""
cleanup() {
  [[ -n $viewer ]] && kill "$viewer" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:97
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# $1: what is measured; $2: a directory to run in; $3: a key to type first, or ""; the rest:
# the viewer's flags.
measure() {
  local what=$1 dir=$2 key=$3
  shift 3
  (cd "$dir" && exec "$cellview" "$@" >/dev/null 2>&1) &
  viewer=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --pid "$viewer" 2>/dev/null | head -1) && [[ -n $window ]] && break
    sleep 0.1
  done
  [[ -n $window ]] || { echo "idle_syscalls.sh: no window" >&2; exit 1; }
  sleep 1
  [[ -n $key ]] && xdotool key --window "$window" "$key"
  sleep 2  # shown, and past every pause
  timeout -s INT 10 strace -c -f -o "$work/strace.txt" -p "$viewer" 2>"$work/strace.err" || true
  grep -q 'attach:' "$work/strace.err" && { echo "idle_syscalls.sh: strace cannot attach" >&2; exit 1; }
  local calls
  calls=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
  printf '%-34s %6s system calls in 10 s\n' "$what" "${calls:-0}"
  kill "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null || true
  viewer=""
}

mkdir "$work/picture" "$work/missing"
cp "$demo" "$work/picture/cells.001"
measure "over a picture" "$work/picture" ""
measure "over a picture, --watch" "$work/picture" "" --watch
measure "at the missing-file message" "$work/missing" ""
