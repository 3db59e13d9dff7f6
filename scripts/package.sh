#!/usr/bin/env bash
# Installs what is missing and builds the Debian package with CPack:
#   build-package/tarvolin_<version>_<arch>.deb
# The tree is configured for the prefix /usr with Debian's build flags (dpkg-buildflags:
# hardening, fortify), without the tests; the binaries are stripped into the package, whose
# library dependencies dpkg-shlibdeps computes. Install it with
#   apt-get install ./build-package/tarvolin_*.deb
# Prints the package's path as its last line.
#
# Usage: scripts/package.sh [build-dir] [--with-tests]      (default build-package)
#   --with-tests: the same tree builds the test suites too, with warnings as errors, so that
#   the tests run against the very binaries the package holds (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package

dir=${1:-build-package}
tests=(-DTARVOLIN_BUILD_TESTS=OFF)
if [ "${2:-}" = --with-tests ]; then tests=(-DTARVOLIN_BUILD_TESTS=ON -DTARVOLIN_WERROR=ON); fi
# Debian's flags; CMake reads CXXFLAGS and LDFLAGS, the preprocessor's go along with CXXFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

# A fresh configuration each time: the flags above are read only when a tree is first made.
rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles" "$dir"/tarvolin_*.deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    "${tests[@]}" -DTARVOLIN_PACKAGE=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"
if ! (cd "$dir" && cpack -G DEB >cpack.log 2>&1); then
    cat "$dir/cpack.log" >&2
    exit 1
fi

shopt -s nullglob
debs=("$dir"/tarvolin_*.deb)
if ((${#debs[@]} != 1)); then
    echo "package.sh: expected one package in $dir, found ${#debs[@]}" >&2
    exit 1
fi
echo "${debs[0]}"
