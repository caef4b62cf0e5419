#!/bin/sh
# The public headers compile without a single warning under clang's strictest everyday
# flags, in every language standard a host may pick.
# Usage: check_header_warnings.sh CLANG INCLUDE_DIR WORK_DIR
clang=$1
include=$2
work=$3
mkdir -p "$work" || exit 1
failed=0
for header in ZentravComm.h ZentravRounds.h; do
    printf '#include <%s>\nint main(void) { return 0; }\n' "$header" >"$work/host.c"
    cp "$work/host.c" "$work/host.cpp"
    for standard in c11 c17; do
        if ! "$clang" -x c -std=$standard -Wall -Wextra -pedantic -Werror -fsyntax-only \
            -I"$include" "$work/host.c"; then
            echo "FAILED: $header under -std=$standard"
            failed=1
        fi
    done
    for standard in c++11 c++14 c++17 c++20; do
        if ! "$clang" -x c++ -std=$standard -Wall -Wextra -pedantic -Werror -fsyntax-only \
            -I"$include" "$work/host.cpp"; then
            echo "FAILED: $header under -std=$standard"
            failed=1
        fi
    done
done
exit $failed
