#!/usr/bin/env bash
# Installs what is missing, builds, starts the station simulator (Modbus TCP on
# 127.0.0.1:1502 and Modbus RTU on a pseudo-terminal linked at /tmp/ttyTarvolin) and starts
# Tarvolin against it. The simulator stops when the window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build

sim_tcp=127.0.0.1:1502
sim_pty=/tmp/ttyTarvolin

# A first start gets settings that select TCP/IP to the simulator: press "Open".
ini=build/app/tarvolin.ini
if [ ! -e "$ini" ]; then
    printf '[Config]\nInterface=%s\nBaud=19200\nParity=0\nIP=%s\nMODBUS-IP=1\nMode=Master\nKLP4=1\n' \
        "$sim_pty" "$sim_tcp" >"$ini"
fi

build/sim/tarvolin-sim --tcp "$sim_tcp" --pty-link "$sim_pty" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
build/app/tarvolin
