#!/usr/bin/env bash
# The golfer's history with zentrav.exe under Wine, against zentrav-sim on a COM port of
# the prefix: the commands of the zip's README as they stand (through cmd, the default
# store in %LOCALAPPDATA%), syncs into a store in a folder with a non-ASCII name (a first
# one, one with nothing new, one after a round was played), the same device state synced
# by the Linux tool and the same course file imported giving the same rounds, statistics
# and courses JSON and the same report, serve answering a client on the loopback from
# Linux (the same JSON as the Linux tool's serve, idle clients holding no worker), Ctrl-C
# stopping serve, a sync and an import, and imports killed (wineserver -k, SIGKILL,
# taskkill /F) leaving a store that passes PRAGMA integrity_check, as it was, and that the
# Linux tool reads.
#
# Usage: run_wine_history.sh WIN_BUILD_DIR SIM ZENTRAV README RUNS_DIR [win64|win32]
#   WIN_BUILD_DIR  the Windows build (zentrav.exe, tzdata/)
#   SIM, ZENTRAV   the native zentrav-sim and zentrav
#   README         the zip's README for golfers (packaging/windows/README.txt)
#   RUNS_DIR       where each run gets its folder; kept when the run fails
# Exit 77 (skipped) when Wine (32-bit Wine for win32), the cross compiler or the parts built
# from Debian's source packages (store, http) are missing.
set -u

win_build=$1
sim=$2
linux_zentrav=$3
readme=$4
runs_dir=$5
flavour=${6:-win64}
# shellcheck source=wine_run.sh
. "$(dirname "$0")/wine_run.sh"
skip_unless_wine_runs "$flavour" sqlite3 python3
for feature in store http; do
    if ! has_feature "$win_build" "$feature"; then
        echo "SKIPPED: the $flavour build has no $feature (.ci/windows-sources was not run)"
        exit 77
    fi
done
for file in "$win_build/zentrav.exe" "$sim" "$linux_zentrav" "$readme"; do
    [ -e "$file" ] || { echo "FAILED: $file is missing"; exit 1; }
done

port=5
zone=UTC
has_feature "$win_build" zones && zone=Europe/Berlin
mkdir -p "$runs_dir"
run=$(mktemp -d "$runs_dir/history-$flavour.XXXXXX") || exit 1
run_name=$(basename "$run")
use_wine_prefix "$run"
# UTF-8 for Wine too: it gives programs the command line in UTF-16 from the locale's
# encoding.
export TZ=UTC LC_ALL=C.UTF-8

sim_pid=
stop_sim() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    sim_pid=
}
cleanup() {
    stop_sim
    stop_wineserver
}
trap cleanup EXIT

windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}
wine_log=$run/wine.log
status=0
problem() {
    echo "PROBLEM: $*"
    status=1
}
step() { echo "-- $*"; }

# zentrav.exe ARGS: its standard output (line ends as on Linux) in $run/out, its errors in
# $run/err; the exit status is zentrav.exe's.
win() {
    timeout 120 wine "$bin/zentrav.exe" "$@" >"$run/out.raw" 2>"$run/err.raw"
    local code=$?
    tr -d '\r' <"$run/out.raw" >"$run/out"
    tr -d '\r' <"$run/err.raw" >"$run/err"
    return $code
}
# The Unix process of a zentrav.exe whose arguments match $1 (with this run's folder): Wine
# starts a program as a process of its own, named by its Windows path (64-bit) or its Unix
# one (32-bit, WoW64), which takes a signal as its console's control event.
windows_process() {
    local pattern="^([A-Z]:|/)[^ ]*zentrav\.exe $1"
    local id
    for _ in $(seq 100); do
        id=$(pgrep -n -f "$pattern") && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# Waits for the Wine program started in the background as $1 to end; its exit status.
finished() {
    wait "$1"
}

# The device, reached through a link that stays put when the simulator is started again.
device=$run/device
link=$run/device.tty
start_sim() {
    "$sim" --state "$device" --link "$link" --exit-with-parent "$@" >"$run/sim.out" \
        2>>"$run/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -L "$link" ] && [ -c "$link" ] && [ -s "$run/sim.out" ] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "zentrav-sim did not start: $(cat "$run/sim.err")"
}

# A record file of N generated rounds at FILE, as the simulator writes it at its start
# (then it names its terminal and serves it until it is stopped).
export_records() {
    local rounds=$1 file=$2 exporter
    "$sim" --rounds "$rounds" --export-records "$file" >"$run/export.out" 2>&1 &
    exporter=$!
    for _ in $(seq 100); do
        [ -s "$file" ] && [ -s "$run/export.out" ] && break
        sleep 0.1
    done
    kill -TERM "$exporter" 2>/dev/null
    wait "$exporter" 2>/dev/null
    [ -s "$file" ] || fail "zentrav-sim wrote no $file"
}

step "creating the Wine prefix, COM$port for the simulator"
timeout 180 wineboot -i >>"$wine_log" 2>&1 || fail "wineboot -i (see $wine_log)"
start_sim --rounds 3
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "COM$port" /d "$link" /f >>"$wine_log" 2>&1 ||
    fail "cannot register COM$port"
# The prefix's browser (what winebrowser starts for an http URL that ShellExecute opens):
# a script that writes down what it was asked to open.
opened=$run/opened.txt
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$opened" >"$run/browser"
chmod +x "$run/browser"
timeout 60 wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$run/browser" /f \
    >>"$wine_log" 2>&1 || fail "cannot set the prefix's browser"
stop_wineserver
for _ in $(seq 100); do
    [ "$(readlink "$WINEPREFIX/dosdevices/com$port" 2>/dev/null)" = "$link" ] && break
    timeout 60 wineserver -p >>"$wine_log" 2>&1
    sleep 0.1
done
# The program as the zip has it: zentrav.exe with the DLL and tzdata beside it, in a folder
# of its own.
bin=$run/bin
mkdir "$bin"
for file in zentrav.exe ZentravComm.dll tzdata; do
    [ -e "$win_build/$file" ] && ln -s "$(cd "$win_build" && pwd)/$file" "$bin/$file"
done

# The README's commands as a golfer types them: through cmd, in the folder bin, with the
# default store. serve does not end by itself (it is run below); `start` opens a browser.
step "the README's commands, through cmd"
local_app=$(timeout 60 wine cmd /c echo %LOCALAPPDATA% 2>>"$wine_log" | tr -d '\r')
default_store=$(timeout 60 wine winepath -u "$local_app\\zentrav\\rounds.db" 2>>"$wine_log" | tr -d '\r')
[ -n "$default_store" ] || fail "cannot find the prefix's %LOCALAPPDATA%"
[ "$(head -n 1 "$readme")" = "Connect, sync, open the report" ] ||
    problem "the README does not start with \"Connect, sync, open the report\""
commands=0
while IFS= read -r line; do
    case $line in
    "zentrav serve"*) continue ;;
    esac
    commands=$((commands + 1))
    # As typed: cmd reads the line from a batch file, quotes and %VARIABLES% its own way.
    printf '@%s\r\n' "$line" >"$bin/line.cmd"
    (cd "$bin" && timeout 120 wine cmd /c line.cmd) >"$run/readme.out" 2>"$run/readme.err"
    code=$?
    echo "> $line: exit $code, $(tr -d '\r' <"$run/readme.out" | head -n 1)"
    [ "$code" -eq 0 ] || problem "$line: $(tr -d '\r' <"$run/readme.err" | tail -n 3)"
    case $line in
    "zentrav sync"*)
        grep -q "^3 new rounds, 0 already kept" <(tr -d '\r' <"$run/readme.out") ||
            problem "the README's sync did not keep the device's 3 rounds" ;;
    esac
done < <(sed -n 's/^       \(zentrav .*\)$/\1/p' "$readme")
[ "$commands" -ge 5 ] || problem "only $commands commands found in the README"
[ -s "$default_store" ] || problem "no store at %LOCALAPPDATA%\\zentrav\\rounds.db ($default_store)"
for file in report.html season.html backup.db; do
    [ -s "$bin/$file" ] || problem "the README's commands wrote no $file"
done
win sync --port "$port" || problem "a second sync into the default store failed: $(cat "$run/err")"
grep -q "^0 new rounds, 3 already kept" "$run/out" ||
    problem "a second sync found something new: $(cat "$run/out")"

# The stores and the folder made for the default one are the user's alone: an access list
# of their own without Everyone (WD), the built-in users (BU) or the authenticated ones
# (AU), as modes 0700 and 0600 make them on Linux.
private_check() {
    local path listing
    [ -e "$win_build/zentrav-acltest.exe" ] || return 0
    for path in "$@"; do
        listing=$(timeout 60 wine "$win_build/zentrav-acltest.exe" "$path" 2>>"$wine_log" |
                  tr -d '\r')
        echo "access list of $path: $listing"
        case $listing in
        *";WD)"* | *";BU)"* | *";AU)"* | "") problem "$path is not the user's alone" ;;
        *"S-1-5-21-"*) ;;
        *) problem "$path grants nothing to the user" ;;
        esac
    done
}
private_check "$local_app\\zentrav" "$local_app\\zentrav\\rounds.db"

# Syncs into a store in a folder whose name is not ASCII, by a path that Windows gets in
# UTF-16 only.
player="$run/Grün Spieler"
mkdir "$player"
store=$player/Runden.db
store_w=$(windows_path "$store")
step "sync, sync, a round played, sync: $store_w"
expected=("3 new rounds, 0 already kept" "0 new rounds, 3 already kept"
          "1 new round, 3 already kept")
for pass in 0 1 2; do
    if [ "$pass" -eq 2 ]; then
        stop_sim
        start_sim --play-rounds 1
    fi
    win sync --port "$port" --store "$store_w" || problem "sync $pass: $(cat "$run/err")"
    echo "sync: $(cat "$run/out")"
    grep -q "^${expected[$pass]}" "$run/out" || problem "sync $pass did not say ${expected[$pass]}"
done
private_check "$store_w"

# The same device state synced by the Linux tool, and the same course file imported: the
# same rounds, statistics and courses; the Linux tool reads the store that zentrav.exe
# wrote alike.
step "the Linux tool: the same device state, the same JSON ($zone)"
"$linux_zentrav" sync --port "$link" --store "$run/linux.db" >"$run/linux-sync.out" ||
    problem "the Linux tool's sync failed"
# The course of the device's rounds, from a file in that folder: pars, and the tee and
# green of a few holes, whose lengths the rounds, statistics and report then show.
holes=
for hole in $(seq 18); do
    par=4
    case $hole in 3 | 12) par=3 ;; 5 | 14) par=5 ;; esac
    places=
    [ "$hole" -le 3 ] &&
        places=", \"tee\": [36.56$((hole + 10)), -121.9496], \"green\": [36.57$((hole + 10)), -121.9490]"
    holes="$holes${holes:+, }{\"hole\": $hole, \"par\": $par$places}"
done
printf '{"course": 1001, "name": "Golfclub Münster-Süd", "holes": [%s]}\n' "$holes" \
    >"$player/Platz Süd.json"
win courses import "${store_w%\\*}\\Platz Süd.json" --store "$store_w" ||
    problem "courses import: $(cat "$run/err")"
echo "courses import: $(cat "$run/out")"
"$linux_zentrav" courses import "$player/Platz Süd.json" --store "$run/linux.db" >/dev/null ||
    problem "the Linux tool's courses import failed"
rm -f "$player/Platz Süd.json"
without_store() { grep -v '^  "store": '; }
for query in rounds stats courses; do
    in_zone=(--tz "$zone")
    [ "$query" = courses ] && in_zone=()
    win "$query" --json "${in_zone[@]}" --store "$store_w" || problem "$query: $(cat "$run/err")"
    without_store <"$run/out" >"$run/win-$query.json"
    "$linux_zentrav" "$query" --json "${in_zone[@]}" --store "$run/linux.db" | without_store \
        >"$run/linux-$query.json"
    "$linux_zentrav" "$query" --json "${in_zone[@]}" --store "$store" | without_store \
        >"$run/linux-reads-win-$query.json"
    if ! cmp -s "$run/win-$query.json" "$run/linux-$query.json"; then
        problem "zentrav.exe $query --json differs from the Linux tool's:"
        diff "$run/win-$query.json" "$run/linux-$query.json" | head -n 20
    elif ! cmp -s "$run/linux-reads-win-$query.json" "$run/linux-$query.json"; then
        problem "the Linux tool reads another $query from the store zentrav.exe wrote"
    else
        echo "$query --json: $(wc -c <"$run/win-$query.json") bytes as on Linux"
    fi
done
rounds_before=$(cat "$run/linux-reads-win-rounds.json")

# The report: the same bytes as the Linux tool's, written a second time over the first.
step "report --html, twice, into the same folder"
report_w="$store_w"
report_w=${report_w%\\*}\\Bericht.html
"$linux_zentrav" report --html "$run/linux-report.html" --tz "$zone" --store "$run/linux.db" ||
    problem "the Linux tool's report failed"
for pass in first second; do
    win report --html "$report_w" --tz "$zone" --store "$store_w" ||
        problem "the $pass report: $(cat "$run/err")"
    cmp -s "$player/Bericht.html" "$run/linux-report.html" ||
        problem "the $pass report differs from the Linux tool's"
done
# Beside them only SQLite's own files of the store (a reader leaves its log and index).
leftovers=$(cd "$player" && ls | grep -v -x -e 'Runden.db' -e 'Runden.db-wal' -e 'Runden.db-shm' \
    -e Bericht.html)
[ -z "$leftovers" ] || problem "files left beside the report: $leftovers"
echo "report: $(wc -c <"$player/Bericht.html") bytes as on Linux"

# Names beyond the ANSI code page: the device library gets them by their short names.
step "convert and import in a folder named with Greek and Japanese letters"
far="$run/Γκολφ 東京"
mkdir "$far"
export_records 2 "$far/Runde 1.bin"
far_w=$(windows_path "$far")
win convert "$far_w\\Runde 1.bin" --csv "$far_w\\Runde 1.csv" --tz UTC ||
    problem "convert: $(cat "$run/err")"
"$linux_zentrav" convert "$far/Runde 1.bin" --csv "$run/linux-far.csv" --tz UTC >/dev/null ||
    problem "the Linux tool's convert failed"
cmp -s "$far/Runde 1.csv" "$run/linux-far.csv" || problem "the CSV differs from the Linux tool's"
# The device library's conversions run in the C runtime's local time, which has no zone
# names on Windows: a named zone is refused, not written as the host's.
win convert "$far_w\\Runde 1.bin" --csv "$far_w\\Berlin.csv" --tz Europe/Berlin
code=$?
[ "$code" -eq 2 ] && [ ! -e "$far/Berlin.csv" ] && grep -q "is not available here" "$run/err" ||
    problem "convert --tz Europe/Berlin: exit $code, $(cat "$run/err")"
win import "$far_w\\Runde 1.bin" --store "$far_w\\Runden.db" || problem "import: $(cat "$run/err")"
echo "convert: $(wc -c <"$far/Runde 1.csv") bytes as on Linux; import: $(cat "$run/out")"

# serve, asked from Linux: pages and JSON, the JSON as the Linux tool's serve answers it
# for its own store of the same device state; idle connections hold no worker. --open
# has the prefix's browser asked for the page (ShellExecute). Ctrl-C (its console's
# control event) stops it.
step "serve --open: the browser, pages and JSON on the loopback, then Ctrl-C"
timeout 120 wine "$bin/zentrav.exe" serve --listen 127.0.0.1:0 --open --tz "$zone" \
    --store "$store_w" >"$run/serve.out" 2>"$run/serve.err" &
serve_job=$!
"$linux_zentrav" serve --listen 127.0.0.1:0 --tz "$zone" --store "$run/linux.db" \
    >"$run/linux-serve.out" 2>"$run/linux-serve.err" &
linux_serve=$!
serve_port() {
    local found
    for _ in $(seq 300); do
        found=$(tr -d '\r' <"$1" | sed -n 's|^serving http://127.0.0.1:\([0-9]*\)/.*|\1|p')
        [ -n "$found" ] && { echo "$found"; return 0; }
        sleep 0.1
    done
    return 1
}
win_port=$(serve_port "$run/serve.out") || problem "zentrav.exe serve did not start: $(cat "$run/serve.err")"
linux_port=$(serve_port "$run/linux-serve.out") || problem "the Linux tool's serve did not start"
if [ -n "$win_port" ] && [ -n "$linux_port" ]; then
    python3 - "$win_port" "$linux_port" >"$run/client.out" 2>&1 <<'PYTHON'
import json, socket, sys, urllib.error, urllib.request

win, linux = ("http://127.0.0.1:%s" % port for port in sys.argv[1:3])

def get(base, path):
    try:
        answer = urllib.request.urlopen(base + path, timeout=30)
        return answer.status, answer.headers.get("Content-Type"), answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type"), error.read()

# More idle connections than serve has workers: they must not hold the pages up.
idle = [socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30) for _ in range(40)]
failed = False
rounds = json.loads(get(win, "/api/rounds")[2])["rounds"]
first = rounds[0]["id"]
for path in ["/api/rounds", "/api/stats", "/api/rounds/%d" % first, "/api/rounds/999999"]:
    mine, theirs = get(win, path), get(linux, path)
    same = mine == theirs
    failed |= not same
    print("%s %s %s, %d bytes%s" % (path, mine[0], mine[1], len(mine[2]),
                                    "" if same else ": differs from the Linux tool's"))
for path in ["/rounds", "/stats", "/rounds/%d" % first]:
    status, kind, body = get(win, path)
    good = status == 200 and kind.startswith("text/html") and body.startswith(b"<!DOCTYPE html>")
    failed |= not good
    print("%s %s %s, %d bytes" % (path, status, kind, len(body)))
for connection in idle:
    connection.close()
print("%d rounds served" % len(rounds))
sys.exit(1 if failed else 0)
PYTHON
    client=$?
    cat "$run/client.out"
    [ "$client" -eq 0 ] || problem "serve's answers (above)"
    for _ in $(seq 100); do
        [ -s "$opened" ] && break
        sleep 0.1
    done
    [ "$(cat "$opened" 2>/dev/null)" = "http://127.0.0.1:$win_port/" ] ||
        problem "serve --open did not open http://127.0.0.1:$win_port/ in the browser: $(cat "$opened" 2>/dev/null)"
    echo "--open: the browser was asked for $(cat "$opened" 2>/dev/null)"
fi
if serve_process=$(windows_process "serve --listen.*$run_name"); then
    kill -INT "$serve_process"
else
    problem "no zentrav.exe serve process to stop"
fi
finished "$serve_job"
code=$?
kill -INT "$linux_serve" 2>/dev/null
wait "$linux_serve" 2>/dev/null
grep -q "^serve stopped" <(tr -d '\r' <"$run/serve.out") && [ "$code" -eq 0 ] ||
    problem "Ctrl-C did not stop serve cleanly: exit $code, $(tr -d '\r' <"$run/serve.err")"
echo "serve: stopped by Ctrl-C, exit $code"

# Ctrl-C in the middle of a sync: the device's records arrive slowly; nothing is kept.
step "Ctrl-C during a sync"
stop_sim
start_sim --play-rounds 2 --baud 2400
timeout 120 wine "$bin/zentrav.exe" sync --port "$port" --store "$store_w" \
    >"$run/sync-int.out" 2>"$run/sync-int.err" &
sync_job=$!
sleep 3
if sync_process=$(windows_process "sync --port.*$run_name"); then
    kill -INT "$sync_process"
fi
finished "$sync_job"
code=$?
echo "sync: exit $code, $(tr -d '\r' <"$run/sync-int.err" | tail -n 1)"
[ "$code" -eq 130 ] || problem "an interrupted sync exited with $code, not 130"
[ "$("$linux_zentrav" rounds --json --tz "$zone" --store "$store" | without_store)" = "$rounds_before" ] ||
    problem "the store changed under an interrupted sync"
stop_sim

# An import of a thousand rounds, killed at points of its run (the store open, then
# writing its log) by wineserver -k (every program of the prefix), by SIGKILL to the
# program's process and by taskkill /F (TerminateProcess), or interrupted by Ctrl-C: the
# store passes integrity_check and holds what it held before, or, where the import had
# ended first, all of it.
step "imports killed (wineserver -k, SIGKILL, taskkill /F) or interrupted (Ctrl-C) on the way"
export_records 1000 "$run/big.bin"
as_before=0
kept_before=$(grep -c '^      "id": ' <<<"$rounds_before")
# taskkill from a cmd of the prefix started beforehand, so that it does not wait for a
# program to start when the moment comes.
trigger=$run/taskkill.now
printf '@echo off\r\n:wait\r\nif not exist "%s" goto wait\r\ntaskkill /F /IM zentrav.exe\r\n' \
    "$(windows_path "$trigger")" >"$run/taskkill.cmd"
for how in kill-open kill-later kill-writing sigkill-writing taskkill interrupt; do
    cp "$store" "$run/$how.db"
    killer=
    if [ "$how" = taskkill ]; then
        timeout 120 wine cmd /c "$(windows_path "$run/taskkill.cmd")" >>"$wine_log" 2>&1 &
        killer=$!
        sleep 1
    fi
    timeout 120 wine "$bin/zentrav.exe" import "$(windows_path "$run/big.bin")" \
        --store "$(windows_path "$run/$how.db")" >"$run/$how.out" 2>"$run/$how.err" &
    job=$!
    for _ in $(seq 3000); do
        [ -e "$run/$how.db-wal" ] || { sleep 0.005; continue; }
        case $how in
        *-writing) [ "$(stat -c %s "$run/$how.db-wal")" -gt 1000000 ] && break ;;
        *) break ;;
        esac
        sleep 0.002
    done
    case $how in
    kill-later) sleep 0.1 ;;
    interrupt) sleep 0.05 ;;
    esac
    wal=$(stat -c %s "$run/$how.db-wal" 2>/dev/null || echo none)
    case $how in
    interrupt)
        process=$(windows_process "import .*$run_name.*$how") && kill -INT "$process" ;;
    sigkill-*)
        process=$(windows_process "import .*$run_name.*$how") && kill -KILL "$process" ;;
    taskkill)
        : >"$trigger"
        wait "$killer" ;;
    *)
        timeout 30 wineserver -k >>"$wine_log" 2>&1 ;;
    esac
    finished "$job"
    code=$?
    integrity=$(sqlite3 "$run/$how.db" "PRAGMA integrity_check" 2>&1)
    after=$("$linux_zentrav" rounds --json --tz "$zone" --store "$run/$how.db" | without_store)
    # An import that ended says how many of its rounds were new (some of the thousand are
    # the store's already: the simulator's rounds of the same seed).
    added=$(tr -d '\r' <"$run/$how.out" | sed -n 's/.*: \([0-9]*\) new rounds\{0,1\}, [0-9]* already kept.*/\1/p')
    if [ -n "$added" ]; then
        outcome="the import had ended"
        count=$("$linux_zentrav" rounds --json --store "$run/$how.db" | grep -c '^      "id": ')
        [ "$count" -eq $((kept_before + added)) ] ||
            problem "$how: the import ended with $added new rounds, yet the store holds $count"
    elif [ "$after" = "$rounds_before" ]; then
        outcome="the store as before"
        as_before=$((as_before + 1))
    else
        outcome="the store changed"
        problem "$how: the store holds neither what it held before nor the whole import"
    fi
    [ "$integrity" = ok ] || problem "$how: integrity_check: $integrity"
    if [ "$how" = interrupt ] && [ "$outcome" = "the store as before" ] && [ "$code" -ne 130 ]; then
        problem "an interrupted import exited with $code, not 130"
    fi
    echo "$how: the log $wal bytes at the stop; exit $code, integrity_check $integrity, $outcome"
done
[ "$as_before" -ge 1 ] || problem "no import was stopped before it ended"

step "done"
[ "$status" -eq 0 ] || fail "see above"
cleanup
trap - EXIT
rm -rf "$run"
exit 0
