# Wine for the Windows build's tests, sourced by scripts/test --windows and the Windows
# end-to-end scripts. A private prefix inside the build tree, 64-bit only, no browser engine or
# .NET to install, no crash dialog (it would hang a run), no managed windows, and every program in
# one virtual desktop (without a window manager each window shown or hidden otherwise waits for
# one, up to 2 s; a GUI program needs a display, the caller's or Xvfb's). One wineserver kept up for the run starts each program in
# about 0.1 s instead of 1.6 s.
#   wine_setup BUILD_DIR     makes or reuses BUILD_DIR/wineprefix and starts the server, unless
#                            it is up already; with QM_WINE_OWN_PREFIX set (an end-to-end test's
#                            own, tests/support/run-isolated.sh) the prefix is that one instead,
#                            made from BUILD_DIR's on first use, with a server of its own
#   wine_stop                ends the server and waits for its end
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

wine_setup() {
    local build_prefix
    build_prefix="$(realpath -m "$1")/wineprefix"
    export WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
    wine_ready "$build_prefix"
    export WINEPREFIX=$build_prefix
    if [[ -n "${QM_WINE_OWN_PREFIX:-}" ]]; then
        [[ -f "$QM_WINE_OWN_PREFIX/.qm-ready" ]] ||
            wine_copy_prefix "$build_prefix" "$QM_WINE_OWN_PREFIX"
        export WINEPREFIX=$QM_WINE_OWN_PREFIX
    fi
    # Already up (started by an earlier call of this run, which readied it): nothing to do.
    "$WINESERVER" -p 2>/dev/null || return 0
    # The first program of a server starts Wine's background services, which keep the output of
    # whoever ran it open: a throwaway program takes that, not a test whose end CTest waits for.
    "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
    # Likewise the virtual desktop: the first program with a window (or a message queue) would
    # start it and lend it its output, and the desktop lives as long as programs keep coming, so
    # CTest would wait for that first test to the end of the run. Started here, on the caller's
    # display, it is nobody's.
    "$WINE64" explorer /desktop=qm,1024x768 </dev/null >/dev/null 2>&1 &
}

# Makes the prefix PREFIX once, under a lock: tests that start side by side may all find it
# missing.
wine_ready() {
    [[ ! -f "$1/.qm-ready" ]] || return 0
    local lock
    exec {lock}>"$1.lock"
    flock "$lock"
    if [[ ! -f "$1/.qm-ready" ]]; then
        rm -rf "$1" && mkdir -p "$1"
        WINEPREFIX=$1 "$WINE64" wineboot -i >/dev/null 2>&1
        WINEPREFIX=$1 "$WINESERVER" -w
        local reg="$1/qm-settings.reg"
        printf '%s\r\n' 'REGEDIT4' '' \
            '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
            '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="qm"' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"qm"="1024x768"' '' >"$reg"
        WINEPREFIX=$1 "$WINE64" regedit /S "$reg" >/dev/null 2>&1
        WINEPREFIX=$1 "$WINESERVER" -w
        touch "$1/.qm-ready"
    fi
    exec {lock}>&-
}

# A copy of the readied prefix FROM at TO, made in a moment: Wine's program images (system32 and
# winsxs, nearly all of its 700 MB) are hard links, as no run writes them; the registry and the
# rest are copies, so that nothing one test's programs change reaches another.
wine_copy_prefix() {
    local from=$1 to=$2
    rm -rf "$to.part" && mkdir -p "$to.part"
    tar -C "$from" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
        -cf - . | tar -C "$to.part" -xf -
    cp -al "$from/drive_c/windows/system32" "$from/drive_c/windows/winsxs" \
        "$to.part/drive_c/windows/"
    mv "$to.part" "$to"
}

wine_stop() {
    # Waits for the server's end, so that the next wine_setup starts (and readies) a new one.
    [[ -n "${WINEPREFIX:-}" ]] || return 0
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
}
