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
# The pages come from the programs' own help: one per subcommand.
zgrep -q 'erase\\-rounds' "$man1/zentrav.1.gz"
zgrep -q 'fault' "$man1/zentrav-sim.1.gz"
for name in $("$prefix/bin/zentrav" --complete words | awk -F '\t' '$1 == "command" { print $2 }'); do
    test -f "$man1/zentrav-$name.1.gz" || { echo "no manual page zentrav-$name(1)"; exit 1; }
done
if command -v man >/dev/null; then
    for page in zentrav zentrav-download zentrav-sim; do
        shown=$(MANWIDTH=200 man -l "$man1/$page.1.gz" 2>/dev/null)
        for heading in SYNOPSIS OPTIONS EXAMPLES ENVIRONMENT FILES 'EXIT STATUS'; do
            grep -q "^$heading\$" <<<"$shown" || { echo "$page(1) has no $heading"; exit 1; }
        done
    done
fi
completions=$prefix/share/bash-completion/completions
if command -v pkg-config >/dev/null && pkg-config --exists bash-completion; then
    # Under bash-completion's own prefix the file goes to its completionsdir.
    case $(pkg-config --variable=completionsdir bash-completion) in
        "$prefix"/*) completions=$(pkg-config --variable=completionsdir bash-completion) ;;
    esac
fi
test -f "$completions/zentrav"
test -f "$completions/zentrav-sim"
PATH=$prefix/bin:$PATH
# shellcheck disable=SC1091
source "$completions/zentrav"
# shellcheck disable=SC1091
source "$completions/zentrav-sim"
complete -p zentrav | grep -q _zentrav
complete -p zentrav-sim | grep -q _zentrav_sim

# WORDS... EXPECTED: what bash offers for the last word.
expect_bash() {
    local expected=${*: -1} function=_zentrav
    COMP_WORDS=("${@:1:$#-1}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    [[ ${COMP_WORDS[0]} == zentrav-sim ]] && function=_zentrav_sim
    COMPREPLY=()
    $function
    if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
        echo "bash: '${COMP_WORDS[*]}' offers '${COMPREPLY[*]}', not '$expected'"
        exit 1
    fi
}
# The same cases for zsh (where zsh itself then keeps what matches the word).
expect_zsh() {
    local expected=${*: -1} file=$prefix/share/zsh/vendor-completions/_zentrav cur offered
    [[ $1 == zentrav-sim ]] && file=$prefix/share/zsh/vendor-completions/_zentrav-sim
    cur=${*: -2:1}
    cur=${cur#*=}
    offered=$(zsh -f "$here/zsh_completion_check.zsh" "$file" "${@:1:$#-1}" | awk -v word="$cur" 'word == "" || index($0, word) == 1' | tr '\n' ' ' | sed 's/ $//')
    if [[ $offered != "$expected" ]]; then
        echo "zsh: '${*:1:$#-1}' offers '$offered', not '$expected'"
        exit 1
    fi
}
here=$(cd "$(dirname "$0")" && pwd)
cases=(
    "zentrav erase-r|erase-rounds"
    "zentrav download --cs|--csv"
    "zentrav info --port si|sim"
    "zentrav --port sim --baud 9600 dow|download"
    "zentrav settings s|set"
    "zentrav --port sim settings get --js|--json"
    "zentrav summary rounds.bin --tz Europe/Berl|Europe/Berlin"
    "zentrav send --kind 0x800|0x8000"
    "zentrav logger track.bin --mask GGA,R|GGA,RMC"
    "zentrav info --verb|--verbose"
    "zentrav --vers|--version"
    "zentrav-sim --fa|--fault"
    "zentrav-sim --logger-prefix PZ|PZRV"
    "zentrav-sim --vers|--version"
)
for entry in "${cases[@]}"; do
    read -r -a words <<<"${entry%|*}"
    expect_bash "${words[@]}" "${entry#*|}"
    if command -v zsh >/dev/null; then
        expect_zsh "${words[@]}" "${entry#*|}"
    fi
done
# The subcommands in --help's order, the golfer's first (where the build has them).
order=$(zentrav --complete words | awk -F '\t' '$1 == "command" { print $2 }' | tr '\n' ' ' | sed 's/ $//')
[[ $order != *sync* || $order == "sync rounds stats report "* ]] || { echo "subcommands in the order $order"; exit 1; }
expect_bash zentrav "" "$order"
command -v zsh >/dev/null && expect_zsh zentrav "" "$order"
# --tz=ZONE, split at the = by bash.
expect_bash zentrav download --tz = Europe/Lo Europe/London
command -v zsh >/dev/null && expect_zsh zentrav download --tz=Europe/Lo Europe/London
# Every subcommand and option that --help shows is offered.
for name in $(zentrav --complete words | awk -F '\t' '$1 == "command" { print $2 }'); do
    COMP_WORDS=(zentrav "$name")
    COMP_CWORD=1
    _zentrav
    [[ " ${COMPREPLY[*]} " == *" $name "* ]] || { echo "bash does not offer $name"; exit 1; }
    for option in $(zentrav "$name" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        COMP_WORDS=(zentrav "$name" "$option")
        COMP_CWORD=2
        _zentrav
        [[ " ${COMPREPLY[*]} " == *" $option "* ]] || { echo "bash does not offer $name $option"; exit 1; }
    done
done
# The short options of the tool itself.
COMP_WORDS=(zentrav -)
COMP_CWORD=1
_zentrav
case " ${COMPREPLY[*]} " in *" -v "*" -V "* | *" -V "*" -v "*) ;; *) echo "bash does not offer -v and -V"; exit 1 ;; esac
command -v zsh >/dev/null || echo "zsh is not installed: its completion was not run"
echo "manual pages and completion installed"
