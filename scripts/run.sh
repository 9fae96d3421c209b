#!/usr/bin/env bash
# Installs what it needs, builds, and runs the screen saver: in a window when there is a display,
# otherwise headless, writing a picture. Extra arguments go to the program (see build/morvane --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target morvane

if [[ -n "${DISPLAY:-}" ]]; then
  echo "running build/morvane in a window on $DISPLAY (close the window or press Ctrl-C to stop)"
  exec build/morvane "$@"
else
  echo "no DISPLAY: running build/morvane headless"
  build/morvane --headless --snapshot out/morvane.png "$@"
  echo "the picture is in $PWD/out/morvane.png"
fi
