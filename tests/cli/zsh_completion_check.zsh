# Runs a zsh completion function with zsh's completion builtins and helpers replaced by
# functions that print what would be offered, one per line (zsh itself would then keep
# those that match the word):   zsh -f zsh_completion_check.zsh FILE WORDS...
compadd() {
    local word
    for word in "$@"; do
        case $word in
            -a) ;;
            values) print -l -- $values ;;
            *) print -r -- "$word" ;;
        esac
    done
}
_describe() {
    local -a list
    list=(${(P)${@[-1]}})
    print -l -- ${list%%:*}
}
_files() { print -- "<files>"; }
_directories() { print -- "<directories>"; }
_message() { print -- "<message>"; }
compset() { [[ $1 == -P ]] && words[CURRENT]=${words[CURRENT]#*=}; }
file=$1
shift
words=("$@")
CURRENT=$#
source $file
