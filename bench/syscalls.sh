#!/usr/bin/env bash
# Counts the read calls that a headless run makes on cells.001 while it shows one full-screen
# cell and ends: the presence test, the index and the picture together. Goal: under 20.
#
# usage: bench/syscalls.sh [CELLVIEW]    (CELLVIEW defaults to build/cellview)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cellview=$(realpath "${1:-$root/build/cellview}")
goal=20
[[ -x $cellview ]] || { echo "syscalls.sh: no viewer at $cellview" >&2; exit 2; }
command -v strace >/dev/null || { echo "syscalls.sh: strace is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One cell of 320 x 200: the header and table, then the cell at offset 13.
{
  printf '\000'              # byte 0, not read
  printf '\377\377\377'      # terminator 0xFFFFFF
  printf '\000\000\000'      # bytes 4..6, not read
  printf '\015\000\000'      # entry 0: the cell at 13
  printf '\377\377\377'      # the terminator entry
  printf '\000\000'          # checkWord 0
  printf '\240\000'          # halfWidth 160
  printf '\310\000'          # rowCount 200
  head -c 16000 /dev/zero | tr '\000' '\033'  # 200 rows of 80 bytes
} >"$work/cells.001"

status=0
(cd "$work" && strace -f -e trace=openat,read,readv,pread64,preadv,preadv2,close \
  -o "$work/trace.log" "$cellview" --headless --keys Esc >/dev/null) || status=$?
if ((status != 0)); then
  echo "syscalls.sh: the viewer exited with status $status" >&2
  exit 1
fi

# Follow every descriptor that an open of cells.001 returned until it is closed, counting
# the reads on it; one count per open, in order.
counts=$(awk '
  / <unfinished \.\.\.>$|resumed>/ { print "syscalls.sh: interleaved calls in the trace" > "/dev/stderr"; exit 3 }
  {
    pid = $1
    call = $2; sub(/\(.*/, "", call)
    if (call == "openat") {
      if ($0 ~ /"([^"]*\/)?cells\.001"/ && $NF ~ /^[0-9]+$/) { opened[pid " " $NF] = ++opens; reads[opens] = 0 }
      next
    }
    fd = $2; sub(/^[a-z0-9]+\(/, "", fd); sub(/,.*/, "", fd); sub(/\).*/, "", fd)
    key = pid " " fd
    if (!(key in opened)) next
    if (call == "close") delete opened[key]
    else reads[opened[key]]++
  }
  END { for (i = 1; i <= opens; ++i) printf "%d ", reads[i] }' "$work/trace.log")

total=0
for count in $counts; do total=$((total + count)); done
echo "opens of cells.001: $(wc -w <<<"$counts"); reads per open: ${counts% }"
echo "read calls on cells.001: $total (goal: under $goal)"
((total < goal))
