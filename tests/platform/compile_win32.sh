#!/bin/sh
# Compiles the Windows platform file with the MinGW-w64 cross compiler.
# Usage: compile_win32.sh COMPILER SOURCE_DIR OUTPUT_DIR. Exit 77 (skipped) without one.
compiler=$1
source_dir=$2
output_dir=$3
if [ -z "$compiler" ] || [ "${compiler%NOTFOUND}" != "$compiler" ] || ! command -v "$compiler" >/dev/null 2>&1; then
    echo "SKIPPED: x86_64-w64-mingw32-g++ is not installed (.ci/install-deps installs it)"
    exit 77
fi
set -e
for unit in platform/platform_win32.cpp link/connectcomport.cpp; do
    object="$output_dir/$(basename "$unit" .cpp).win32.o"
    echo "$compiler -c $unit"
    "$compiler" -std=c++17 -Wall -Wextra -Werror -DZENTRAV_BUILDING_LIBRARY \
        -I "$source_dir/include" -I "$source_dir" -c "$source_dir/$unit" -o "$object"
done
