#!/bin/sh
# Builds every fuzzer of fuzz/ with clang and runs each on its seed corpus.
#   fuzz/run.sh [seconds-per-fuzzer] [build-folder]
# Defaults: 60 s, <repository>/build-fuzz. Exits 0 when no fuzzer found anything, 77 when
# clang++ is not installed (nothing was run), anything else on a build failure or a
# finding; the input that failed is left in <build-folder>/artifacts/.
set -eu

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build-fuzz}
cxx=${ZENTRAV_FUZZ_CXX:-clang++}
cc=${ZENTRAV_FUZZ_CC:-clang}

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz: $cxx not found; the fuzzers need clang with libFuzzer. Skipped."
    exit 77
fi

# The convert fuzzer's local times: a zone with daylight saving time, on any machine alike.
TZ=${TZ:-PST8PDT,M3.2.0,M11.1.0}
export TZ

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$build" -j "$jobs"

mkdir -p "$build/artifacts"
status=0
found=0
passed=0
failed=0
for source in "$here"/*_fuzz.cpp; do
    [ -e "$source" ] || continue
    fuzzer=$(basename "$source" .cpp)
    name=${fuzzer%_fuzz}
    found=1
    # New inputs go to a work folder; the seeds in the repository are only read.
    work="$build/corpus/$name"
    mkdir -p "$work"
    seeds="$here/corpus/$name"
    [ -d "$seeds" ] || seeds=
    echo "fuzz: $fuzzer for $seconds s"
    if ! "$build/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" "$work" ${seeds:+"$seeds"} \
        >"$build/$fuzzer.log" 2>&1; then
        echo "fuzz: $fuzzer FAILED; log $build/$fuzzer.log, input in $build/artifacts/"
        tail -n 60 "$build/$fuzzer.log"
        status=1
        failed=$((failed + 1))
    else
        grep -E '^stat::number_of_executed_units|^Done' "$build/$fuzzer.log" || true
        passed=$((passed + 1))
    fi
done
if [ "$found" -eq 0 ]; then
    echo "fuzz: no fuzzers in $here"
fi
echo "fuzz: $passed passed, $failed failed"
exit $status
