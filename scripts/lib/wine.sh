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
#   wine_keep BUILD_DIR      wine_setup for a run of many programs (scripts/test, a hand-run
#                            ctest): a world that ends the server with it starts it again for the
#                            programs that follow (QM_WINE_KEEP)
#   wine_stop                ends the server and waits for its end
#   wine_restart BUILD_DIR   wine_stop, then wine_setup once every process of the prefix is gone
#   wine_pids                the processes of this prefix still running, one "PID COMMAND" line
#                            each: the server, its services, the virtual desktop, every program
#   wine_left                after wine_stop: waits a moment for the processes of the prefix to
#                            go, prints those still there and fails if any are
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
        [[ "$(cat "$QM_WINE_OWN_PREFIX/.qm-ready" 2>/dev/null)" == "$WINE_PREFIX_MAKEUP" ]] ||
            wine_copy_prefix "$build_prefix.template" "$QM_WINE_OWN_PREFIX"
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

# The prefix's make-up, by number: a prefix of an older one is made again.
WINE_PREFIX_MAKEUP=2

# Makes the prefix PREFIX once, under a lock: tests that start side by side may all find it
# missing. Beside it PREFIX.template, a copy taken while no program runs in it, which the
# end-to-end tests' own prefixes are copied from: PREFIX itself is in use by the other tests of
# the run, whose programs write in it while a copy is read.
wine_ready() {
    [[ "$(cat "$1/.qm-ready" 2>/dev/null)" != "$WINE_PREFIX_MAKEUP" ]] ||
        [[ "$(cat "$1.template/.qm-ready" 2>/dev/null)" != "$WINE_PREFIX_MAKEUP" ]] || return 0
    local lock
    exec {lock}>"$1.lock"
    flock "$lock"
    if [[ "$(cat "$1/.qm-ready" 2>/dev/null)" != "$WINE_PREFIX_MAKEUP" ]]; then
        rm -rf "$1" && mkdir -p "$1"
        WINEPREFIX=$1 "$WINE64" wineboot -i >/dev/null 2>&1
        WINEPREFIX=$1 "$WINESERVER" -w
        # Wine's own fonts (fonts-wine) in the system's font folder: this Wine does not read them
        # from its data folder, and without them it draws the caption buttons as letters and lays
        # the dialogs out in another font. Beside them the CJK font (fonts-wqy-microhei), linked
        # behind Tahoma, the dialogs' and boxes' font, so that the Korean texts show their Hangul.
        local fonts="$1/drive_c/windows/Fonts" cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
        mkdir -p "$fonts"
        ln -sf /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
        [[ ! -f "$cjk" ]] || ln -sf "$cjk" "$fonts/"
        # A list of strings in REGEDIT4's hex(7): the bytes of each, a zero after each and at the end.
        local link
        link=$(printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0' | od -An -v -tx1 | tr -s ' \n' ',' |
            sed 's/^,//; s/,$//')
        local reg="$1/qm-settings.reg"
        printf '%s\r\n' 'REGEDIT4' '' \
            '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' '"Managed"="N"' '' \
            '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Explorer]' '"Desktop"="qm"' '' \
            '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' '"qm"="1024x768"' '' \
            '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]' \
            "\"Tahoma\"=hex(7):$link" "\"Microsoft Sans Serif\"=hex(7):$link" '' >"$reg"
        WINEPREFIX=$1 "$WINE64" regedit /S "$reg" >/dev/null 2>&1
        WINEPREFIX=$1 "$WINESERVER" -w
        echo "$WINE_PREFIX_MAKEUP" >"$1/.qm-ready"
        rm -rf "$1.template"
    fi
    if [[ "$(cat "$1.template/.qm-ready" 2>/dev/null)" != "$WINE_PREFIX_MAKEUP" ]]; then
        # No server of the prefix may write while the copy is read.
        WINEPREFIX=$1 "$WINESERVER" -k 2>/dev/null || true
        WINEPREFIX=$1 "$WINESERVER" -w 2>/dev/null || true
        rm -rf "$1.template"
        wine_copy_prefix "$1" "$1.template"
    fi
    exec {lock}>&-
}

# A copy of the readied prefix FROM at TO, made in a moment: Wine's program images (system32 and
# winsxs, nearly all of its 700 MB) are hard links, as no run writes them; the registry and the
# rest are copies, so that nothing one test's programs change reaches another. The font links
# are copied as links.
wine_copy_prefix() {
    local from=$1 to=$2
    rm -rf "$to.part" && mkdir -p "$to.part"
    tar -C "$from" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/winsxs \
        -cf - . | tar -C "$to.part" -xf -
    cp -al "$from/drive_c/windows/system32" "$from/drive_c/windows/winsxs" \
        "$to.part/drive_c/windows/"
    mv "$to.part" "$to"
}

wine_keep() {
    wine_setup "$1"
    export QM_WINE_KEEP=1
}

wine_stop() {
    # Waits for the server's end, so that the next wine_setup starts (and readies) a new one.
    [[ -n "${WINEPREFIX:-}" ]] || return 0
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
}

wine_restart() {
    # A program of the prefix still on its way up when the server ends starts a server of its
    # own, which is not kept up and ends with its last program; wine_setup would take it for the
    # run's (it is "already up"), skip the services and the desktop, and the next program could
    # meet it as it ends and die without a word. So the prefix is emptied first.
    local try
    for try in 1 2 3; do
        wine_stop
        wine_left >/dev/null && break
        [[ $try -lt 3 ]] || { echo "wine: processes of $WINEPREFIX outlive its server:" >&2; wine_pids >&2; }
    done
    wine_setup "$1"
}

wine_pids() {
    [[ -n "${WINEPREFIX:-}" ]] || return 0
    local exe proc root
    root=$(readlink /proc/self/root)
    # Wine's loaders and server only (a shell of ours that exported WINEPREFIX is none), of this
    # system's root (a chroot may run a prefix of the same path) and started with this prefix.
    while IFS= read -r exe; do
        proc=${exe%/exe}
        [[ "$(readlink "$proc/root" 2>/dev/null)" == "$root" ]] || continue
        tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        echo "${proc#/proc/} $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)"
    done < <(find /proc/[0-9]*/exe -maxdepth 0 \( -lname '*/wine/*' -o -lname '*/wine64*' \
        -o -lname '*/wineserver*' \) 2>/dev/null)
}

wine_left() {
    local left
    for _ in $(seq 50); do
        left=$(wine_pids)
        [[ -n "$left" ]] || return 0
        sleep 0.1
    done
    echo "$left"
    return 1
}
