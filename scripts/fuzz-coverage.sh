#!/usr/bin/env bash
# Which product functions each fuzz target reaches. Builds the targets of fuzz/ once more with
# clang's source-based coverage (-fprofile-instr-generate -fcoverage-mapping), runs each from
# its seeds in fuzz/corpus/<target>/ for the given time, and reads the profile with
# llvm-profdata-14 and llvm-cov-14 (Debian's llvm-14): for every product file the target is
# linked with (fuzz/ and system headers left out), its line coverage and the functions reached
# in it. Not part of the test run; fuzz/FIGURES.md keeps the figures of the last report.
#
# Usage: scripts/fuzz-coverage.sh [seconds-per-target] [target...]   (default: 20 s, every target)
# TARVOLIN_COVERAGE_BUILD names the build directory (default: build-cov), TARVOLIN_JOBS the
# build's parallel jobs (default: every core). The report of each target is also left in
# <build>/report/<target>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true

scripts/deps.sh fuzz
for program in llvm-profdata-14 llvm-cov-14 c++filt; do
    command -v "$program" >/dev/null || { echo "fuzz-coverage.sh: $program is missing" >&2; exit 2; }
done
build=${TARVOLIN_COVERAGE_BUILD:-build-cov}
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTARVOLIN_FUZZ_COVERAGE=ON \
    >/dev/null
cmake --build "$build" -j"${TARVOLIN_JOBS:-$(nproc)}"

targets=("$@")
if ((${#targets[@]} == 0)); then mapfile -t targets <"$build/targets.txt"; fi

repo=$PWD
out=$build/report
mkdir -p "$out"
for t in "${targets[@]}"; do
    work=$build/corpus-work/$t
    rm -rf "$work" "$out/$t".*
    mkdir -p "$work"
    # The fuzzer's own run writes the profile when it ends: every input it tried counts.
    LLVM_PROFILE_FILE="$PWD/$out/$t.%p.profraw" "$build/$t" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" "fuzz/corpus/$t" \
        >"$out/$t.log" 2>&1 || { echo "--- $t failed, log $out/$t.log" >&2; exit 1; }
    llvm-profdata-14 merge -sparse "$out/$t".*.profraw -o "$out/$t.profdata"
    rm -f "$out/$t".*.profraw
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log" | tail -1)

    # lcov records: SF file, FNDA calls,name, LF/LH lines found and hit. One line per file:
    # "file<TAB>hit<TAB>found<TAB>mangled names reached, space-separated".
    llvm-cov-14 export -format=lcov -instr-profile="$out/$t.profdata" "$build/$t" |
        awk -v repo="$repo/" '
            /^SF:/ { file = substr($0, 4); keep = index(file, repo) == 1 &&
                     substr(file, length(repo) + 1) !~ /^(fuzz|build)/; reached = "" }
            /^FNDA:/ { split(substr($0, 6), f, ","); if (f[1] > 0) reached = reached " " f[2] }
            /^LF:/ { found = substr($0, 4) }
            /^LH:/ { hit = substr($0, 4) }
            /^end_of_record/ { if (keep) printf "%s\t%s\t%s\t%s\n",
                               substr(file, length(repo) + 1), hit, found, reached }
        ' | sort >"$out/$t.files"

    {
        echo "== $t: ${seconds} s, ${execs:-?} executions"
        while IFS=$'\t' read -r file hit found reached; do
            percent=$(awk -v h="$hit" -v f="$found" 'BEGIN { printf "%.1f", f ? 100 * h / f : 0 }')
            printf '%-36s lines %5s%% (%s/%s)\n' "$file" "$percent" "$hit" "$found"
            # Names without their parameter lists, a lambda by the function it is in.
            for name in $reached; do echo "$name"; done | c++filt -p |
                sed -E 's/\(.*\)::\$_[0-9]+::operator\(\)$/::(lambda)/' | sort -u | sed 's/^/    /'
        done <"$out/$t.files"
    } | tee "$out/$t.txt"
done
