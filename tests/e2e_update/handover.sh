#!/usr/bin/env bash
# The whole hand-over between two versions of the real launcher: the installed 1.0.0.1 finds
# 1.0.0.2 published, shows its progress window, downloads and verifies the new executable, starts
# it from its side name with the restart marker on probation; the new one passes the parent test
# only by its marker and proves its start, the old one swaps it in and ends (its image keeps the
# second name until the next start), and the new one signs in through the gate and starts the
# game launcher (under Wine, which renders no page, it ends at the gate instead:
# upd_wait_gate_end).
#   handover.sh BUILD_DIR
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

# Slow enough that the progress window is surely up for a screenshot, still a few seconds only.
export W_NGINX_EXTRA="limit_rate 2m;"
# The session ticket the gate must receive, as lowercase hexadecimal text.
export QM_STEAM_TICKET_HEX=0A1B2C3D4E5F60718293A4B5C6D7E8F90A0B0C0D
upd_start "$1" handover
world_publish_launcher "$U_NEW"

# Every launcher process started in the install folder, with its command line, as the run goes.
watch_launchers() {
    while :; do
        for p in $(pgrep -f 'QMSteamLauncher\.exe' || true); do
            [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$W_INSTALL" ] || continue
            tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null && echo || true
        done
        sleep 0.05
    done >>"$U_DIR/launchers.txt"
}
watch_launchers &
U_PIDS+=($!)

upd_run_bg
upd_wait_window >/dev/null
if [ -n "${W_WINE:-}" ]; then
    # The window tree as another program reads it: the update window is the launcher window's
    # (no taskbar entry of its own), and its bar is the template's control 1000.
    world_prog qm_e2e_window_tree update "$E2E_WAIT" | tr -d '\r' >"$U_DIR/window-tree.txt" ||
        fail "the update window was not seen in the window tree: $(cat "$U_DIR/window-tree.txt")"
    [ "$(cat "$U_DIR/window-tree.txt")" = "owned=1
owner-same-process=1
owner-appwindow=1
appwindow=0
control-1000=msctls_progress32" ] || fail "update window in the window tree: $(cat "$U_DIR/window-tree.txt")"
fi
world_screenshot "$U_DIR/update-window.png"
# Under Wine, where no page renders, the new launcher ends with the box of a gate without a page.
upd_wait_gate_end

expect_log "*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*"
# The signed statement before the update window; the executable and its digest between the old
# launcher's progress timer and the removal of the checked digest.
[ "$(sed -n '/Timer Start!/,/Delete file: (.*QMSteamLauncher\.exe\.MD5)/p' "$W_INSTALL/QMSteamLauncher.log" |
    grep -cF 'Download file success!')" -eq 2 ] ||
    fail "expected exactly two successful downloads (executable, digest) during the update"
expect_log_order "Util Delete file: ($(install_path QMSteamLauncher.exe.statement)) Success!" \
    "*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*"
expect_log "Product version:1.0.0.2"
expect_log_order "Proved this launcher's start to its predecessor" \
    "The new launcher proved itself: it takes the name QMSteamLauncher.exe"
expect_no_log "Util Delete file: ($(install_path QMSteamLauncher.tmp)) Success!"
expect_no_log "Steam Init fail"
expect_no_log "Restore Launcher file"
expect_no_box_but_wine_end

# The restart marker and the probation's nonce are the new launcher's only arguments, so the
# parent test was never asked; the new launcher is started by the full path of its side name.
# (Wine pads a program's command line with blanks.)
grep -qE '^(/|Z:).*[/\\]QMSteamLauncher\.new QMSteamLauncher\.exe -probation:[0-9a-f]{32} *$' "$U_DIR/launchers.txt" ||
    fail "the new launcher was not seen with the restart marker: $(sort -u "$U_DIR/launchers.txt")"

expect_launcher_is "$U_NEW" "the published 1.0.0.2"
cmp -s "$W_PATCH/QMSteamLauncher.exe" "$W_INSTALL/QMSteamLauncher.exe" ||
    fail "the installed launcher differs from the published one"
expect_no_strays --swapped
[ "$(ls "$W_INSTALL" | sort | tr '\n' ' ')" = "QMSteamLauncher.exe QMSteamLauncher.log QMSteamLauncher.tmp QuillMire $W_STEAM_LIBRARY " ] ||
    fail "unexpected files in the install folder: $(ls "$W_INSTALL" | tr '\n' ' ')"

if [ -z "${W_WINE:-}" ]; then
    [ -s "$W_DIR/game.record" ] || fail "QMLauncher.exe was not started"
    grep -qx 'arg=/steam' "$W_DIR/game.record" || fail "QMLauncher.exe was not started with /steam"
    grep -q '^gate ' "$W_DIR/web.record" || fail "the new launcher never reached the gate"
else
    expect_has "$WEB" "^gate $(tr 'A-F' 'a-f' <<<"$QM_STEAM_TICKET_HEX")\$"
fi
echo "PASS: handover (screenshot $U_DIR/update-window.png)"
