#!/usr/bin/env bash
# .ci/ctest-rerun (what make check runs) on a small project: a test that fails once and
# then passes, one that always fails, one that passes, one that is skipped. The flaky one
# must pass the run and be named at the end; the failing one must fail it.
# Usage: run_rerun_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/project"
fail() {
    echo "FAILED: $*"
    exit 1
}

cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(rerun NONE)
enable_testing()
set(mark ${CMAKE_BINARY_DIR}/flaky-ran-once)
add_test(NAME flaky_once COMMAND sh -c "test -e '${mark}' || { touch '${mark}'; exit 1; }")
add_test(NAME always_fails COMMAND false)
add_test(NAME passes COMMAND true)
add_test(NAME skipped COMMAND sh -c "exit 77")
set_tests_properties(skipped PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(always_fails PROPERTIES LABELS broken)
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null || fail "cannot configure the project"
report=$work/build/tests-passed-on-rerun.txt

run() { # expected status, ctest options...
    local expected=$1
    shift
    rm -f "$work/build/flaky-ran-once"
    bash "$source_dir/.ci/ctest-rerun" "$work/build" "$@" >"$work/out.txt" 2>&1
    local status=$?
    if { [ "$expected" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$expected" != 0 ] && [ "$status" -eq 0 ]; }; then
        cat "$work/out.txt"
        fail "ctest-rerun $* exited with $status"
    fi
}

# 1. Everything: the failing test fails the run; the flaky one is named.
run 1 -j2
[ "$(cat "$report")" = "flaky_once" ] || fail "report holds '$(cat "$report" 2>/dev/null)'"
tail -n 4 "$work/out.txt" | grep -q "^  flaky_once$" || fail "the end of the output does not name flaky_once"
grep -q "Tests that passed only on their second run" "$work/out.txt" || fail "no closing list"

# 2. Without the failing test: the run passes, the flaky one is still named.
run 0 -LE broken
[ "$(cat "$report")" = "flaky_once" ] || fail "report holds '$(cat "$report" 2>/dev/null)'"

# 3. Nothing flaky: no list, and no report left from the run before.
touch "$work/build/flaky-ran-once"
bash "$source_dir/.ci/ctest-rerun" "$work/build" -R passes >"$work/out.txt" 2>&1 || fail "a passing run failed"
[ ! -e "$report" ] || fail "a report after a run without reruns"
! grep -q "second run" "$work/out.txt" || fail "a list after a run without reruns"

echo "ctest-rerun names the test that passed only on its second run"
rm -rf "$work"
