#!/bin/sh
# Configures and builds the Windows build (MinGW-w64 cross compiler) in a folder of the
# native build, for the Wine tests.
# Usage: build_windows.sh SOURCE_DIR BUILD_DIR [TYPE] [TOOLCHAIN]
#   TOOLCHAIN  a file of cmake/: mingw-w64-x86_64.cmake (the default) or mingw-w64-i686.cmake
# Exit 77 (skipped) when the cross compiler is not installed.
source_dir=$1
build_dir=$2
build_type=${3:-RelWithDebInfo}
toolchain=${4:-mingw-w64-x86_64.cmake}
compiler=$(sed -n 's/^set(ZENTRAV_MINGW_PREFIX \(.*\))$/\1/p' "$source_dir/cmake/$toolchain")-g++
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "SKIPPED: $compiler is not installed (.ci/install-deps installs it)"
    exit 77
fi
set -e
# A `make check` around ctest must not hand its job server to this build.
unset MAKEFLAGS MFLAGS MAKELEVEL
# The job count of the make that runs the check (make check JOBS=N), else every core.
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$source_dir" -B "$build_dir" --toolchain "$source_dir/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE="$build_type"
cmake --build "$build_dir" --parallel "$jobs"
