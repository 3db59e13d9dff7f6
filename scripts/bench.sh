#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and prints Tarvolin side by side with
# libmodbus, in one run:
#   - the four transactions over loopback TCP and a pseudo-terminal, Tarvolin's engine against
#     libmodbus's client, with libmodbus's server (and the station simulator for file records)
#     as the slave; client and slaves pinned to one core, then the client on the other core;
#   - a 1 MiB firmware download to the simulator, MB_Update against a libmodbus loop;
#   - the window on an X server (Xvfb): start to first frame and memory against an empty Qt
#     window, the 4127-row grid build and one poll step; the start also on Qt's offscreen
#     platform, for reference;
#   - the traffic monitor: what it adds to a poll's round trip (target under 5 %), per frame,
#     its memory when full, and a full capture written as pcap;
#   - Read all of the extended map against the simulator, snapshot files and the plot
#     (snapshot_bench): target, Read all over TCP under 1 s;
#   - the window and the link's thread (link_bench), on the X server: the largest gap of the
#     window's event loop while it polls a silent device (TCP and RTU, every channel on) and
#     while it downloads 1 MiB, Close in the middle of a silent transaction, quit during a
#     download, and what the hop to the link's thread costs a transaction.
# Only ratios from the same run mean anything: the machine's load moves every figure.
#
# Usage: scripts/bench.sh [build-dir]      (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench

dir=${1:-build-bench}
echo "== build ($dir)"
cmake -S . -B "$dir" -G Ninja -DTARVOLIN_WERROR=ON -DTARVOLIN_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" \
    --target tarvolin-sim modbus_peer engine_bench download_bench window_bench link_bench \
    grid_bench monitor_bench snapshot_bench >/dev/null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The slaves run on core 0.
slave_core=0
client_core=0
other_core=1
if [ "$(nproc)" -lt 2 ]; then other_core=; fi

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

start peer-tcp "$dir/bench/modbus_peer" tcp
start peer-pty "$dir/bench/modbus_peer" pty
start sim "$dir/sim/tarvolin-sim" --tcp 127.0.0.1:0 --pty
peer_tcp=$(wait_for "$work/peer-tcp" '^tcp ' | awk '{print $2}')
peer_pty=$(wait_for "$work/peer-pty" '^pty ' | awk '{print $2}')
sim_tcp=$(wait_for "$work/sim" 'Modbus TCP on' | awk '{print $4}')
sim_pty=$(wait_for "$work/sim" 'Modbus RTU on' | awk '{print $4}')

echo
echo "== machine"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
    "Linux $(uname -r), libmodbus $(pkg-config --modversion libmodbus), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "slaves on core $slave_core; 'same core': client on core $client_core, 'cross core': client on core ${other_core:-(none)}"

status=0
echo
echo "== transactions: Tarvolin's engine and libmodbus's client against the same slave"
placements=("same core:$client_core")
if [ -n "$other_core" ]; then placements+=("cross core:$other_core"); fi
header=--header
for placement in "${placements[@]}"; do
    taskset -c "${placement#*:}" "$dir/bench/engine_bench" $header --label "${placement%:*}" \
        --tcp "$peer_tcp" --pty "$peer_pty" --sim-tcp "$sim_tcp" --sim-pty "$sim_pty" || status=1
    header=
done

echo
echo "== traffic monitor (monitor_bench), client on core $client_core"
taskset -c "$client_core" "$dir/bench/monitor_bench" --peer-tcp "$peer_tcp" --sim-pty "$sim_pty" ||
    status=1

echo
echo "== firmware download, 1 MiB, to the simulator"
header=--header
for placement in "${placements[@]}"; do
    pty_args=()
    # The pty transfer is bounded by the quiet time before every record; once is enough.
    if [ -z "$header" ]; then pty_args=(); else pty_args=(--sim-pty "$sim_pty"); fi
    taskset -c "${placement#*:}" "$dir/bench/download_bench" $header --label "${placement%:*}" \
        --sim-tcp "$sim_tcp" "${pty_args[@]}" || status=1
    header=
done

echo
echo "== window: on an X server (Xvfb, on core $slave_core), as the program is used; the start also offscreen"
# Xvfb writes its display number to the descriptor once it takes connections. Without
# -noreset it would reset itself each time its last client leaves, and every window started
# next would wait for that.
start xvfb Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb-display"
for _ in $(seq 100); do [ -s "$work/xvfb-display" ] && break; sleep 0.05; done
display=
if [ -s "$work/xvfb-display" ]; then
    display=":$(cat "$work/xvfb-display")"
    QT_QPA_PLATFORM=xcb DISPLAY="$display" taskset -c "$client_core" \
        "$dir/bench/window_bench" --header --label "X11" --sim-tcp "$sim_tcp" || status=1
else
    echo "bench.sh: Xvfb did not start" >&2
    cat "$work/xvfb" >&2
    status=1
fi
QT_QPA_PLATFORM=offscreen taskset -c "$client_core" "$dir/bench/window_bench" \
    --label "offscreen" --starts-only || status=1

echo
echo "== the window and the link's thread (link_bench): on the X server; the window's process on any core, as the program runs"
# The silent device costs each tick several time-outs of 1 s (TCP) or 375 ms (RTU), three
# tries each: the two silent polls run at once, in a process each, for two whole ticks.
if [ -n "$display" ]; then
    QT_QPA_PLATFORM=xcb DISPLAY="$display" "$dir/bench/link_bench" --header --label "X11" \
        --placement "any core" --sim-tcp "$sim_tcp" --peer-tcp "$peer_tcp" || status=1
    # The hop again with the window's process pinned: both its threads on the slaves' core,
    # then both on the other core.
    for placement in "${placements[@]}"; do
        QT_QPA_PLATFORM=xcb DISPLAY="$display" taskset -c "${placement#*:}" \
            "$dir/bench/link_bench" --label "X11" --placement "${placement%:*}" --hop-only \
            --peer-tcp "$peer_tcp" || status=1
    done
fi
echo
echo "== register grid model and view (grid_bench)"
taskset -c "$client_core" "$dir/bench/grid_bench" || status=1
echo
echo "== Read all, snapshots and the plot (snapshot_bench): the simulator in the same process"
"$dir/bench/snapshot_bench" || status=1
exit $status
