#!/usr/bin/env bash
# Makes ZentravComm-<version>-win64.zip from the Windows build (cpack -G ZIP), unpacks it
# into a fresh folder, checks what it holds, and runs under Wine, from there, zentrav.exe
# --version and hosts (C and C++) built with MinGW-w64 against the zip's header and
# import library.
# Usage: run_zip_test.sh WIN_BUILD_DIR CONSUMER_SOURCE RUNS_DIR VERSION
# Exit 77 (skipped) when Wine or the cross compiler is not installed.
set -uo pipefail
win_build=$1
consumer=$2
runs_dir=$3
version=$4

for tool in wine wineserver wineboot x86_64-w64-mingw32-gcc x86_64-w64-mingw32-g++; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (.ci/install-deps installs it)"
        exit 77
    fi
done

mkdir -p "$runs_dir"
run=$(mktemp -d "$runs_dir/zip.XXXXXX") || exit 1
# shellcheck source=wine_run.sh
. "$(dirname "$0")/wine_run.sh"
trap stop_wineserver EXIT

name=ZentravComm-$version-win64
echo "-- cpack -G ZIP"
rm -rf "$win_build/packages"
(cd "$win_build" && cpack -G ZIP) >"$run/cpack.log" 2>&1 || fail "cpack: $(cat "$run/cpack.log")"
zip=$win_build/packages/$name.zip
[ -f "$zip" ] || fail "no $name.zip in $win_build/packages"

echo "-- unpacking $name.zip into a fresh folder"
mkdir "$run/unpacked"
(cd "$run/unpacked" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
top=$run/unpacked/$name
for file in bin/ZentravComm.dll bin/zentrav.exe lib/ZentravComm.lib lib/ZentravComm.def \
            include/ZentravComm.h README.md LICENSE; do
    [ -f "$top/$file" ] || fail "$name.zip holds no $file"
done
grep -q "BSD 2-Clause" "$top/LICENSE" || fail "LICENSE is not the license text"
cmp -s "$top/include/ZentravComm.h" "$(dirname "$0")/../../include/ZentravComm.h" ||
    fail "the zip's header is not the source tree's"

echo "-- hosts built against the zip's import library"
for source in consumer.c consumer.cpp; do
    case $source in
    *.c) compiler=x86_64-w64-mingw32-gcc standard=-std=c11 ;;
    *) compiler=x86_64-w64-mingw32-g++ standard=-std=c++11 ;;
    esac
    "$compiler" $standard -Wall -Wextra -Werror "$consumer/$source" -I"$top/include" \
        "$top/lib/ZentravComm.lib" -static -o "$run/host-${source%%.*}-${source##*.}.exe" ||
        fail "cannot build $source against the zip"
done

echo "-- creating the Wine prefix"
timeout 180 wineboot -i >"$run/wine.log" 2>&1 || fail "wineboot -i (see $run/wine.log)"

echo "-- zentrav.exe --version"
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe --version 2>>"$run/wine.log" | tr -d '\r')
echo "$out"
[ "$out" = "zentrav $version" ] || fail "zentrav.exe --version gave '$out'"

# A build without the history store says so once, under the tool's help; a subcommand's
# help ends with its own exit statuses, without the tool's notes.
echo "-- zentrav.exe --help, zentrav.exe convert --help"
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe --help 2>>"$run/wine.log" | tr -d '\r')
[[ $out == *"This build has no history store"* ]] || fail "zentrav.exe --help does not say that it has no history store"
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe convert --help 2>>"$run/wine.log" | tr -d '\r')
case "$out" in
*"no history store"* | *"may come before or after"*)
    fail "zentrav.exe convert --help repeats the tool's notes: $(printf '%s' "$out" | tail -n 4)" ;;
*"Exit status: 0 success, 1 the operation failed (a file could not be read"*) ;;
*) fail "zentrav.exe convert --help lacks its exit statuses" ;;
esac

# The hosts live outside the zip's folder; Windows finds the DLL on the path.
export WINEPATH
WINEPATH="Z:${top//\//\\}\\bin"
for host in "$run"/host-*.exe; do
    echo "-- $(basename "$host")"
    out=$(timeout 60 wine "$host" 2>>"$run/wine.log" | tr -d '\r')
    status=$?
    echo "$out"
    [ "$status" -eq 0 ] && [[ $out == *"all checks passed"* ]] || fail "$(basename "$host") failed"
done

stop_wineserver
trap - EXIT
rm -rf "$run"
echo "$name.zip works when unpacked"
