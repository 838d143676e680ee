#!/bin/sh
# Runs a Windows GUI test program under Wine, in a Wine virtual desktop of its own (1024x768) on a
# private X server (run-with-xvfb.sh): no window manager, no 2 s wait per hidden window, and the
# program's output and exit code reach the caller unchanged (`wine explorer /desktop=... prog`
# would lose the exit code). The desktop is chosen for the program by name through Wine's
# per-program settings (AppDefaults\<program>.exe\Explorer), under a name of this run's own, and
# the settings are removed again afterwards. WINEPREFIX and the rest come from the caller
# (scripts/lib/wine.sh). Listing the tests needs no display and runs the program directly.
#   run-in-wine-desktop.sh PROGRAM.exe [ARGS...]
set -u
wine64=${WINE64:-/usr/lib/wine/wine64}
# A 32-bit program (PE machine 0x14c) runs under the 32-bit loader, in the same prefix: started
# through the 64-bit one, its windows find no display driver.
pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
[ -z "$pe" ] || [ "$(od -An -tx1 -j$((pe + 4)) -N2 "$1" | tr -d ' ')" != 4c01 ] ||
    wine64=/usr/lib/wine/wine
case " $* " in
    *" --gtest_list_tests "*) exec "$wine64" "$@" ;;
esac
if [ -z "${QM_WINE_DESKTOP_XVFB:-}" ]; then
    QM_WINE_DESKTOP_XVFB=1 exec "$(dirname "$0")/run-with-xvfb.sh" "$0" "$@"
fi

program=$(basename "$1")
desktop="qm-$$-$(date +%s%N)"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-wine-desktop.XXXXXX") || exit 1
settings() {
    # regedit wants the Windows line ends.
    printf '%s\r\n' REGEDIT4 '' "$@" >"$tmp/settings.reg"
    "$wine64" regedit /S "$tmp/settings.reg" </dev/null >/dev/null 2>&1
}
settings "[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$program\\Explorer]" \
    "\"Desktop\"=\"$desktop\"" '' \
    '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' "\"$desktop\"=\"1024x768\"" ''
"$wine64" "$@"
rc=$?
settings "[-HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\$program\\Explorer]" '' \
    '[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]' "\"$desktop\"=-" ''
rm -rf "$tmp"
exit $rc
