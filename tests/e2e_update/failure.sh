#!/usr/bin/env bash
# One failed self-update per run: after each, the old launcher is back under its own name,
# byte for byte, nothing of the update is left behind, and the log and the message boxes say
# what went wrong.
#   failure.sh BUILD_DIR CASE [exit]   (the cases are the table below; "exit" also asks that the
#                                      old launcher ends with code 0)
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2 check_exit=${3:-}

# CASE -> what is published (publish_<case> below), then the expected log lines and box texts,
# separated by "|"; a box text of "-" means no box at all.
declare -A WANT_LOG WANT_BOX
WANT_LOG[exe_404]="Failed to download QMSteamLauncher.exe - (9)|Failed to download Launcher file, Restore Launcher file"
WANT_BOX[exe_404]="Failed to download QMSteamLauncher.exe - (9)"
WANT_LOG[exe_chunked]="Internet http query info failed!|Failed to download QMSteamLauncher.exe - (4)|Failed to download Launcher file, Restore Launcher file"
WANT_BOX[exe_chunked]="Failed to download QMSteamLauncher.exe - (4)"
WANT_LOG[exe_cut_short]="Download file incomplete!|Failed to download QMSteamLauncher.exe - (10)|Failed to download Launcher file, Restore Launcher file"
WANT_BOX[exe_cut_short]="Failed to download QMSteamLauncher.exe - (10)"
WANT_LOG[md5_missing]="Failed to download QMSteamLauncher.exe.MD5 - (9)|Failed to check MD5 value of QMSteamLauncher.exe|Failed to download Launcher file, Restore Launcher file"
WANT_BOX[md5_missing]="Failed to download QMSteamLauncher.exe.MD5 - (9)|Failed to check MD5 value of QMSteamLauncher.exe"
for c in md5_upper_case md5_line_break md5_wrong; do
    WANT_LOG[$c]="Failed to check MD5 value of QMSteamLauncher.exe|Failed to download Launcher file, Restore Launcher file"
    WANT_BOX[$c]="Failed to check MD5 value of QMSteamLauncher.exe"
done
# The signed statement decides: missing, cut, changed after signing, signed by a key the launcher
# does not trust, for another product or platform; and another program published with a digest
# that matches it (what a party answering for the patch server can do), with or without the
# raw signature that launchers before the statement read; and a statement signed for the offered
# version over the bytes of another version (which the new launcher, finding itself older than
# offered, would take again at every start).
for c in statement_missing statement_cut statement_forged statement_unknown_key other_product \
    other_platform exe_swapped exe_swapped_unsigned exe_other_version; do
    WANT_LOG[$c]="Failed to check the signature of QMSteamLauncher.exe|Failed to download Launcher file, Restore Launcher file"
    WANT_BOX[$c]="Failed to check the signature of QMSteamLauncher.exe"
done
WANT_LOG[exe_other_version]="Update refused: the executable is not the one the signed statement names|${WANT_LOG[exe_other_version]}"
WANT_LOG[window_closed]="Terminate to download iQMSteamLauncher.exe, Restore Launcher file"
WANT_BOX[window_closed]="-"
[ -n "${WANT_LOG[$case]:-}" ] || { echo "unknown case: $case" >&2; exit 2; }

# Cases served by the hostile server: nginx hands the executable's address over to it.
hostile_mode() {
    U_PORT_FILE=$U_DIR/hostile.port
    "$W_TOOLS/qm_e2e_hostile_server" "$1" "$U_NEW" "$U_PORT_FILE" 2>"$U_DIR/hostile.err" &
    U_PIDS+=($!)
    wait_until "the hostile server's port" test -s "$U_PORT_FILE"
    W_NGINX_EXTRA="location = /Game/QuillMire/Launcher/QMSteamLauncher.exe {
        proxy_pass http://127.0.0.1:$(cat "$U_PORT_FILE"); proxy_http_version 1.1;
        proxy_buffering off; }"
    export W_NGINX_EXTRA
}
case $case in
    exe_chunked) upd_before_world() { hostile_mode chunked; } ;;
    exe_cut_short) upd_before_world() { hostile_mode short; } ;;
    # Slow enough that the download is surely still running when the window is closed.
    window_closed) export W_NGINX_EXTRA="limit_rate 200k;" ;;
esac

upd_start "$build" "$case"
world_publish_launcher "$U_NEW"
digest=$(cut -c1-32 "$W_PATCH/QMSteamLauncher.exe.MD5")
case $case in
    exe_404) rm "$W_PATCH/QMSteamLauncher.exe" ;;
    md5_missing) rm "$W_PATCH/QMSteamLauncher.exe.MD5" ;;
    md5_upper_case) printf '%s' "${digest^^}" >"$W_PATCH/QMSteamLauncher.exe.MD5" ;;
    md5_line_break) printf '%s\r\n' "$digest" >"$W_PATCH/QMSteamLauncher.exe.MD5" ;;
    md5_wrong) md5sum "$U_OLD" | cut -c1-32 | tr -d '\n' >"$W_PATCH/QMSteamLauncher.exe.MD5" ;;
    statement_missing) rm "$W_PATCH/QMSteamLauncher.exe.statement" ;;
    statement_cut) truncate -s -20 "$W_PATCH/QMSteamLauncher.exe.statement" ;;
    statement_forged)
        # The old launcher's bytes under the new statement's signature.
        sed -i -e "s/^size=.*/size=$(stat -c %s "$U_OLD")/" \
            -e "s/^sha256=.*/sha256=$(sha256sum "$U_OLD" | cut -c1-64)/" \
            "$W_PATCH/QMSteamLauncher.exe.statement"
        ;;
    statement_unknown_key)
        openssl genpkey -algorithm ed25519 -out "$U_DIR/stranger.pem" 2>/dev/null
        world_sign_statement "$U_NEW" 1.0.0.2 QMSteamLauncher "" "$U_DIR/stranger.pem"
        ;;
    other_product) world_sign_statement "$U_NEW" 1.0.0.2 QMOtherTool ;;
    other_platform)
        other=windows-x64
        [ "$(world_platform)" != windows-x64 ] || other=linux-x64
        world_sign_statement "$U_NEW" 1.0.0.2 QMSteamLauncher "$other"
        ;;
    exe_swapped | exe_swapped_unsigned)
        world_prog qm_stampversion "$U_OLD" "$U_DIR/other.exe" 1.0.0.3 >/dev/null
        cp "$U_DIR/other.exe" "$W_PATCH/QMSteamLauncher.exe"
        md5sum "$U_DIR/other.exe" | cut -c1-32 | tr -d '\n' >"$W_PATCH/QMSteamLauncher.exe.MD5"
        world_publish_cfg 1.0.0.2 "$(stat -c %s "$U_DIR/other.exe")"
        [ "$case" = exe_swapped ] || rm "$W_PATCH/QMSteamLauncher.exe.sig"
        ;;
    exe_other_version)
        world_prog qm_stampversion "$U_OLD" "$U_DIR/other.exe" 1.0.0.3 >/dev/null
        world_publish_unchecked "$U_DIR/other.exe" 1.0.0.2
        ;;
esac

# Under Wine one case keeps its first box up for a while, so that another program sees it in the
# window tree and a screenshot shows it (kept in the case's folder).
shot_box=""
if [ -n "${W_WINE:-}" ] && [ "$case" = md5_wrong ]; then
    shot_box=1
    export QM_MESSAGEBOX_DELAY_MS=5000
fi
upd_run_bg
if [ -n "$shot_box" ]; then
    box=$(world_prog qm_e2e_window_tree box "$E2E_WAIT" | tr -d '\r') ||
        fail "no box was seen in the window tree: $box"
    [ "$box" = "box=${WANT_BOX[$case]}" ] || fail "the box on screen: $box"
    world_screenshot "$U_DIR/failure-box.png"
fi
if [ "$case" = window_closed ]; then
    id=$(upd_wait_window)
    # Past the first few blocks, so the close lands in the middle of the transfer.
    sleep 1
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key --clearmodifiers alt+F4
fi
upd_wait_run

IFS='|' read -ra lines <<<"${WANT_LOG[$case]}"
for line in "${lines[@]}"; do expect_log "$line"; done
if [ "${WANT_BOX[$case]}" = "-" ]; then
    expect_no_box
else
    IFS='|' read -ra boxes <<<"${WANT_BOX[$case]}"
    for box in "${boxes[@]}"; do expect_box "$box"; done
fi
expect_no_log "Product version:1.0.0.2"
expect_no_log "Product version:1.0.0.3"
[ "$case" != exe_other_version ] ||
    expect_count "$LOG" "Update refused: the executable is not the one" 1
expect_launcher_is "$U_OLD" "the old launcher"
expect_no_strays
[ ! -e "$W_DIR/game.record" ] || fail "the game launcher was started after a failed update"
[ "$check_exit" != exit ] || expect_clean_exit
echo "PASS: $case${shot_box:+ (screenshot $U_DIR/failure-box.png)}"
