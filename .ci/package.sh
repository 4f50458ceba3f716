#!/usr/bin/env bash
# CI: build the Debian package, check it with lintian, install it on this machine, run the
# installed programs from their installed paths, then remove it and check that nothing of
# it is left. Runs as root, after the build of `make test` (BUILD, default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
export DEBIAN_FRONTEND=noninteractive

step() { printf '\n== %s\n' "$*"; }

# Runs a dpkg command, waiting up to 15 minutes while another apt or dpkg holds the lock.
dpkg_waiting() {
  local tries=0 status
  while :; do
    status=0
    dpkg "$@" 2>"$work/dpkg.err" || status=$?
    cat "$work/dpkg.err" >&2
    if [ "$status" -ne 0 ] && grep -q "lock was locked\|lock-frontend" "$work/dpkg.err" && [ $((tries += 1)) -lt 180 ]; then
      sleep 5
      continue
    fi
    return "$status"
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if dpkg-query -W -f='${Status}' cellview 2>/dev/null | grep -q "install ok installed"; then
  echo "cellview is installed already; removing it first so that this run starts clean"
  dpkg_waiting -r cellview
fi

step "building the package"
cmake -S . -B "$build"
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/cellview_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/cellview_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "lintian"
# Errors fail the run; warnings and notes are shown.
lintian --fail-on error --display-info --pedantic "$deb"

step "installing $deb"
# What exists before the install stays after the removal: directories shared with others.
dpkg-deb --contents "$deb" | awk '{ sub(/^\./, "", $6); print $6 }' | sed 's|/$||' |
  grep -v '^$' >"$work/paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths" >"$work/before"
if ! dpkg_waiting -i "$deb"; then
  apt-get -o DPkg::Lock::Timeout=900 -f install -y -q
fi
dpkg -L cellview | grep "^/." | grep -vx "/\." >"$work/listed"

step "running the installed programs"
# Nothing of the build tree is needed: no library from it, the demo from its installed copy.
if ldd /usr/bin/cellview | grep -F "$PWD/"; then
  echo "the installed cellview loads a library from the build tree"
  exit 1
fi
cellview --version
cellview --list /usr/share/cellview/cells.001
# The frontends' modules load from their installed place: the terminal's for --terminal-info,
# the window's to find that there is no display.
if cellview --terminal-info | grep -F "cannot"; then
  echo "the installed cellview cannot load its terminal module"
  exit 1
fi
if ! (env -u DISPLAY -u WAYLAND_DISPLAY cellview </dev/null 2>&1 || true) | grep -qF "(no display)"; then
  echo "the installed cellview cannot load its window module"
  exit 1
fi
cellpack --version
mkdir "$work/demo"
cp /usr/share/cellview/cells.001 "$work/demo/"
(cd "$work/demo" && cellview --headless --keys Right,Esc --dump-text out.txt >out.log)
head -1 "$work/demo/out.log"
test -s "$work/demo/out.txt"
man -w cellview
if command -v cellpack >/dev/null; then man -w cellpack; fi
desktop-file-validate /usr/share/applications/cellview.desktop
# The triggers of shared-mime-info and desktop-file-utils took in the type and the entry.
grep -F 'application/x-cellview-cells:cells.[0-9][0-9][0-9]' /usr/share/mime/globs2
grep -F 'application/x-cellview-cells=cellview.desktop' /usr/share/applications/mimeinfo.cache

step "removing the package"
dpkg_waiting -r cellview
left=0
while read -r path; do
  [ -e "$path" ] || continue
  grep -qxF "$path" "$work/before" && continue
  echo "left behind: $path"
  left=1
done <"$work/listed"
[ "$left" -eq 0 ] || exit 1
echo "removed: nothing of the package is left"
