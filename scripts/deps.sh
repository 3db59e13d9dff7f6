#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tarvolin need.
# Only what is missing is installed; nothing is installed when all is there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev qcoro-qt6-dev
    # The plot; Qt Charts' CMake package asks for Qt OpenGL's, which it does not pull in.
    qt6-charts-dev libqt6opengl6-dev
    # Check files, which people write by hand, are YAML.
    libyaml-cpp-dev
    libgtest-dev libgmock-dev
)
# Extra groups: "bench" (libmodbus as a reference peer, Xvfb as a display), "sanitizers" (clang
# and its sanitizer runtimes, for the ThreadSanitizer and AddressSanitizer builds), "fuzz" (clang
# with libFuzzer; llvm-14 for scripts/fuzz-coverage.sh), "package" (the Debian package:
# dpkg-shlibdeps, file, rsvg-convert for the icons, and lintian and desktop-file-validate for its
# checks), "capture" (tshark, which the tests of the saved pcap dissect it with), "pdf"
# (pdftoppm, with which the tests render the service report's PDF), "x11".
for extra in "$@"; do
    case "$extra" in
        bench) packages+=(libmodbus-dev util-linux xvfb mbpoll) ;;
        sanitizers) packages+=(clang libclang-rt-14-dev) ;;
        fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
        package) packages+=(dpkg-dev file librsvg2-bin lintian desktop-file-utils) ;;
        capture) packages+=(tshark) ;;
        pdf) packages+=(poppler-utils) ;;
        x11) packages+=(xvfb xauth x11-apps imagemagick) ;;
        *) echo "deps.sh: unknown group $extra" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
