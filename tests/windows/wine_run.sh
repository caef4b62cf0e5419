# Sourced by the Wine tests after they have made their run folder $run: a throwaway
# prefix in it, quiet and without a desktop, and the helpers both tests use.
export WINEPREFIX=$run/prefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and asking for them stalls the first boot.
# No menu builder either: it would write desktop entries into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# The wineserver of this prefix, and with it every Wine process of the run.
stop_wineserver() {
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
}

fail() {
    echo "FAILED: $*"
    echo "(run folder kept: $run)"
    exit 1
}
