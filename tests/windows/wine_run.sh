# Sourced by the Wine tests: the helpers they share.

# The MinGW-w64 target of a flavour of the Windows build: win64 or win32.
mingw_target() {
    case $1 in
    win64) echo x86_64-w64-mingw32 ;;
    win32) echo i686-w64-mingw32 ;;
    *)
        echo "FAILED: unknown Windows flavour '$1' (win64 or win32)"
        return 1 ;;
    esac
}

# Whether Wine can run 32-bit programs: Debian's 32-bit loader comes with wine32:i386.
have_wine32() {
    [ -x /usr/lib/wine/wine ] || [ -x /usr/lib/i386-linux-gnu/wine/wine ] ||
        [ -x /usr/lib/wine/wine32 ]
}

# Exits 77 (skipped), saying why, where the flavour $1 cannot run here: Wine or the other
# tools named after it missing, no cross compiler for it, no 32-bit Wine for win32.
skip_unless_wine_runs() {
    local flavour=$1 tool target
    shift
    target=$(mingw_target "$flavour") || exit 1
    for tool in wine wineserver wineboot "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIPPED: $tool is not installed (.ci/install-deps installs it)"
            exit 77
        fi
    done
    if ! command -v "$target-g++" >/dev/null 2>&1; then
        echo "SKIPPED: $target-g++ is not installed, so there is no $flavour build"
        exit 77
    fi
    if [ "$flavour" = win32 ] && ! have_wine32; then
        echo "SKIPPED: 32-bit Wine is not installed (.ci/install-deps installs wine32:i386)"
        exit 77
    fi
}

# A throwaway prefix in the run folder, quiet and without a desktop.
use_wine_prefix() {
    export WINEPREFIX=$1/prefix
    export WINEDEBUG=-all
    # No Mono or Gecko: nothing here needs them, and asking for them stalls the first boot.
    # No menu builder either: it would write desktop entries into the user's home.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    unset DISPLAY WAYLAND_DISPLAY
}

# The wineserver of this prefix, and with it every Wine process of the run.
stop_wineserver() {
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
}

fail() {
    echo "FAILED: $*"
    [ -z "${run:-}" ] || echo "(run folder kept: $run)"
    exit 1
}

# Whether the Windows build in $1 holds a part built from Debian's source packages
# (store, zones, lengths, http); without it a test says what it leaves out.
has_feature() {
    grep -qx "$2" "$1/windows-features.txt" 2>/dev/null
}
