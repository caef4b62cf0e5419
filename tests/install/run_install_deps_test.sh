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

# run [SET=demo|check] NAME=VALUE...
run() {
    local set=()
    case "${1:-}" in SET=*) set=("${1#SET=}"); shift ;; esac
    : >"$work/log"
    env PATH="$work/bin:/usr/bin:/bin" LOG="$work/log" "$@" bash "$source_dir/.ci/install-deps" \
        "${set[@]}" >"$work/out" 2>&1
}

run MISSING="" FAKE_UID=0 || fail "nothing missing: $(cat "$work/out")"
[ ! -s "$work/log" ] && [ ! -s "$work/out" ] || fail "installed or said something with nothing missing"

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
if run SET=everything FAKE_UID=0; then
    fail "took an unknown set"
fi
grep -q "usage: .ci/install-deps \[demo|check\]" "$work/out" || fail "no usage: $(cat "$work/out")"
echo "install-deps installs what is missing and says so"
rm -rf "$work"
