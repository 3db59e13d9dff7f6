#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer) and runs each, one per core at a time,
# starting from its seed corpus in fuzz/corpus/<target>/, printing the executions per target. A crash, a broken
# rule, a leak or a hang stops that target with its input saved in fuzz/out/, and the script
# fails once every target has run.
#
# Usage: scripts/fuzz.sh [seconds-per-target] [target...]     (default: 30 s, every target)
# TARVOLIN_FUZZ_BUILD names the build directory (default: build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

scripts/deps.sh fuzz
build=${TARVOLIN_FUZZ_BUILD:-build-fuzz}
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then mapfile -t targets <"$build/targets.txt"; fi

out=$PWD/fuzz/out
mkdir -p "$out"

run_target() { # target: one run from the seeds alone, so that its figures can be had again
    local t=$1 work=$build/corpus-work/$1 rc=0
    rm -rf "$work"
    mkdir -p "$work"
    "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/$t-" "$work" "fuzz/corpus/$t" >"$build/$t.log" 2>&1 || rc=$?
    echo "$rc" >"$build/$t.rc"
}

# One target per core at a time: each still has a core of its own for its whole time.
running=0
for t in "${targets[@]}"; do
    if ((running >= $(nproc))); then
        wait -n
        running=$((running - 1))
    fi
    run_target "$t" &
    running=$((running + 1))
done
wait

failed=()
printf '%-16s %8s %12s %10s %8s %6s\n' target seconds executions exec/s corpus edges
for t in "${targets[@]}"; do
    log=$build/$t.log
    rc=$(cat "$build/$t.rc")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
    corp=$(grep -oE 'corp: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
    printf '%-16s %8s %12s %10s %8s %6s\n' "$t" "$seconds" "${execs:-?}" "${rate:-?}" \
        "${corp:-?}" "${cov:-?}"
    if ((rc != 0)); then
        failed+=("$t")
        echo "--- $t failed (exit $rc); input kept in $out/, log $log:"
        grep -E -A12 'ERROR|rule broken|runtime error|Test unit written' "$log" | head -40 || true
    fi
done
if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]}"
    exit 1
fi
