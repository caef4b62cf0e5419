#!/usr/bin/env bash
# The golfer's path with zentrav, end to end, without a device: against the simulated
# device it shows the device information, downloads the recorded rounds (with the progress
# bar) and converts them to CSV and KML; then it imports the map of the course the rounds
# are played on (OpenStreetMap, written by the simulator) and the course's ratings, syncs
# the rounds into a history store of the demo's own, shows a round shot by shot and the
# statistics, syncs a second played round, and writes the report of the last round as one
# HTML file, whose path it prints last.
#
#   tools/demo.sh BUILD_DIR        (make demo runs it after building)
#
# Output goes to BUILD_DIR/demo, or to $ZENTRAV_DEMO_DIR when set; the folder is created
# and the files of an earlier run (the store and the simulated device's state among them)
# are replaced.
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
rm -f "$out/rounds.bin" "$out/rounds.csv" "$out/rounds.kml" "$out/summary.txt" \
    "$out/course.osm" "$out/course.json" "$out/rounds.db" "$out/rounds.db-wal" \
    "$out/rounds.db-shm" "$out/report.html"
rm -rf "$out/device"
export ZENTRAV_SIM="$sim"
# The demo's own store and device; times in the course's zone (its course file names it).
store=(--store "$out/rounds.db")
device=(--port sim --sim-state "$out/device")
unset ZENTRAV_STORE ZENTRAV_TZ

step() { printf '\n== %s\n' "$1"; }

step "Device information (zentrav info --port sim)"
"$zentrav" info "${device[@]}"

step "Download of the recorded rounds, converted to CSV and KML"
"$zentrav" download "${device[@]}" "$out/rounds.bin" --csv "$out/rounds.csv" --kml "$out/rounds.kml"

step "Summary: the scorecard of each round (zentrav summary)"
"$zentrav" summary "$out/rounds.bin" | tee "$out/summary.txt"

step "The course: its OpenStreetMap map (zentrav-sim --write-course-map) and its ratings"
"$sim" --write-course-map "$out/course.osm"
"$zentrav" courses import "$out/course.osm" --course 1001 "${store[@]}"
# OpenStreetMap has no course and slope ratings: a course file gives them, and the zone.
cat >"$out/course.json" <<'COURSE'
{
  "course": 1001,
  "name": "Zentrav Sim Links",
  "timeZone": "America/Los_Angeles",
  "tees": [{"name": "white", "courseRating": 71.8, "slopeRating": 127}],
  "holes": [
    {"hole": 1, "par": 4}, {"hole": 2, "par": 4}, {"hole": 3, "par": 3},
    {"hole": 4, "par": 5}, {"hole": 5, "par": 4}, {"hole": 6, "par": 4},
    {"hole": 7, "par": 3}, {"hole": 8, "par": 4}, {"hole": 9, "par": 5},
    {"hole": 10, "par": 4}, {"hole": 11, "par": 3}, {"hole": 12, "par": 4},
    {"hole": 13, "par": 5}, {"hole": 14, "par": 4}, {"hole": 15, "par": 4},
    {"hole": 16, "par": 3}, {"hole": 17, "par": 4}, {"hole": 18, "par": 5}
  ]
}
COURSE
"$zentrav" courses import "$out/course.json" "${store[@]}"
"$zentrav" courses "${store[@]}"

step "Sync: the device's rounds into the history store (zentrav sync)"
"$zentrav" sync "${device[@]}" "${store[@]}"
"$zentrav" rounds "${store[@]}"

step "A round shot by shot: lie, distance to the pin, strokes gained (zentrav rounds show 1)"
"$zentrav" rounds show 1 "${store[@]}"

step "Statistics: scoring, putts, greens, fairways, strokes gained, handicap (zentrav stats)"
"$zentrav" stats "${store[@]}"

step "The golfer plays another round; the next sync keeps only it"
"$zentrav" sync "${device[@]}" --sim-arg=--play-rounds=1 "${store[@]}"
"$zentrav" stats "${store[@]}"

step "Report of the last round (zentrav report)"
"$zentrav" report --html "$out/report.html" "${store[@]}"

step "Files"
for file in rounds.bin rounds.csv rounds.kml summary.txt course.osm course.json rounds.db \
    report.html; do
    printf '  %-12s %8d bytes  %s\n' "$file" "$(wc -c <"$out/$file")" "$out/$file"
done
printf '\nReport: %s\n' "$out/report.html"
