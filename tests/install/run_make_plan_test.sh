#!/usr/bin/env bash
# What make demo and make check would run (make -n) in a build folder that does not exist
# yet: the demo installs the demo's packages only, configures without tests and
# benchmarks and builds the two programs only; check installs everything and configures
# and builds the whole tree. Usage: run_make_plan_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAILED: $*"
    exit 1
}
command -v make >/dev/null 2>&1 || { echo "SKIPPED: make is not installed"; exit 77; }
# Not the job server of a make check around ctest.
plan() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u ZENTRAV_NO_INSTALL_DEPS \
        make -s -n -C "$source_dir" BUILD="$work/build" JOBS=2 CMAKE_FLAGS= "$1" 2>&1
}
has() { # plan, fixed text
    grep -qF -- "$2" <<<"$1"
}
demo=$(plan demo)
has "$demo" "bash .ci/install-deps demo" || fail "demo installs: $demo"
has "$demo" "-DZENTRAV_BUILD_TESTS=OFF -DZENTRAV_BUILD_BENCH=OFF" || fail "demo configures: $demo"
has "$demo" "cmake --build $work/build -j2 --target zentrav zentrav-sim" ||
    fail "demo builds: $demo"
! has "$demo" "install-deps check" || fail "demo installs everything: $demo"

check=$(plan check)
has "$check" "bash .ci/install-deps check" || fail "check installs: $check"
has "$check" "-DZENTRAV_BUILD_TESTS=ON -DZENTRAV_BUILD_BENCH=ON" || fail "check configures: $check"
grep -qx "cmake --build $work/build -j2" <<<"$check" || fail "check builds: $check"
has "$check" "ctest-rerun $work/build" || fail "check runs no tests: $check"
echo "make demo plans the demo only, make check everything"
rm -rf "$work"
