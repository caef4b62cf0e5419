#!/usr/bin/env bash
# The public headers as a host built with Microsoft's compiler sees them: clang in MSVC
# mode (_MSC_VER, the MSVC ABI's sizes and alignments), 64-bit and 32-bit, C11 and C++11 to
# C++20, -fsyntax-only with warnings as errors. The record sizes the headers assert hold
# there too. No Microsoft C library is at hand: the little the headers take from it comes
# from msvc-stubs/.
# Usage: check_msvc_headers.sh INCLUDE_DIR
# Exit 77 (skipped) when clang is not installed.
set -uo pipefail
include=$1
stubs=$(cd "$(dirname "$0")" && pwd)/msvc-stubs
if ! command -v clang >/dev/null 2>&1; then
    echo "SKIPPED: clang is not installed (.ci/install-deps installs it)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <ZentravComm.h>\n#include <ZentravRounds.h>\n' >"$work/host.c"
cp "$work/host.c" "$work/host.cpp"
failed=0
for target in x86_64-pc-windows-msvc i686-pc-windows-msvc; do
    for standard in c11 c++11 c++14 c++17 c++20; do
        source=$work/host.cpp
        [ "$standard" = c11 ] && source=$work/host.c
        if ! out=$(clang --target="$target" -fsyntax-only -ffreestanding -std="$standard" \
                   -Wall -Wextra -Werror -isystem "$stubs" -I"$include" "$source" 2>&1); then
            echo "FAILED: $target -std=$standard:"
            echo "$out"
            failed=1
        elif [ -n "$out" ]; then
            echo "$target -std=$standard: $out"
        fi
    done
done
[ "$failed" -eq 0 ] || exit 1
echo "ZentravComm.h and ZentravRounds.h compile in MSVC mode (64-bit and 32-bit, C11, C++11 to C++20)"
