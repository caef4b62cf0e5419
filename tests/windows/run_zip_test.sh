#!/usr/bin/env bash
# Makes the zips of a Windows build (cpack -G ZIP): ZentravComm-<version>-<flavour>.zip
# and its -debug.zip. Unpacks both into one fresh folder and moves it elsewhere, checks
# what they hold (stripped binaries linked to their debugging information, .pc files that
# resolve where the folder now is, .def files that make an import library by themselves),
# and runs under Wine, from there, zentrav.exe and hosts (C and C++) built with MinGW-w64
# against the zip's header and import libraries.
# Usage: run_zip_test.sh WIN_BUILD_DIR CONSUMER_SOURCE RUNS_DIR VERSION [win64|win32]
# Exit 77 (skipped) when Wine (32-bit Wine for win32) or the cross compiler is missing.
set -uo pipefail
win_build=$1
consumer=$2
runs_dir=$3
version=$4
flavour=${5:-win64}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_run.sh
. "$here/wine_run.sh"
target=$(mingw_target "$flavour") || exit 1

for tool in wine wineserver wineboot pkg-config "$target-gcc" "$target-g++" "$target-dlltool" \
            "$target-objdump"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (.ci/install-deps installs it)"
        exit 77
    fi
done
if [ "$flavour" = win32 ] && ! have_wine32; then
    echo "SKIPPED: 32-bit Wine is not installed (.ci/install-deps installs wine32:i386)"
    exit 77
fi

mkdir -p "$runs_dir"
run=$(mktemp -d "$runs_dir/zip-$flavour.XXXXXX") || exit 1
use_wine_prefix "$run"
trap stop_wineserver EXIT

name=ZentravComm-$version-$flavour
echo "-- cpack -G ZIP"
rm -rf "$win_build/packages"
(cd "$win_build" && cpack -G ZIP) >"$run/cpack.log" 2>&1 || fail "cpack: $(cat "$run/cpack.log")"
zip=$win_build/packages/$name.zip
debug_zip=$win_build/packages/$name-debug.zip
[ -f "$zip" ] || fail "no $name.zip in $win_build/packages"
[ -f "$debug_zip" ] || fail "no $name-debug.zip in $win_build/packages"

# Both zips have the same top folder: the debugging information lands beside the binaries.
echo "-- unpacking $name.zip and $name-debug.zip into one folder, then moving it"
mkdir "$run/unpacked" "$run/moved"
(cd "$run/unpacked" && cmake -E tar xf "$zip" && cmake -E tar xf "$debug_zip") ||
    fail "cannot unpack the zips"
mv "$run/unpacked/$name" "$run/moved/$name" || fail "cannot move the unpacked folder"
top=$run/moved/$name
binaries=(bin/ZentravComm.dll bin/ZentravRounds.dll bin/zentrav.exe)
for file in "${binaries[@]}" lib/ZentravComm.lib lib/ZentravComm.def lib/ZentravRounds.lib \
            lib/ZentravRounds.def include/ZentravComm.h include/ZentravRounds.h \
            lib/pkgconfig/zentravcomm.pc lib/pkgconfig/zentravrounds.pc README.md README.txt \
            LICENSE; do
    [ -f "$top/$file" ] || fail "$name.zip holds no $file"
done
if has_feature "$win_build" zones; then
    for file in bin/tzdata/version bin/tzdata/europe bin/tzdata/backward bin/tzdata/LICENSE \
                bin/tzdata/windowsZones.xml; do
        [ -f "$top/$file" ] || fail "$name.zip holds no $file"
    done
fi
for pair in store:sqlite3 zones:date zones:tzdata lengths:geographiclib maps:expat maps:lz4 \
            maps:libosmium2-dev maps:libprotozero-dev maps:libz-mingw-w64-dev; do
    if has_feature "$win_build" "${pair%%:*}" && [ ! -f "$top/licenses/${pair#*:}.copyright" ]; then
        fail "$name.zip holds no licenses/${pair#*:}.copyright"
    fi
done
grep -q "BSD 2-Clause" "$top/LICENSE" || fail "LICENSE is not the license text"
[ "$(head -n 1 "$top/README.txt")" = "Connect, sync, open the report" ] ||
    fail "README.txt does not start with \"Connect, sync, open the report\""
for header in ZentravComm.h ZentravRounds.h; do
    cmp -s "$top/include/$header" "$here/../../include/$header" ||
        fail "the zip's $header is not the source tree's"
done

echo "-- stripped binaries, their debugging information in $name-debug.zip"
listing=$(cd "$run" && cmake -E tar tf "$debug_zip" | grep -v '/$' | sort)
expected=$(for file in "${binaries[@]}"; do echo "$name/$file.debug"; done | sort)
[ "$listing" = "$expected" ] || fail "$name-debug.zip holds$(printf ' %s' $listing), not the binaries' .debug files"
for file in "${binaries[@]}"; do
    sections=$("$target-objdump" -h "$top/$file") || fail "$target-objdump -h $file"
    if grep -q ' \.debug_' <<<"$sections"; then
        fail "$file in $name.zip has debugging sections"
    fi
    grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$file in $name.zip has no link to its debug file"
    link=$("$target-objdump" -s -j .gnu_debuglink "$top/$file" | sed -n 's/^ [0-9a-f]* [0-9a-f ]*  //p' | tr -d '\n')
    [[ $link == "$(basename "$file").debug."* ]] || fail "$file links to '$link', not $(basename "$file").debug"
    sections=$("$target-objdump" -h "$top/$file.debug") || fail "$target-objdump -h $file.debug"
    grep -q ' \.debug_info ' <<<"$sections" || fail "$file.debug holds no .debug_info"
done
size=$(stat -c %s "$top/bin/zentrav.exe")
echo "zentrav.exe: $size bytes, $(stat -c %s "$top/bin/zentrav.exe.debug") bytes of debugging information"

echo "-- hosts built against the zip's import libraries"
for source in consumer.c consumer.cpp; do
    case $source in
    *.c) compiler=$target-gcc standard=-std=c11 ;;
    *) compiler=$target-g++ standard=-std=c++11 ;;
    esac
    "$compiler" $standard -Wall -Wextra -Werror "$consumer/$source" -I"$top/include" \
        "$top/lib/ZentravComm.lib" -static -o "$run/host-${source%%.*}-${source##*.}.exe" ||
        fail "cannot build $source against the zip"
done

# pkg-config from the moved folder: every path it gives lies in that folder.
echo "-- pkg-config zentravrounds, from where the folder now is"
flags=$(PKG_CONFIG_LIBDIR="$top/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --cflags --libs zentravrounds) ||
    fail "pkg-config does not read the zip's .pc files"
echo "$flags"
for flag in $flags; do
    case $flag in
    -I* | -L*)
        path=$(realpath -m "${flag:2}")
        [ "$path" = "$top/include" ] || [ "$path" = "$top/lib" ] ||
            fail "pkg-config gave $flag, not a folder of the unpacked zip" ;;
    esac
done
# shellcheck disable=SC2086 # the flags are words
"$target-gcc" -std=c11 -Wall -Wextra -Werror "$consumer/rounds_consumer.c" $flags -static \
    -o "$run/host-pkgconfig-rounds.exe" || fail "cannot build a host with pkg-config's flags"

# An import library made from the .def file alone names the DLL (its LIBRARY line).
echo "-- $target-dlltool -d ZentravComm.def, without -D"
"$target-dlltool" -d "$top/lib/ZentravComm.def" -l "$run/fromdef.a" 2>"$run/dlltool.log" ||
    fail "dlltool: $(cat "$run/dlltool.log")"
"$target-gcc" -std=c11 -Wall -Wextra -Werror "$consumer/consumer.c" -I"$top/include" \
    "$run/fromdef.a" -static -o "$run/host-fromdef-c.exe" || fail "cannot link with dlltool's library"
imports=$("$target-objdump" -p "$run/host-fromdef-c.exe") || fail "$target-objdump -p"
grep -q "DLL Name: ZentravComm.dll" <<<"$imports" ||
    fail "a host linked with dlltool's library does not import ZentravComm.dll"

echo "-- creating the Wine prefix"
timeout 180 wineboot -i >"$run/wine.log" 2>&1 || fail "wineboot -i (see $run/wine.log)"

echo "-- zentrav.exe --version"
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe --version 2>>"$run/wine.log" | tr -d '\r')
echo "$out"
[ "$out" = "zentrav $version" ] || fail "zentrav.exe --version gave '$out'"

# The history commands with the store built from Debian's SQLite, which keeps SQLite files
# only (no PostgreSQL client); a build without it says so once, under the tool's help. A
# subcommand's help ends with its own exit statuses, without the tool's notes.
echo "-- zentrav.exe --help, zentrav.exe convert --help"
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe --help 2>>"$run/wine.log" | tr -d '\r')
if has_feature "$win_build" store; then
    commands=(sync import rounds stats courses store report)
    has_feature "$win_build" http && commands+=(serve)
    for command in "${commands[@]}"; do
        grep -q "^  $command  " <<<"$out" || fail "zentrav.exe --help lists no $command"
    done
    [[ $out == *"keeps its history in SQLite files only: PostgreSQL stores are for the Linux tool only"* ]] ||
        fail "zentrav.exe --help does not say that PostgreSQL stores are for the Linux tool only"
else
    echo "(built without SQLite: .ci/windows-sources was not run)"
    [[ $out == *"This build has no history store"* ]] ||
        fail "zentrav.exe --help does not say that it has no history store"
fi
out=$(cd "$top/bin" && timeout 60 wine ./zentrav.exe convert --help 2>>"$run/wine.log" | tr -d '\r')
case "$out" in
*"no history store"* | *"SQLite files only"* | *"may come before or after"*)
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
    case $host in
    *rounds.exe) expected="rounds: 1 round" ;;
    *) expected="all checks passed" ;;
    esac
    [ "$status" -eq 0 ] && [[ $out == *"$expected"* ]] || fail "$(basename "$host") failed"
done

# ZentravRounds.dll finds the zone data beside itself, not beside the program.
if has_feature "$win_build" zones; then
    echo "-- host-pkgconfig-rounds.exe Europe/Berlin: a named zone through the zip's DLL"
    out=$(cd "$run" && timeout 60 wine "$run/host-pkgconfig-rounds.exe" Europe/Berlin 10:00:00 \
          2>"$run/zone.err" | tr -d '\r')
    echo "$out"
    [[ $out == "rounds: 1 round"* ]] || fail "no scorecard in Europe/Berlin: $out"
    [ ! -s "$run/zone.err" ] || fail "the zone database complained: $(head -n 3 "$run/zone.err")"
else
    echo "(built without date/tz: no named zone to check)"
fi

stop_wineserver
trap - EXIT
rm -rf "$run"
echo "$name.zip works when unpacked"
