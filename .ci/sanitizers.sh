#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, no recovery: the whole test
#               suite except the Windows/Wine tests and the fuzz smoke test (the fuzzers
#               carry their own sanitizers, and Wine cannot load a sanitized build);
#   build-tsan  ThreadSanitizer: the tests labelled "concurrency".
# Exits non-zero when a build fails or any test fails or a sanitizer reports anything.
#
#   .ci/sanitizers.sh [asan|tsan|all]     (default all)
# Environment: JOBS (default nproc), ZENTRAV_SANITIZER_BUILD_ROOT (default the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=${1:-all}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
builds=${ZENTRAV_SANITIZER_BUILD_ROOT:-$root}

# Any report ends the process with a failure status: a finding never passes as a warning.
# Leak checks stay on; the test programs free what they allocate.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:detect_invalid_pointer_pairs=1:print_summary=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:report_error_type=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:history_size=4
export LSAN_OPTIONS=print_suppressions=0:suppressions=$root/.ci/lsan.supp

# Windows (Wine or cross-compiled) and fuzz tests, by label and by name.
exclude_labels='^(fuzz|windows|wine)$'
exclude_names='fuzz_smoke|wine|windows|win32'

configure() { # folder, options...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTRAV_BUILD_BENCH=OFF "$@" >/dev/null
}

status=0

run_asan() {
    local dir=$builds/build-asan
    echo "sanitizers: ASan+UBSan build in $dir"
    configure "$dir" -DZENTRAV_SANITIZE=ON -DZENTRAV_TSAN=OFF
    cmake --build "$dir" -j "$jobs"
    echo "sanitizers: ASan+UBSan tests"
    if ! bash "$root/.ci/ctest-rerun" "$dir" -j "$jobs" \
        -LE "$exclude_labels" -E "$exclude_names" --no-tests=error; then
        echo "sanitizers: ASan+UBSan FAILED"
        status=1
    fi
}

# ThreadSanitizer needs a narrower address layout than some kernels give with full
# address space randomisation (vm.mmap_rnd_bits above 28): there it dies at start with
# "unexpected memory mapping". Without randomisation it runs.
tsan_launcher=()
tsan_probe() {
    local dir=$1
    mkdir -p "$dir"
    printf '#include <thread>\nint main(){int v=0;std::thread t([&]{v=1;});t.join();return v-1;}\n' \
        >"$dir/tsan_probe.cpp"
    "${CXX:-c++}" -fsanitize=thread -pthread "$dir/tsan_probe.cpp" -o "$dir/tsan_probe"
    if "$dir/tsan_probe" >/dev/null 2>&1; then
        return 0
    fi
    if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R "$dir/tsan_probe" >/dev/null 2>&1; then
        echo "sanitizers: ThreadSanitizer runs only without address randomisation here (setarch -R)"
        tsan_launcher=(setarch "$(uname -m)" -R)
        return 0
    fi
    echo "sanitizers: ThreadSanitizer cannot run on this machine"
    return 1
}

run_tsan() {
    local dir=$builds/build-tsan
    echo "sanitizers: TSan build in $dir"
    if ! tsan_probe "$dir"; then
        status=1
        return
    fi
    configure "$dir" -DZENTRAV_TSAN=ON -DZENTRAV_SANITIZE=OFF
    cmake --build "$dir" -j "$jobs"
    echo "sanitizers: TSan tests (label concurrency)"
    if ! "${tsan_launcher[@]}" bash "$root/.ci/ctest-rerun" "$dir" -j "$jobs" \
        -L '^concurrency$' --no-tests=error; then
        echo "sanitizers: TSan FAILED"
        status=1
    fi
}

case $what in
asan) run_asan ;;
tsan) run_tsan ;;
all)
    run_asan
    run_tsan
    ;;
*)
    echo "usage: $0 [asan|tsan|all]" >&2
    exit 2
    ;;
esac

if [ "$status" -eq 0 ]; then
    echo "sanitizers: all clean"
fi
exit $status
