#!/usr/bin/env bash
# The Debian package, built, checked, installed, used and removed again on this machine, as
# root (CI runs as root; otherwise through sudo):
#   1. scripts/package.sh builds build-package/tarvolin_<version>_<arch>.deb;
#   2. lintian on it (any error, E:, fails) and desktop-file-validate on its desktop entry;
#   3. apt-get install ./tarvolin_<version>_<arch>.deb;
#   4. /usr/bin/tarvolin --version, /usr/bin/tarvolin-sim --help, /usr/bin/tarvolin-cli --version
#      and --help, the manual pages (tarvolin-cli-read(1) among them) found by man, and the
#      command line's bash completion in place and loading;
#   5. one poll: the installed simulator on a free loopback TCP port with --trace, and the
#      installed program on Qt's offscreen platform with its settings (TCP/IP to the
#      simulator) in a fresh $XDG_CONFIG_HOME/tarvolin/tarvolin.ini. The tests' Qt plugin
#      tarvolin_drive (tests/package; not in the package) presses "Open" in the window as a
#      user would; the simulator's trace must then show a Read Input Registers request
#      (function code 4) arriving and its answer. The plugin then closes the window, and the
#      program must end normally having written its settings back to that file;
#   6. one read of the installed command line against the same simulator: the station's serial
#      number (register 0) as a JSON line with status "ok";
#   7. apt-get purge: no file of the package may be left.
# The package is removed again however the check ends.
#
# Usage: scripts/package-check.sh [build-dir]
#   build-dir: a built tree with the tests, for the plugin (default build)
#   TARVOLIN_DEB: a package scripts/package.sh has built already, checked instead of building one
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
plugins=$PWD/$build/tests/package/plugins
if [ ! -e "$plugins/generic/libtarvolin_drive.so" ]; then
    echo "package-check.sh: no $plugins/generic/libtarvolin_drive.so: build $build first" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

work=$(mktemp -d)
chmod 755 "$work" # apt's download user reads the package from here
installed=0
is_installed() { dpkg-query -W -f='${Status}' tarvolin 2>/dev/null | grep -q ' installed$'; }
known_to_dpkg() { dpkg-query -W tarvolin >/dev/null 2>&1; }
sim_pid=
app_pid=
cleanup() {
    local rc=$?
    for pid in $app_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $app_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
    if ((installed)) && known_to_dpkg; then
        echo "-- removing the package after a failure"
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y tarvolin >/dev/null || true
    fi
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
fail() {
    echo "package-check.sh: $*" >&2
    exit 1
}

if [ -n "${TARVOLIN_DEB:-}" ]; then
    deb=$TARVOLIN_DEB
    [ -f "$deb" ] || fail "no package $deb"
else
    echo "-- building the package (scripts/package.sh)"
    scripts/package.sh >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "no package"; }
    deb=$(tail -n 1 "$work/package.log")
fi
echo "$deb"

echo "-- lintian"
lintian --fail-on error --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    fail "lintian reports errors (E:) above"
echo "lintian: no errors"

dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/tarvolin.desktop"
echo "desktop-file-validate: the desktop entry is valid"

if is_installed; then
    echo "note: tarvolin $(dpkg-query -W -f='${Version}' tarvolin) was installed;" \
        "the check replaces and removes it"
fi
echo "-- apt-get install ./$(basename "$deb")"
cp "$deb" "$work/"
local_deb=$work/$(basename "$deb")
installed=1
apt_install() {
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --reinstall "$local_deb" \
        >"$work/apt.log" 2>&1
}
if ! apt_install; then
    # Package lists that are missing or old cannot give the dependencies: fetch them once.
    $SUDO apt-get update >/dev/null
    apt_install || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
fi
is_installed || fail "tarvolin is not installed after apt-get install"
dpkg-query -W -f='${Package} ${Version} ${Status}\n' tarvolin

echo "-- the installed programs"
version=$(/usr/bin/tarvolin --version)
echo "$version"
[[ $version =~ ^tarvolin\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected --version: $version"
[ "$(/usr/bin/tarvolin-sim --version)" = "tarvolin-sim ${version#tarvolin }" ] ||
    fail "tarvolin-sim --version does not give the same version"
/usr/bin/tarvolin-sim --help >"$work/sim-help"
head -n 1 "$work/sim-help"
grep -q -- '--trace' "$work/sim-help" || fail "tarvolin-sim --help lists no --trace"
/usr/bin/tarvolin --help | head -n 1
[ "$(/usr/bin/tarvolin-cli --version)" = "tarvolin-cli ${version#tarvolin }" ] ||
    fail "tarvolin-cli --version does not give the same version"
/usr/bin/tarvolin-cli --help >"$work/cli-help"
head -n 1 "$work/cli-help"
grep -q -- '--stations' "$work/cli-help" || fail "tarvolin-cli --help lists no --stations"
man -w tarvolin tarvolin-sim tarvolin-cli tarvolin-cli-read >/dev/null ||
    fail "the manual pages are not found by man"
completion=/usr/share/bash-completion/completions/tarvolin-cli
[ -f "$completion" ] || fail "no bash completion at $completion"
# Loading it registers the completion; it needs bash-completion's helpers only when it runs.
bash -c "source $completion && complete -p tarvolin-cli" >/dev/null ||
    fail "the bash completion does not load"
echo "manual pages and bash completion in place"

echo "-- one poll of the installed program against the installed simulator"
wait_for() { # file, extended pattern, seconds: prints the first matching line once it is there
    local end=$((SECONDS + $3))
    while ((SECONDS < end)); do
        if grep -q -E "$2" "$1"; then grep -m1 -E "$2" "$1" | cut -c 1-120; return 0; fi
        sleep 0.1
    done
    return 1
}
/usr/bin/tarvolin-sim --tcp 127.0.0.1:0 --trace >"$work/sim.out" 2>&1 &
sim_pid=$!
address=$(wait_for "$work/sim.out" '^Modbus TCP on ' 10 | awk '{print $4}') ||
    { cat "$work/sim.out" >&2; fail "the simulator did not start"; }
echo "simulator: Modbus TCP on $address"

config=$work/config
mkdir -p "$config/tarvolin"
ini=$config/tarvolin/tarvolin.ini
# No "Mode" key: the program writes it at close, which shows that it wrote this file.
printf '[Config]\nInterface=COM1\nBaud=19200\nParity=0\nIP=%s\nMODBUS-IP=1\nKLP4=1\n' \
    "$address" >"$ini"
mkdir -m 700 "$work/runtime"
env HOME="$work/home" XDG_CONFIG_HOME="$config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
    QT_QPA_GENERIC_PLUGINS="tarvolin_drive:$work/close-request" \
    /usr/bin/tarvolin >"$work/app.out" 2>&1 &
app_pid=$!

# The MBAP header (transaction, protocol 0, length 6), unit 1, function code 4.
request='^tcp#[0-9]+ < [0-9a-f]{2} [0-9a-f]{2} 00 00 00 06 01 04 '
answer='^tcp#[0-9]+ > [0-9a-f]{2} [0-9a-f]{2} 00 00 [0-9a-f]{2} [0-9a-f]{2} 01 04 '
if ! wait_for "$work/sim.out" "$request" 20 || ! wait_for "$work/sim.out" "$answer" 5; then
    echo "--- simulator:" >&2; cat "$work/sim.out" >&2
    echo "--- program:" >&2; cat "$work/app.out" >&2
    fail "no Read Input Registers poll from the installed program reached the simulator"
fi
touch "$work/close-request"
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
app_status=0
wait "$app_pid" || app_status=$?
app_pid=
cat "$work/app.out"
((app_status == 0)) || fail "the program ended with status $app_status"
grep -q '^Mode=Master$' "$ini" || { cat "$ini" >&2; fail "the settings were not written back to $ini"; }
grep -q "^IP=$address\$" "$ini" || { cat "$ini" >&2; fail "the written settings lost the address"; }
echo "settings written back to \$XDG_CONFIG_HOME/tarvolin/tarvolin.ini"
[ ! -e /usr/bin/tarvolin.ini ] || fail "the program wrote /usr/bin/tarvolin.ini"

# After the window's poll, so that its check above saw the window's requests, not these.
echo "-- one read of the installed command line against the installed simulator"
if ! /usr/bin/tarvolin-cli read 0 --tcp "$address" --format json >"$work/cli.out" 2>"$work/cli.err"; then
    cat "$work/cli.out" "$work/cli.err" >&2
    fail "tarvolin-cli read ended with an error"
fi
cat "$work/cli.out"
[ "$(wc -l <"$work/cli.out")" -eq 1 ] &&
    grep -q -E '^\{"map":"Data 1","unit":1,"address":0,.*"type":"serial",.*"status":"ok"' \
        "$work/cli.out" || fail "tarvolin-cli read 0 did not give the serial number with status ok"
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=

echo "-- apt-get purge tarvolin"
dpkg-query -L tarvolin | sort -r >"$work/files"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y tarvolin >/dev/null
installed=0
! known_to_dpkg || fail "tarvolin is still known to dpkg after the purge"
left=()
while read -r path; do
    # Folders that other packages share (/usr/bin, /usr/share/…) stay, rightly.
    if [ -e "$path" ] && [ ! -d "$path" ]; then left+=("$path"); fi
done <"$work/files"
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
[ ! -e /usr/share/doc/tarvolin ] || fail "left after purge: /usr/share/doc/tarvolin"
echo "package check passed: built, lintian clean, installed, one poll, settings written," \
    "one read of the command line, removed"
