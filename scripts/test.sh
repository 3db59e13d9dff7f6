#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the build with Debian's flags (warnings
# are errors) that is also the Debian package's (checked with lintian, installed, used for one
# poll and removed again: scripts/package-check.sh), every suite with more than one thread under
# ThreadSanitizer, a short run of every fuzz target, and the AddressSanitizer +
# UndefinedBehaviorSanitizer build of the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# The whole run's wall time, installs included, is printed at its end.
started=$SECONDS
# Every group at once: one look at the package lists.
scripts/deps.sh package capture pdf sanitizers fuzz

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# One tree is both the Debian package and the tests' build: the suites run against the very
# binaries the package holds, built with Debian's flags (scripts/package.sh).
echo "== build (warnings are errors) with Debian's flags, and the package"
deb=$(scripts/package.sh build --with-tests | tail -n 1)
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs")

# Installs the package on this machine and removes it again, also when the check fails.
echo "== Debian package: lintian, install, one poll, removal"
TARVOLIN_DEB=$deb scripts/package-check.sh build

# Every suite that runs the link's thread (the window's, the link's own tests) or the download
# thread, under ThreadSanitizer. Qt and GLib are not instrumented: what they do inside is not
# followed (ignore_noninstrumented_modules), every access of the program's own code is; a race
# planted on purpose must be reported with these options, or the run fails (tests/tsan.supp).
tsan_suites=(comm/comm_tests download/download_thread_tests app/app_window_tests
             app/app_services_window_tests app/app_grid_tests app/app_download_tests
             app/app_link_window_tests app/app_committed_work_tests e2e/e2e_services_tests
             e2e/e2e_rtu_over_tcp_tests
             e2e/e2e_snapshot_tests faults/fault_injection_tests monitor/monitor_tests
             e2e/e2e_link_health_tests scan/scanner_tests e2e/e2e_fieldkit_tests
             monitor/listen_tests sim/sim_fleet_tests cli/cli_e2e_tests
             check/check_runner_tests app/app_service_report_tests app/app_device_link_tests
             e2e/e2e_workbench_tests)
# The sanitizer builds use clang: it builds them in half the time GCC takes, and its warnings
# (errors here too) come on top of GCC's in the build above.
echo "== ThreadSanitizer build of the suites with more than one thread"
cmake -S . -B build-tsan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTARVOLIN_WERROR=ON \
    -DTARVOLIN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-tsan -j"$jobs" --target "${tsan_suites[@]##*/}" tsan_planted_race
tsan_options=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1
tsan_options+=:suppressions=$PWD/tests/tsan.supp
echo "== ThreadSanitizer sees a planted race over the program's own data"
for mode in link download; do
    if TSAN_OPTIONS=$tsan_options build-tsan/tests/tsan/tsan_planted_race "$mode" \
        >build-tsan/planted-race-$mode.log 2>&1 ||
        ! grep -q "WARNING: ThreadSanitizer: data race" build-tsan/planted-race-$mode.log; then
        cat build-tsan/planted-race-$mode.log
        echo "ThreadSanitizer did not report the race planted over the $mode thread" >&2
        exit 1
    fi
    echo "-- planted race over the $mode thread: reported"
done
echo "== those suites under ThreadSanitizer"
for suite in "${tsan_suites[@]}"; do
    echo "-- $suite"
    TSAN_OPTIONS=$tsan_options "build-tsan/tests/$suite" --gtest_brief=1
done

echo "== fuzz targets, 30 s each"
scripts/fuzz.sh 30

echo "== build with AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DCMAKE_CXX_COMPILER=clang++ -DTARVOLIN_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug
echo "== tests under the sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
(cd build-asan && ctest --output-on-failure -j"$jobs")
echo "== test command: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s wall time"
