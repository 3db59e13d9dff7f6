#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks, runs each of them three times and writes
# bench/RESULTS.md from that one run: the prose of bench/results_header.md, the machine and its
# load, the table of targets (bench/targets.awk, from the target lines the benchmarks print) and
# everything the benchmarks printed. What each benchmark measures is said at the top of its
# source and in the header.
#   - the four transactions over loopback TCP and a pseudo-terminal, Tarvolin's engine against
#     libmodbus's client (engine_bench), client and slaves on one core, then across cores;
#   - a 1 MiB firmware download to the simulator, MB_Update against a libmodbus loop;
#   - the traffic monitor: what it adds to a poll, its memory when full, a capture as pcap;
#   - the window on an X server (Xvfb): start to first frame against an empty Qt window, grid
#     build, poll steps whose values change; the start also offscreen, for reference;
#   - the window and the link's thread (link_bench): the window's event loop while it polls a
#     silent device and while it downloads, Close, quit, the hop to the link's thread;
#   - the grid model (grid_bench); Read all, snapshots and the plot (snapshot_bench);
#   - the register workbench: 500 rows of a device polled between the station's ticks
#     (devices_bench);
#   - scanning a line for the station (scan_bench); listening to a line (listen_bench);
#   - tarvolin-cli reading a fleet of 1000 simulated stations against a libmodbus flood of the
#     same requests, and its memory and descriptors as stations and jobs grow (fleet_bench);
#   - tarvolin-cli's start to its first request on the wire against mbpoll's (cold_start_bench).
# The file is written whenever the build succeeded: a benchmark that fails is named at its top,
# and the file is replaced only once it is whole.
#
# Usage: scripts/bench.sh [build-dir]      (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench

dir=${1:-build-bench}
runs=3
results=bench/RESULTS.md
# The commit the benchmarks were built from, and whether the tree differed from it.
source="commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
if ! git diff --quiet HEAD -- . ':!bench/RESULTS.md' 2>/dev/null; then
    source+=", with changes not committed"
fi
echo "== build ($dir)"
cmake -S . -B "$dir" -G Ninja -DTARVOLIN_WERROR=ON -DTARVOLIN_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" \
    --target tarvolin-sim modbus_peer engine_bench download_bench window_bench link_bench \
    grid_bench monitor_bench snapshot_bench devices_bench scan_bench listen_bench \
    tarvolin-cli fleet_bench cold_start_bench >/dev/null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
partial=$(mktemp bench/.RESULTS.md.XXXXXX)
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    rm -f "$partial"
}
trap cleanup EXIT

# The slaves and the X server run on core 0.
slave_core=0
client_core=0
other_core=1
if [ "$(nproc)" -lt 2 ]; then other_core=; fi
placements=("same core:$client_core")
if [ -n "$other_core" ]; then placements+=("cross core:$other_core"); fi
# The command line and the fleet's clients run beside the simulator, not on its core, as on
# the two-core machine the figures are quoted from.
fleet_core=${other_core:-$client_core}
fleet_stations=1000
fleet_base=127.1.0.1:1502

start() { # name, command...: starts a slave in the background, its output in $work/name
    local name=$1
    shift
    taskset -c "$slave_core" "$@" >"$work/$name" 2>&1 &
    pids+=($!)
}
wait_for() { # file, pattern: prints the first matching line once it is there
    for _ in $(seq 100); do
        if grep -q "$2" "$1"; then grep -m1 "$2" "$1"; return 0; fi
        sleep 0.05
    done
    echo "bench.sh: no '$2' in $1" >&2
    cat "$1" >&2
    return 1
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
SECONDS=0
start peer-tcp "$dir/bench/modbus_peer" tcp
start peer-pty "$dir/bench/modbus_peer" pty
# The benchmarks open the simulator's line at 115200 baud.
start sim "$dir/sim/tarvolin-sim" --tcp 127.0.0.1:0 --pty --baud 115200
# A fleet of stations on loopback addresses of their own, for tarvolin-cli's --stations runs.
start fleet "$dir/sim/tarvolin-sim" --stations "$fleet_stations" --tcp-base "$fleet_base"
fleet_pid=${pids[-1]}
# Xvfb writes its display number to the descriptor once it takes connections. Without -noreset
# it would reset itself each time its last client leaves, and every window started next would
# wait for that.
start xvfb Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb-display"
peer_tcp=$(wait_for "$work/peer-tcp" '^tcp ' | awk '{print $2}')
peer_pty=$(wait_for "$work/peer-pty" '^pty ' | awk '{print $2}')
sim_tcp=$(wait_for "$work/sim" 'Modbus TCP on' | awk '{print $4}')
sim_pty=$(wait_for "$work/sim" 'Modbus RTU on' | awk '{print $4}')
wait_for "$work/fleet" 'Modbus TCP stations' >/dev/null
for _ in $(seq 100); do [ -s "$work/xvfb-display" ] && break; sleep 0.05; done
display=
if [ -s "$work/xvfb-display" ]; then display=":$(cat "$work/xvfb-display")"; fi

bench() { # what, command...: runs one benchmark; a failure is noted and the run goes on
    local what=$1
    shift
    "$@" || {
        echo "bench.sh: $what failed (exit status $?)"
        echo "$what" >>"$work/failed"
    }
}
on_x() { # command...: runs it on the X server
    if [ -z "$display" ]; then
        echo "bench.sh: Xvfb did not start"
        cat "$work/xvfb"
        return 1
    fi
    QT_QPA_PLATFORM=xcb DISPLAY="$display" "$@"
}

sections() {
    echo "slaves and X server on core $slave_core; 'same core': client on core $client_core," \
        "'cross core': client on core ${other_core:-(none)}"
    echo
    echo "== transactions: Tarvolin's engine and libmodbus's client against the same slave"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        header=--header
        for placement in "${placements[@]}"; do
            bench "engine_bench, ${placement%:*}" taskset -c "${placement#*:}" \
                "$dir/bench/engine_bench" $header --label "${placement%:*}" --pty-ops 300 \
                --tcp "$peer_tcp" --pty "$peer_pty" --sim-tcp "$sim_tcp" --sim-pty "$sim_pty"
            header=
        done
    done

    echo
    echo "== firmware download, 1 MiB, to the simulator"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        # The pty transfer is bounded by the quiet time before every record: on one core only.
        pty_args=(--sim-pty "$sim_pty")
        header=--header
        for placement in "${placements[@]}"; do
            bench "download_bench, ${placement%:*}" taskset -c "${placement#*:}" \
                "$dir/bench/download_bench" $header --label "${placement%:*}" \
                --sim-tcp "$sim_tcp" "${pty_args[@]}"
            pty_args=()
            header=
        done
    done

    echo
    echo "== traffic monitor (monitor_bench), client on core $client_core"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench monitor_bench taskset -c "$client_core" "$dir/bench/monitor_bench" \
            --peer-tcp "$peer_tcp" --sim-pty "$sim_pty"
    done

    echo
    echo "== window: on the X server, as the program is used, on core $client_core; the start also offscreen"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench "window_bench, X11" on_x taskset -c "$client_core" "$dir/bench/window_bench" \
            --header --label "X11" --sim-tcp "$sim_tcp"
        bench "window_bench, offscreen" env QT_QPA_PLATFORM=offscreen taskset -c "$client_core" \
            "$dir/bench/window_bench" --label "offscreen" --starts-only
    done

    echo
    echo "== the window and the link's thread (link_bench): on the X server; the window's process on any core, as the program runs"
    # The silent device costs each tick several time-outs of 1 s (TCP) or 375 ms (RTU), three
    # tries each: the two silent polls run at once, in a process each, for two whole ticks.
    # Then the hop with the window's process pinned: both its threads on the slaves' core, then
    # both on the other core.
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench "link_bench, any core" on_x "$dir/bench/link_bench" --header --label "X11" \
            --placement "any core" --sim-tcp "$sim_tcp" --peer-tcp "$peer_tcp"
        for placement in "${placements[@]}"; do
            bench "link_bench, ${placement%:*}" on_x taskset -c "${placement#*:}" \
                "$dir/bench/link_bench" --label "X11" --placement "${placement%:*}" --hop-only \
                --peer-tcp "$peer_tcp"
        done
    done

    echo
    echo "== register grid model and view (grid_bench), offscreen"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench grid_bench taskset -c "$client_core" "$dir/bench/grid_bench"
    done

    echo
    echo "== Read all, snapshots and the plot (snapshot_bench): the simulator in the same process, offscreen"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench snapshot_bench "$dir/bench/snapshot_bench"
    done

    echo
    echo "== the register workbench (devices_bench): 500 rows of the measuring module polled between the station's ticks, the simulator in the same process, on the X server"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench devices_bench on_x "$dir/bench/devices_bench" --header
    done

    echo
    echo "== scanning a line (scan_bench): a silent pseudo-terminal, and the simulator in the same process"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench scan_bench taskset -c "$client_core" "$dir/bench/scan_bench"
    done

    echo
    echo "== listening to a line (listen_bench): a recorded 10-minute conversation, ours against gaps alone"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench listen_bench taskset -c "$client_core" "$dir/bench/listen_bench"
    done

    echo
    echo "== a fleet read (fleet_bench): tarvolin-cli over $fleet_stations simulated stations, --jobs 64," \
        "against a libmodbus flood; simulator on core $slave_core, clients on core $fleet_core"
    # How memory and descriptors grow with stations and jobs is measured once: it takes longer
    # than the fleet read itself, and is no target.
    mkdir -p "$work/fleet-files"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        scale=
        if [ "$run" = 1 ]; then scale=--scale; fi
        bench fleet_bench taskset -c "$fleet_core" "$dir/bench/fleet_bench" --header $scale \
            --cli "$dir/app/tarvolin-cli" --base "$fleet_base" --stations "$fleet_stations" \
            --jobs 64 --work "$work/fleet-files" --sim-pid "$fleet_pid"
    done

    echo
    echo "== cold start (cold_start_bench): tarvolin-cli read 0 against mbpoll, from the start to" \
        "the first request; listener on core $slave_core, the programs on core $fleet_core"
    for run in $(seq $runs); do
        echo "-- run $run of $runs"
        bench cold_start_bench "$dir/bench/cold_start_bench" --cli "$dir/app/tarvolin-cli" \
            --runs 30 --server-core "$slave_core" --client-core "$fleet_core"
    done
}

echo
sections 2>&1 | tee "$work/log" || echo "bench.sh itself" >>"$work/failed"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
status="complete: every benchmark ran to its end"
if [ -s "$work/failed" ]; then
    status="FAILED: $(paste -sd';' "$work/failed" | sed 's/;/; /g') (see their output below)"
fi

{
    cat bench/results_header.md
    echo
    echo "## The run"
    echo
    echo "- Started $started, took $((SECONDS / 60)) min $((SECONDS % 60)) s; $runs repetitions of every benchmark."
    echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
        "Linux $(uname -r), libmodbus $(pkg-config --modversion libmodbus)."
    echo "- Source: $source."
    echo "- Load average (1, 5 and 15 minutes) at the start $load_start, at the end $load_end."
    echo "- Run: $status."
    echo
    echo "## Targets"
    echo
    awk -v runs=$runs -f bench/targets.awk "$work/log"
    echo
    echo "## What the benchmarks printed"
    echo
    echo '```'
    cat "$work/log"
    echo '```'
} >"$partial"
chmod 644 "$partial"
mv "$partial" "$results"

echo
echo "== targets, judged on the median of $runs repetitions (written to $results with the above)"
awk -v runs=$runs -f bench/targets.awk "$work/log"
echo "load average at the start $load_start, at the end $load_end; run $status"
if [ -s "$work/failed" ]; then exit 1; fi
