#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (warnings are
# errors), the Debian package (built, checked with lintian, installed, used for one poll and
# removed again: scripts/package-check.sh), the download thread's tests under
# ThreadSanitizer, a short run of every fuzz target, and the AddressSanitizer +
# UndefinedBehaviorSanitizer build of the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build (warnings are errors)"
scripts/build.sh build
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs")

# Installs the package on this machine and removes it again, also when the check fails.
echo "== Debian package: build, lintian, install, one poll, removal"
scripts/package-check.sh build

# The download thread and the window's thread are the only two that share data.
echo "== ThreadSanitizer build of the download tests"
cmake -S . -B build-tsan -G Ninja -DTARVOLIN_WERROR=ON -DTARVOLIN_TSAN=ON \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan --target download_thread_tests -j"$jobs"
echo "== download tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/download/download_thread_tests

echo "== fuzz targets, 30 s each"
scripts/fuzz.sh 30

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DTARVOLIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests under the sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
(cd build-asan && ctest --output-on-failure -j"$jobs")
