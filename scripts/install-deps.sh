#!/usr/bin/env bash
# Installs the Debian packages that building and testing cellview needs, skipping those
# already present. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libcli11-dev nlohmann-json3-dev
  console-setup-linux
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xfonts-base xdotool x11-apps strace evilwm libxtst-dev
  clang-14 libclang-rt-14-dev
  emscripten
  node-acorn
  chromium
  nodejs
  npm
  lintian desktop-file-utils shared-mime-info mandoc man-db groff-base dpkg-dev file
  libchafa-dev libncurses-dev ncurses-bin
  tmux
  time
  hyperfine
  xterm fonts-noto-mono
  terser
  imagemagick python3-pil colord-data
)

missing=()
for package in "${packages[@]}"; do
  # A nodejs from outside Debian (NodeSource) bundles npm and conflicts with Debian's package.
  if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
