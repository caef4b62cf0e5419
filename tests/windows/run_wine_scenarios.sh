#!/usr/bin/env bash
# Runs the Windows build under Wine against zentrav-sim: one throwaway prefix, the
# simulated device on a pseudo-terminal that the prefix knows as COM5 and as COM12, and
# one run of zentrav-wintest (all scenarios) through ZentravComm.dll. Afterwards the
# simulated device's flash must hold what the host programmed and erased.
#
# The Windows tool's history store and time zones are compared with the Linux tool's
# output for the same records, cpp-httplib's server under Wine is asked from Linux, and
# ZentravRounds.dll's course maps are compared with the Linux library's.
#
# Usage: run_wine_scenarios.sh WIN_BUILD_DIR SIM REFERENCE RUNS_DIR [win64|win32 [ZENTRAV
#                              [MAPJSON]]]
#   WIN_BUILD_DIR  the Windows build (ZentravComm.dll, zentrav-wintest.exe, zentrav.exe)
#   SIM            the native zentrav-sim
#   REFERENCE      the native zentrav-windows-reference (records and Linux conversions)
#   RUNS_DIR       where each run gets its folder; kept when the run fails
#   win64|win32    the build's flavour (win64 by default)
#   ZENTRAV        the native zentrav, for the comparisons (left out without it)
#   MAPJSON        the native zentrav-windows-mapjson, for the course maps (likewise)
# Exit 77 (skipped) when Wine (32-bit Wine for win32) or the cross compiler is not installed.
set -u

win_build=$1
sim=$2
reference=$3
runs_dir=$4
flavour=${5:-win64}
linux_zentrav=${6:-}
linux_mapjson=${7:-}
# shellcheck source=wine_run.sh
. "$(dirname "$0")/wine_run.sh"

skip_unless_wine_runs "$flavour"
for file in "$win_build/ZentravComm.dll" "$win_build/zentrav-wintest.exe" \
            "$win_build/zentrav.exe" "$sim" "$reference"; do
    if [ ! -e "$file" ]; then
        echo "FAILED: $file is missing"
        exit 1
    fi
done

port=5
high_port=12
missing_port=7
# The flash range whose content is checked after the run (zentrav-wintest programs three
# child files in it and erases the sector of the last one).
flash_base=0x08001000
flash_size=0x6000
# Paced like a real link: replies then begin after the receive wait has been armed, which
# is where Wine's serial waits end early (ERROR_OPERATION_ABORTED) and the library has to
# re-arm. An unpaced simulator answers before the wait starts and hides that.
baud=115200
info="M22 V2.07 WINE HOST TEST"
identity="M22MA,ZW0000042,WINETEST"

mkdir -p "$runs_dir"
run=$(mktemp -d "$runs_dir/run-$flavour.XXXXXX") || exit 1
use_wine_prefix "$run"
export TZ=UTC
export LC_ALL=C

sim_pid=
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    stop_wineserver
}
trap cleanup EXIT

# A Windows path for a file of this machine (Wine's Z: drive is /).
windows_path() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    echo "Z:${path//\//\\}"
}

# Everything the wineserver and its helpers print goes to a log, not to the test output.
wine_log=$run/wine.log
step_started=$(date +%s)
step() {
    local now
    now=$(date +%s)
    echo "-- $* (+$((now - step_started)) s)"
}

step "creating the Wine prefix"
timeout 180 wineboot -i >>"$wine_log" 2>&1 || fail "wineboot -i (see $wine_log)"

step "starting zentrav-sim"
"$reference" records "$run/records.bin" || fail "cannot write the record file"
"$reference" convert 0 "$run/records.bin" "$run/linux.csv" || fail "Linux CSV conversion"
"$reference" convert 1 "$run/records.bin" "$run/linux.kml" || fail "Linux KML conversion"
"$sim" --baud "$baud" --records "$run/records.bin" --info "$info" --identity "$identity" \
    --dump-memory "$flash_base" "$flash_size" "$run/flash-after.bin" --exit-with-parent \
    >"$run/sim.out" 2>"$run/sim.err" &
sim_pid=$!
pty=
for _ in $(seq 100); do
    pty=$(head -n 1 "$run/sim.out" 2>/dev/null)
    [ -n "$pty" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$pty" ] && [ -c "$pty" ] || fail "zentrav-sim did not report its terminal: $(cat "$run/sim.err")"

# Wine's mount manager makes each entry of HKLM\Software\Wine\Ports a COM port at start:
# the symbolic link dosdevices/comN, the DOS device name and the SERIALCOMM entry, so that
# the port is also listed. A link made by hand would open but not be listed.
step "linking $pty as COM$port and COM$high_port"
for number in "$port" "$high_port"; do
    timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$number" /d "$pty" /f \
        >>"$wine_log" 2>&1 || fail "cannot register COM$number (see $wine_log)"
done
timeout 30 wineserver -k >>"$wine_log" 2>&1
timeout 30 wineserver -w >>"$wine_log" 2>&1
timeout 60 wineserver -p >>"$wine_log" 2>&1
timeout 60 wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' >"$run/serialcomm.txt" 2>>"$wine_log"
for number in "$port" "$high_port"; do
    link=$WINEPREFIX/dosdevices/com$number
    for _ in $(seq 100); do
        [ "$(readlink "$link")" = "$pty" ] && break
        sleep 0.1
    done
    [ "$(readlink "$link")" = "$pty" ] || fail "$link does not lead to $pty"
done
if [ -e "$WINEPREFIX/dosdevices/com$missing_port" ]; then
    fail "COM$missing_port exists on this machine; the missing-port scenario needs it absent"
fi

step "running zentrav-wintest"
work_windows=$(windows_path "$run")
timeout 300 wine "$win_build/zentrav-wintest.exe" \
    --port "$port" --high-port "$high_port" --missing-port "$missing_port" \
    --work "$work_windows" --records "$work_windows\\records.bin" \
    --csv-reference "$work_windows\\linux.csv" --kml-reference "$work_windows\\linux.kml" \
    --info "$info" --identity "$identity" --flash-base "$flash_base" --flash-size "$flash_size" \
    >"$run/wintest.out" 2>>"$wine_log"
host_status=$?
tr -d '\r' <"$run/wintest.out"
status=0
if [ "$host_status" -ne 0 ]; then
    echo "zentrav-wintest exited with $host_status"
    status=1
fi

# The command-line tool, built for Windows, against the same device.
step "running zentrav.exe"
timeout 60 wine "$win_build/zentrav.exe" info --port "$port" >"$run/zentrav-info.out" \
    2>"$run/zentrav-info.err"
cli_status=$?
tr -d '\r' <"$run/zentrav-info.out"
if [ "$cli_status" -ne 0 ] || ! grep -q "$info" "$run/zentrav-info.out"; then
    echo "zentrav.exe info --port $port: exit $cli_status, $(tr -d '\r' <"$run/zentrav-info.err")"
    status=1
fi

# The history store: the device's records imported by zentrav.exe and by the Linux tool
# give the same rounds and statistics, times in a named zone; the Linux tool reads the
# store that zentrav.exe wrote; a sync through the COM port keeps the device's rounds, and a
# second one finds nothing new.
if [ -z "$linux_zentrav" ]; then
    echo "(no native zentrav given: the history store is not compared)"
elif ! has_feature "$win_build" store; then
    echo "(built without SQLite, .ci/windows-sources was not run: no history store to compare)"
else
    step "zentrav.exe import, rounds --json, stats --json, sync"
    zone=UTC
    has_feature "$win_build" zones && zone=Europe/Berlin
    without_store() { tr -d '\r' | grep -v '^  "store": '; }
    store_windows="$work_windows\\win.db"
    wine_ok=1
    timeout 120 wine "$win_build/zentrav.exe" import "$work_windows\\records.bin" \
        --store "$store_windows" >"$run/win-import.out" 2>>"$wine_log" || wine_ok=0
    "$linux_zentrav" import "$run/records.bin" --store "$run/linux.db" >"$run/linux-import.out" ||
        wine_ok=0
    for query in rounds stats; do
        timeout 120 wine "$win_build/zentrav.exe" "$query" --json --tz "$zone" \
            --store "$store_windows" 2>>"$wine_log" | without_store >"$run/win-$query.json" || wine_ok=0
        "$linux_zentrav" "$query" --json --tz "$zone" --store "$run/linux.db" | without_store \
            >"$run/linux-$query.json" || wine_ok=0
        "$linux_zentrav" "$query" --json --tz "$zone" --store "$run/win.db" | without_store \
            >"$run/linux-reads-win-$query.json" || wine_ok=0
        if ! cmp -s "$run/win-$query.json" "$run/linux-$query.json"; then
            echo "zentrav.exe $query --json differs from the Linux tool's:"
            diff "$run/win-$query.json" "$run/linux-$query.json" | head -n 20
            status=1
        elif ! cmp -s "$run/linux-reads-win-$query.json" "$run/linux-$query.json"; then
            echo "the Linux tool reads another $query from the store zentrav.exe wrote"
            status=1
        fi
    done
    # A sync through the mapped COM port, then one with nothing new.
    for pass in first second; do
        timeout 120 wine "$win_build/zentrav.exe" sync --port "$port" \
            --store "$work_windows\\sync.db" 2>>"$wine_log" | tr -d '\r' >"$run/sync-$pass.out" ||
            wine_ok=0
    done
    if ! grep -q "^7 new rounds, 0 already kept" "$run/sync-first.out" ||
       ! grep -q "^0 new rounds, 7 already kept" "$run/sync-second.out"; then
        echo "zentrav.exe sync: $(cat "$run/sync-first.out"); then: $(cat "$run/sync-second.out")"
        status=1
    fi
    integrity=$(sqlite3 "$run/win.db" "PRAGMA integrity_check" 2>&1)
    integrity+=$(sqlite3 "$run/sync.db" "PRAGMA integrity_check" 2>&1)
    if [ "$wine_ok" -ne 1 ] || [ "$integrity" != okok ]; then
        echo "the store commands failed (integrity check: $integrity)"
        status=1
    else
        echo "store: $(tr -d '\r' <"$run/win-import.out"); rounds and stats in $zone as on Linux"
        echo "sync: $(cat "$run/sync-first.out"); again: $(cat "$run/sync-second.out")"
    fi
fi

# cpp-httplib's server under Wine, answering a client on this machine's loopback.
if has_feature "$win_build" http && [ -e "$win_build/zentrav-httptest.exe" ]; then
    step "zentrav-httptest.exe: cpp-httplib over Winsock"
    timeout 120 wine "$win_build/zentrav-httptest.exe" >"$run/http.out" 2>>"$wine_log" &
    http_pid=$!
    http_port=
    for _ in $(seq 300); do
        http_port=$(tr -d '\r' <"$run/http.out" | sed -n 's/^port \([0-9]*\)$/\1/p')
        [ -n "$http_port" ] && break
        kill -0 "$http_pid" 2>/dev/null || break
        sleep 0.1
    done
    answer=
    if [ -n "$http_port" ]; then
        answer=$(python3 - "$http_port" <<'PYTHON'
import sys, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
print(urllib.request.urlopen(base + "/ping", timeout=30).read().decode())
urllib.request.urlopen(base + "/quit", timeout=30).read()
PYTHON
)
    fi
    wait "$http_pid"
    http_status=$?
    if [ "$answer" != pong ] || [ "$http_status" -ne 0 ]; then
        echo "zentrav-httptest.exe: port '${http_port}', answer '$answer', exit $http_status"
        status=1
    else
        echo "http: GET /ping answered on 127.0.0.1:$http_port"
    fi
fi

# Course maps through ZentravRounds.dll: the simulator's map as XML, and as PBF with zlib
# and with LZ4 blobs (osmium-tool), read as the Linux library reads them; a map cut short
# refused with the same reason.
if [ -z "$linux_mapjson" ]; then
    echo "(no native zentrav-windows-mapjson given: course maps are not compared)"
elif ! has_feature "$win_build" maps; then
    echo "(built without libosmium's parts, .ci/windows-sources was not run: no course maps)"
else
    step "zentrav-mapjson.exe: course maps as on Linux"
    maps=(course.osm)
    "$sim" --write-course-map "$run/course.osm" >>"$run/sim.err" 2>&1 ||
        echo "zentrav-sim --write-course-map failed" >&2
    head -c 50000 "$run/course.osm" >"$run/cut.osm"
    maps+=(cut.osm)
    if command -v osmium >/dev/null 2>&1; then
        osmium cat "$run/course.osm" -o "$run/course.pbf" -O 2>>"$run/sim.err" &&
            maps+=(course.pbf)
        osmium cat "$run/course.osm" -o "$run/lz4.pbf" -f pbf,pbf_compression=lz4 -O \
            2>>"$run/sim.err" && maps+=(lz4.pbf)
    else
        echo "(osmium-tool is not installed: no PBF maps)"
    fi
    for map in "${maps[@]}"; do
        timeout 120 wine "$win_build/zentrav-mapjson.exe" "$work_windows\\$map" 2>>"$wine_log" |
            tr -d '\r' >"$run/win-$map.json"
        win_code=${PIPESTATUS[0]}
        "$linux_mapjson" "$run/$map" >"$run/linux-$map.json" 2>/dev/null
        linux_code=$?
        expected=0
        [ "$map" = cut.osm ] && expected=1
        if [ "$win_code" -ne "$expected" ] || [ "$linux_code" -ne "$expected" ]; then
            echo "$map: exit $win_code under Wine, $linux_code on Linux (expected $expected)"
            status=1
        elif ! cmp -s "$run/win-$map.json" "$run/linux-$map.json"; then
            echo "$map: ZentravRounds.dll reads another map than the Linux library:"
            diff "$run/win-$map.json" "$run/linux-$map.json" | head -n 20
            status=1
        else
            echo "map $map: $(wc -c <"$run/win-$map.json") bytes of JSON as on Linux"
        fi
    done
fi

# The simulator writes the flash range when it ends.
step "checking the device's flash"
kill -TERM "$sim_pid" 2>/dev/null
for _ in $(seq 100); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
wait "$sim_pid" 2>/dev/null
sim_pid=
if [ ! -s "$run/expected-flash.bin" ]; then
    echo "zentrav-wintest wrote no expected-flash.bin"
    status=1
elif ! cmp "$run/flash-after.bin" "$run/expected-flash.bin"; then
    echo "the device's flash from $flash_base differs from what the host programmed and erased"
    status=1
else
    echo "flash $flash_base +$flash_size as programmed and erased"
fi

step "done"
if [ "$status" -ne 0 ]; then
    fail "see above; the simulator's messages are in $run/sim.err"
fi
cleanup
trap - EXIT
rm -rf "$run"
exit 0
