#!/usr/bin/env bash
# Builds the packages from a fresh build of the source tree:
#   deb  the Debian packages (libzentravcomm1, libzentravcomm-dev, zentrav-tools,
#        python3-zentravcomm) from a build for /usr, with CPack's DEB generator;
#   zip  ZentravComm-<version>-win64.zip and -win32.zip, each with its -debug.zip, from the
#        MinGW-w64 cross builds (64-bit and 32-bit).
# They land in OUT (the builds in OUT/deb-build, OUT/win64-build and OUT/win32-build).
#
#   packaging/build-packages.sh OUT [deb|zip|all] [BUILD_TYPE]     (make package: all)
# A zip is skipped, with a message, where its cross compiler is missing.
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd)
what=${2:-all}
build_type=${3:-RelWithDebInfo}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# Run from make or ctest: the builds here keep their own job count.
unset MAKEFLAGS MFLAGS MAKELEVEL

# Configures and builds DIR with the options given, runs cpack's GENERATOR in it and puts
# the packages that match PATTERN into OUT in place of the earlier ones.
pack() { # DIR GENERATOR PATTERN [configure options...]
    local dir=$1 generator=$2 pattern=$3
    shift 3
    cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    rm -rf "$dir/packages"
    (cd "$dir" && cpack -G "$generator")
    # shellcheck disable=SC2086 # PATTERN is a glob
    rm -f "$out"/$pattern
    # shellcheck disable=SC2086
    cp "$dir"/packages/$pattern "$out/"
}

build_deb() {
    pack "$out/deb-build" DEB '*.deb' -DCMAKE_INSTALL_PREFIX=/usr -DZENTRAV_DEBIAN_PACKAGES=ON \
        -DZENTRAV_BUILD_TESTS=OFF -DZENTRAV_BUILD_BENCH=OFF
}

# Each flavour's zip and its -debug.zip.
build_zip() {
    local flavour toolchain triple
    for flavour in win64 win32; do
        case $flavour in
        win64) toolchain=mingw-w64-x86_64.cmake triple=x86_64-w64-mingw32 ;;
        win32) toolchain=mingw-w64-i686.cmake triple=i686-w64-mingw32 ;;
        esac
        if ! command -v "$triple-g++" >/dev/null 2>&1; then
            echo "build-packages: $triple-g++ is not installed; no $flavour zip" \
                 "(.ci/install-deps installs it)"
            continue
        fi
        pack "$out/$flavour-build" ZIP "ZentravComm-*-$flavour*.zip" \
            --toolchain "$source_dir/cmake/$toolchain"
    done
}

case $what in
deb) build_deb ;;
zip) build_zip ;;
all) build_deb && build_zip ;;
*)
    echo "usage: $0 OUT [deb|zip|all] [BUILD_TYPE]" >&2
    exit 2
    ;;
esac
echo "build-packages: in $out:"
for package in "$out"/*.deb "$out"/*.zip; do
    [ -e "$package" ] && echo "  $(basename "$package")"
done
exit 0
