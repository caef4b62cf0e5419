#!/usr/bin/env bash
# The main job of zentrav, end to end, without a device: against the simulated device it
# shows the device information, downloads the recorded rounds (with the progress bar),
# converts them to CSV and KML and prints the scorecard of each round.
#
#   tools/demo.sh BUILD_DIR        (make demo runs it after building)
#
# Output goes to BUILD_DIR/demo, or to $ZENTRAV_DEMO_DIR when set; the folder is created
# and the files of an earlier run are replaced.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: tools/demo.sh BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
zentrav="$build/tools/zentrav/zentrav"
sim="$build/tools/zentrav-sim/zentrav-sim"
for program in "$zentrav" "$sim"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build first (make build)" >&2
        exit 1
    fi
done
out=${ZENTRAV_DEMO_DIR:-$build/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/rounds.bin" "$out/rounds.csv" "$out/rounds.kml" "$out/summary.txt"
export ZENTRAV_SIM="$sim"

step() { printf '\n== %s\n' "$1"; }

step "Device information (zentrav info --port sim)"
"$zentrav" info --port sim

step "Download of the recorded rounds, converted to CSV and KML"
"$zentrav" download --port sim "$out/rounds.bin" --csv "$out/rounds.csv" --kml "$out/rounds.kml"

step "Summary: the scorecard of each round (zentrav summary)"
"$zentrav" summary "$out/rounds.bin" | tee "$out/summary.txt"

step "Files"
for file in rounds.bin rounds.csv rounds.kml summary.txt; do
    printf '  %-12s %8d bytes  %s\n' "$file" "$(wc -c <"$out/$file")" "$out/$file"
done
