#!/usr/bin/env bash
# Unpacks the Debian packages of FOLDER into a scratch root with dpkg -x and runs from
# there: zentrav --version, zentrav info --port sim (the zentrav-sim beside it), hosts
# built against the installed development files (CMake package and pkg-config), and the
# Python module against the simulated device. The machine's package database must stay
# as it was.
# Usage: run_scratch_install.sh FOLDER CONSUMER_SOURCE C_COMPILER CXX_COMPILER
set -euo pipefail
folder=$1
consumer=$2
cc=$3
cxx=$4

work=$folder/scratch
rm -rf "$work"
mkdir -p "$work"
root=$work/root

fail() {
    echo "FAILED: $*"
    exit 1
}

database_state() {
    { cat /var/lib/dpkg/status; ls -l --time-style=+%s /var/lib/dpkg/info 2>/dev/null; } | md5sum
}
database_before=$(database_state)

expect_package() {
    local name=$1
    local deb
    deb=$(ls "$folder"/"${name}"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "no package $name in $folder"
    echo "-- unpacking $(basename "$deb")"
    dpkg -x "$deb" "$root"
}
for name in libzentravcomm1 libzentravcomm-dev zentrav-tools python3-zentravcomm; do
    expect_package "$name"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=$root/usr/lib/$multiarch
for file in "$libdir/libZentravComm.so.1" "$libdir/libZentravComm.so" "$root/usr/include/ZentravComm.h" \
            "$libdir/cmake/ZentravComm/ZentravCommConfig.cmake" "$libdir/pkgconfig/zentravcomm.pc" \
            "$root/usr/bin/zentrav" "$root/usr/bin/zentrav-sim" \
            "$root/usr/lib/python3/dist-packages/zentravcomm/__init__.py"; do
    [ -e "$file" ] || fail "not installed: ${file#"$root"}"
done
for package in libzentravcomm1 libzentravcomm-dev zentrav-tools python3-zentravcomm; do
    [ -s "$root/usr/share/doc/$package/copyright" ] || fail "$package carries no copyright file"
done
grep -q '^License: BSD-2-Clause' "$root/usr/share/doc/libzentravcomm1/copyright" ||
    fail "the copyright file names no BSD-2-Clause license"

# The programs have no run path: they find the library as the loader does.
export LD_LIBRARY_PATH=$libdir
unset ZENTRAV_SIM
echo "-- zentrav --version"
version=$("$root/usr/bin/zentrav" --version)
echo "$version"
deb_version=$(dpkg-deb -f "$(ls "$folder"/zentrav-tools_*.deb)" Version)
case $version in
*"$deb_version"*) ;;
*) fail "zentrav --version does not give the package version $deb_version" ;;
esac
# The library that runs is the scratch root's.
ldd "$root/usr/bin/zentrav" | grep "=> $libdir/libZentravComm.so.1" >/dev/null ||
    fail "zentrav does not load the scratch root's library: $(ldd "$root/usr/bin/zentrav")"

echo "-- zentrav info --port sim"
info=$(cd "$work" && PATH=/usr/bin:/bin "$root/usr/bin/zentrav" info --port sim)
echo "$info"
echo "$info" | grep -q "M22 V1.00 ZENTRAV SIM" || fail "zentrav info --port sim gave no device information"

echo "-- a host built with find_package(ZentravComm)"
cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer_c"
"$work/cmake-consumer/consumer_cxx"
ldd "$work/cmake-consumer/consumer_c" | grep "=> $libdir/libZentravComm.so.1" >/dev/null ||
    fail "the CMake host does not load the scratch root's library"

echo "-- a host built with pkg-config"
# The file names /usr: alone it gives no -I or -L (the system's folders), and a staged
# root is reached through the sysroot.
[ "$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs zentravcomm | xargs)" = -lZentravComm ] ||
    fail "pkg-config gives more than -lZentravComm for /usr: $(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs zentravcomm)"
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs zentravcomm)
case $flags in
*"$root"*) ;;
*) fail "pkg-config does not point into the scratch root: $flags" ;;
esac
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror "$consumer/consumer.c" $flags -o "$work/pc-consumer"
"$work/pc-consumer"

echo "-- the Python module"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
os.environ.pop("ZENTRAVCOMM_LIBRARY", None)
import zentravcomm
assert zentravcomm.__file__.startswith(root), zentravcomm.__file__
with zentravcomm.Port.simulator(program=os.path.join(root, "usr/bin/zentrav-sim")) as port:
    info = port.info()
maps = open("/proc/self/maps").read()
assert os.path.join(root, "usr/lib") in maps and "libZentravComm.so.1" in maps, "library not from the root"
print("python:", zentravcomm.__version__, info.info_text)
assert info.info_text == "M22 V1.00 ZENTRAV SIM"
PY

[ "$(database_state)" = "$database_before" ] || fail "the machine's package database changed"
echo "packages work from the scratch root; package database untouched"
rm -rf "$work"
