#!/usr/bin/env bash
# Makes the user guide's pictures, the window against the station simulator on an X server (Xvfb):
# docs/compare.png, a comparison; docs/screenshot.png, the front page's, the "Data 1" grid polled
# over Modbus TCP; docs/traffic.png, the Traffic tab and the status bar; and docs/workbench.png,
# the Devices window polling the simulator's measuring module.
# Usage: scripts/screenshot.sh [build-dir]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench x11
dir=${1:-build-bench}
cmake -S . -B "$dir" -G Ninja -DTARVOLIN_WERROR=ON -DTARVOLIN_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target compare_screenshot traffic_screenshot \
    workbench_screenshot >/dev/null
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$dir/bench/compare_screenshot" docs/compare.png
echo "docs/compare.png"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$dir/bench/traffic_screenshot" docs/traffic.png docs/screenshot.png
echo "docs/traffic.png docs/screenshot.png"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$dir/bench/workbench_screenshot" docs/workbench.png
echo "docs/workbench.png"
