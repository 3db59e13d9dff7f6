#!/usr/bin/env bash
# Makes docs/compare.png, the README's picture of a comparison: the window against the station
# simulator on an X server (Xvfb). Usage: scripts/screenshot.sh [build-dir]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench x11
dir=${1:-build-bench}
cmake -S . -B "$dir" -G Ninja -DTARVOLIN_WERROR=ON -DTARVOLIN_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target compare_screenshot >/dev/null
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$dir/bench/compare_screenshot" docs/compare.png
echo "docs/compare.png"
