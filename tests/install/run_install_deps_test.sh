#!/usr/bin/env bash
# .ci/install-deps (what make demo and make check run first) with stand-ins for dpkg-query,
# apt-get, id and sudo: it installs only what is missing, names it first, goes through sudo
# when not root, does nothing when nothing is missing, and says what to do without sudo;
# the demo set takes only what the demo builds and runs.
# Usage: run_install_deps_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
fail() {
    echo "FAILED: $*"
    exit 1
}
stub() { # name, body
    printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
# Installed: everything but what $MISSING names.
stub dpkg-query 'for p; do :; done; case " $MISSING " in *" $p "*) exit 1;; esac; echo "install ok installed"'
stub apt-get 'echo "apt-get $*" >>"$LOG"'
stub id 'echo "${FAKE_UID:-0}"'
stub sudo 'echo "sudo" >>"$LOG"; exec "$@"'
stub dpkg 'case $1 in
--print-architecture) echo amd64 ;;
--print-foreign-architectures) [ -z "$FOREIGN" ] || echo "$FOREIGN" ;;
*) echo "dpkg $*" >>"$LOG" ;;
esac'
# What the Windows build compiles from Debian's source packages, fetched after the install.
stub windows-sources 'echo "windows-sources $*" >>"$LOG"'

# run [SET=demo|check] NAME=VALUE...
run() {
    local set=()
    case "${1:-}" in SET=*) set=("${1#SET=}"); shift ;; esac
    : >"$work/log"
    env PATH="$work/bin:/usr/bin:/bin" LOG="$work/log" FOREIGN=i386 \
        ZENTRAV_WINDOWS_SOURCES="$work/bin/windows-sources" "$@" bash "$source_dir/.ci/install-deps" \
        "${set[@]}" >"$work/out" 2>&1
}

run SET=demo MISSING="" FAKE_UID=0 || fail "nothing missing: $(cat "$work/out")"
[ ! -s "$work/log" ] && [ ! -s "$work/out" ] || fail "installed or said something with nothing missing"
# The check set fetches the Windows build's sources whether or not a package was missing.
run MISSING="" FAKE_UID=0 || fail "nothing missing: $(cat "$work/out")"
[ "$(cat "$work/log")" = "windows-sources $source_dir/third-party" ] && [ ! -s "$work/out" ] ||
    fail "check set with nothing missing: $(cat "$work/log" "$work/out")"

run MISSING="lintian python3-pytest" FAKE_UID=0 || fail "as root: $(cat "$work/out")"
grep -q "installing python3-pytest lintian (as root)" "$work/out" || fail "did not name what it installs"
grep -q "apt-get .*install .* python3-pytest lintian$" "$work/log" || fail "apt-get: $(cat "$work/log")"
! grep -q sudo "$work/log" || fail "used sudo as root"

run MISSING="lintian" FAKE_UID=1000 || fail "through sudo: $(cat "$work/out")"
grep -q "installing lintian (through sudo)" "$work/out" || fail "did not say it goes through sudo"
grep -q sudo "$work/log" || fail "did not use sudo"

rm "$work/bin/sudo"
if run MISSING="lintian" FAKE_UID=1000; then
    fail "succeeded without root and without sudo"
fi
grep -q "missing lintian; run this script as root" "$work/out" || fail "no advice: $(cat "$work/out")"
# The demo builds the library and the two programs: no test, Windows or packaging tool.
run SET=demo MISSING="cmake libgtest-dev wine g++-mingw-w64-x86-64 lintian tzdata" FAKE_UID=0 ||
    fail "demo: $(cat "$work/out")"
grep -q "installing cmake tzdata (as root)" "$work/out" || fail "demo set: $(cat "$work/out")"
run SET=check MISSING="cmake libgtest-dev wine" FAKE_UID=0 || fail "check: $(cat "$work/out")"
grep -q "installing cmake libgtest-dev wine (as root)" "$work/out" ||
    fail "check set: $(cat "$work/out")"
grep -q "^windows-sources " "$work/log" || fail "check set: no Windows sources fetched"
! grep -q "add-architecture" "$work/log" || fail "added an architecture without an i386 package missing"
# 32-bit Wine: the i386 architecture is added once, before the package lists are read.
run SET=check MISSING="wine32:i386" FOREIGN="" FAKE_UID=0 || fail "wine32: $(cat "$work/out")"
[ "$(sed -n 1p "$work/log")" = "dpkg --add-architecture i386" ] &&
    sed -n 2p "$work/log" | grep -q "apt-get update" || fail "i386 not added first: $(cat "$work/log")"
grep -q "apt-get .*install .* wine32:i386$" "$work/log" || fail "wine32:i386 not installed"
run SET=check MISSING="wine32:i386" FOREIGN=i386 FAKE_UID=0 || fail "wine32: $(cat "$work/out")"
! grep -q "add-architecture" "$work/log" || fail "added i386 again: $(cat "$work/log")"
if run SET=everything FAKE_UID=0; then
    fail "took an unknown set"
fi
grep -q "usage: .ci/install-deps \[demo|check\]" "$work/out" || fail "no usage: $(cat "$work/out")"
echo "install-deps installs what is missing and says so"
rm -rf "$work"
