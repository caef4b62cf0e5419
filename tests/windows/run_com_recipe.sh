#!/usr/bin/env bash
# Runs the recipe of docs/windows.md that maps a COM port to the simulator under Wine, as
# it stands: the first block of indented lines after its heading, in a scratch folder where
# build-win and build-win32 are this build's Windows folders, with a prefix of its own and
# the run's folder in place of /tmp. The 32-bit line is left out, saying so, where there is
# no 32-bit build or no 32-bit Wine.
# Usage: run_com_recipe.sh DOCUMENT WIN64_BUILD WIN32_BUILD SIM RUNS_DIR
# Exit 77 (skipped) when Wine or the 64-bit build is missing.
set -uo pipefail
document=$1
win64=$2
win32=$3
sim=$4
runs_dir=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_run.sh
. "$here/wine_run.sh"
for tool in wine wineserver wineboot; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (.ci/install-deps installs it)"
        exit 77
    fi
done
if [ ! -e "$win64/zentrav.exe" ]; then
    echo "SKIPPED: no 64-bit Windows build in $win64"
    exit 77
fi

mkdir -p "$runs_dir"
run=$(mktemp -d "$runs_dir/recipe.XXXXXX") || exit 1
use_wine_prefix "$run"
trap stop_wineserver EXIT

recipe=$(awk '/^## Mapping a COM port to the simulator under Wine/ { found = 1; next }
              found && /^    / { print substr($0, 5); taken = 1; next }
              found && taken { exit }' "$document")
[ -n "$recipe" ] || fail "no recipe under its heading in $document"
echo "-- the recipe:"
echo "$recipe"
if [ ! -e "$win32/zentrav.exe" ] || ! have_wine32; then
    echo "(no 32-bit build or no 32-bit Wine: its line is left out)"
    recipe=$(grep -v 'build-win32/' <<<"$recipe")
fi
windows_run="Z:${run//\//\\}"
recipe=${recipe//\/tmp\//$run/}
recipe=${recipe//Z:\\tmp\\/$windows_run\\}

mkdir "$run/bin" "$run/tree"
ln -s "$sim" "$run/bin/zentrav-sim"
ln -s "$win64" "$run/tree/build-win"
ln -s "$win32" "$run/tree/build-win32"
timeout 180 wineboot -i >"$run/wine.log" 2>&1 || fail "wineboot -i (see $run/wine.log)"
# The simulator the recipe starts in the background ends with the recipe.
(cd "$run/tree" && PATH="$run/bin:$PATH" timeout 300 bash -c \
    "set -eo pipefail; trap 'kill \"\$!\" 2>/dev/null; wait' EXIT; $recipe" \
    >"$run/out" 2>"$run/err")
status=$?
tr -d '\r' <"$run/out"
[ "$status" -eq 0 ] || fail "the recipe ended with $status: $(tr -d '\r' <"$run/err" | tail -n 5)"
grep -q "^Device  " "$run/out" || fail "zentrav.exe info printed no device information"
if grep -q 'build-win32/' <<<"$recipe"; then
    [ -s "$run/rounds.bin" ] || fail "the 32-bit zentrav.exe downloaded no rounds.bin"
    echo "rounds.bin: $(stat -c %s "$run/rounds.bin") bytes, through the 32-bit zentrav.exe"
fi
stop_wineserver
trap - EXIT
rm -rf "$run"
echo "the recipe of $(basename "$document") works as it stands"
