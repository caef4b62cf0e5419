#!/usr/bin/env bash
# Installs the Debian packages of FOLDER with dpkg into a scratch root that has a package
# database of its own (dpkg --root, maintainer scripts run outside a chroot with
# DPKG_ROOT set, as for a system being bootstrapped), then removes them again:
# the udev rule for the device's USB bridge, the documents and the manual pages (the
# first example of zentrav-download(1) runs from the scratch root) are in place, and the
# Python module leaves no compiled files behind once removed. The machine's package
# database must stay as it was.
# Usage: run_dpkg_root.sh FOLDER
set -euo pipefail
folder=$(cd "$1" && pwd)
work=$folder/dpkg-root
root=$work/root
rm -rf "$work"
mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers}
touch "$root"/var/lib/dpkg/{status,available}

fail() {
    echo "FAILED: $*"
    exit 1
}
database_state() {
    { cat /var/lib/dpkg/status; ls -l --time-style=+%s /var/lib/dpkg/info 2>/dev/null; } | md5sum
}
database_before=$(database_state)
# The system's libraries are not in the scratch database: their dependencies are not met.
scratch_dpkg() {
    dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root \
        --log=/dev/null "$@"
}

shopt -s nullglob
debs=("$folder"/*.deb)
[ ${#debs[@]} -eq 4 ] || fail "expected 4 packages in $folder, found ${#debs[@]}"
echo "-- dpkg --root -i ${debs[*]##*/}"
scratch_dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }

echo "-- the udev rule"
rule=$root/lib/udev/rules.d/60-zentrav.rules
[ -f "$rule" ] || fail "no udev rule at /lib/udev/rules.d/60-zentrav.rules"
scratch_dpkg -S /lib/udev/rules.d/60-zentrav.rules | grep -q '^zentrav-tools:' ||
    fail "the udev rule does not belong to zentrav-tools"
# The uaccess tag is applied in 73-seat-late.rules: the rule must come before it.
grep -Eq '^SUBSYSTEM=="tty", ATTRS\{idVendor\}=="0403", ATTRS\{idProduct\}=="6001", TAG\+="uaccess"$' \
    "$rule" || fail "the rule gives no uaccess to 0403:6001: $(cat "$rule")"
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rule"
fi

echo "-- the documents"
for package in libzentravcomm1 libzentravcomm-dev zentrav-tools python3-zentravcomm; do
    doc=$root/usr/share/doc/$package
    for file in copyright changelog.gz README.md; do
        [ -s "$doc/$file" ] || fail "$package has no /usr/share/doc/$package/$file"
    done
    gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^zentravcomm ($(dpkg-deb -f "$folder/${package}"_*.deb Version))" ||
        fail "$package: the changelog does not start with this version"
done

echo "-- man zentrav-download from the package: its first example runs"
if command -v man >/dev/null; then
    page=$root/usr/share/man/man1/zentrav-download.1.gz
    examples=$(MANWIDTH=250 man -l "$page" 2>/dev/null | col -bx |
        awk '/^[A-Z]/ { inside = ($0 == "EXAMPLES"); next } inside && $1 == "zentrav" { sub(/^ +/, ""); print }')
    [ -n "$examples" ] || fail "zentrav-download(1) has no examples"
    example=$(head -n 1 <<<"$examples" | sed -E 's/--port [^ ]+/--port sim --baud 921600/')
    mkdir -p "$work/examples"
    (cd "$work/examples" &&
        PATH=$root/usr/bin:$PATH LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
            ZENTRAV_SIM=$root/usr/bin/zentrav-sim bash -c "set -e; $example") ||
        fail "the example '$example' failed"
    echo "ran: $example"
fi

echo "-- the Python module, compiled on import by root, then removed"
module=$root/usr/lib/python3/dist-packages/zentravcomm
env -u PYTHONDONTWRITEBYTECODE -u ZENTRAVCOMM_LIBRARY LD_LIBRARY_PATH="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
    PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import zentravcomm; print("python module", zentravcomm.__version__, zentravcomm.message_name(1))'
[ -d "$module/__pycache__" ] || fail "importing the module wrote no __pycache__ (nothing to clean)"
scratch_dpkg -r python3-zentravcomm
[ ! -e "$module" ] || fail "left after removal: $(find "$module")"

echo "-- removing the rest"
scratch_dpkg -r zentrav-tools libzentravcomm-dev libzentravcomm1
[ ! -e "$rule" ] || fail "the udev rule is left after removal"
left=$(find "$root" -path "$root/var" -prune -o -type f -print)
[ -z "$left" ] || fail "left after removal: $left"

[ "$(database_state)" = "$database_before" ] || fail "the machine's package database changed"
echo "installed and removed cleanly in a scratch root; package database untouched"
rm -rf "$work"
