#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need (as root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libx11-dev libx11-xcb-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fontconfig libpng-dev
  fonts-roboto-unhinted fonts-dejavu-core
  libgtest-dev libbenchmark-dev
  libgl1 libglx-mesa0
  xvfb x11-apps x11-utils xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
