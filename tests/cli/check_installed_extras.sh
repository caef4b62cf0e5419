#!/usr/bin/env bash
# The manual pages and the bash completion that an install puts in place:
#   check_installed_extras.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
prefix=$2/prefix
rm -rf "$2"
if ! command -v help2man >/dev/null; then
    echo "help2man is not installed"
    exit 77
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
man1=$prefix/share/man/man1
# The pages come from the programs' own help.
zgrep -q 'erase\\-rounds' "$man1/zentrav.1.gz"
zgrep -q 'fault' "$man1/zentrav-sim.1.gz"
if command -v man >/dev/null; then
    man -l "$man1/zentrav.1.gz" 2>/dev/null | grep -q 'Exit status'
fi
completion=$prefix/share/bash-completion/completions/zentrav
if command -v pkg-config >/dev/null && pkg-config --exists bash-completion; then
    # Under bash-completion's own prefix the file goes to its completionsdir.
    case $(pkg-config --variable=completionsdir bash-completion) in
        "$prefix"/*) completion=$(pkg-config --variable=completionsdir bash-completion)/zentrav ;;
    esac
fi
test -f "$completion"
PATH=$prefix/bin:$PATH
# shellcheck disable=SC1090
source "$completion"
complete -p zentrav | grep -q _zentrav
COMP_WORDS=(zentrav erase-r)
COMP_CWORD=1
_zentrav
test "${COMPREPLY[*]}" = "erase-rounds"
COMP_WORDS=(zentrav download --cs)
COMP_CWORD=2
_zentrav
test "${COMPREPLY[*]}" = "--csv"
COMP_WORDS=(zentrav info --port si)
COMP_CWORD=3
_zentrav
test "${COMPREPLY[*]}" = "sim"
COMP_WORDS=(zentrav info --verb)
COMP_CWORD=2
_zentrav
test "${COMPREPLY[*]}" = "--verbose"
COMP_WORDS=(zentrav --vers)
COMP_CWORD=1
_zentrav
test "${COMPREPLY[*]}" = "--version"
COMP_WORDS=(zentrav -)
COMP_CWORD=1
_zentrav
case " ${COMPREPLY[*]} " in *" -v "*" -V "* | *" -V "*" -v "*) ;; *) exit 1 ;; esac
echo "manual pages and completion installed"
