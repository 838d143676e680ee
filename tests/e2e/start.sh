#!/usr/bin/env bash
# shellcheck disable=SC2119,SC2031  # cases call e2e_world without the script's arguments
# The launcher's start, end to end: who started it, what Steam gives it, and the old executable
# that an earlier self-update left behind.
#   start.sh BUILD_DIR [CASE...]
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

STEAM_MSG='This application needs to be launched from Steam.\nPlease, try to launch again from Steam.'
unset SteamAppId SteamGameId

# Refused starts: the message, the log lines in order, Steam shut down, no game.
expect_refused() {
    local box=$1
    shift
    expect_boxes "QMSteamLauncher|error|ok|$box|ok"
    expect_log_order "$@"
    expect_eq "$(last_log)" CloseDialog "last log line"
    expect_has "$TRACE" '^SteamAPI_Shutdown$'
    expect_no_game
    expect_no "$WEB" '^(gate|lookup) '
}

case_not_started_by_steam() {
    e2e_world
    e2e_run_direct
    expect_eq "$E2E_RC" 0 "exit code"
    expect_refused "$STEAM_MSG" "Steam Init fail - 1" CloseDialog
    expect_no "$LOG" "Steam Init start"
    expect_no "$TRACE" '^SteamAPI_Init'
}

# The restart marker skips the parent test; without Steam's application ID the session then
# cannot start.
case_restart_marker_without_steam() {
    e2e_world
    e2e_run_direct QMSteamLauncher.exe
    expect_refused "$STEAM_MSG (-1)" "Steam Init start" "Steam Init fail - 2" CloseDialog
    expect_no "$LOG" "Steam Init fail - 1"
    expect_has "$TRACE" '^SteamAPI_Init fail: no SteamAppId$'
}

# A launcher restarted by its predecessor inherits Steam's environment and signs in.
case_restart_marker_signs_in() {
    e2e_world
    SteamAppId=${APPID[na]} e2e_run_direct QMSteamLauncher.exe
    expect_eq "$E2E_RC" 0 "exit code"
    expect_game_args /steam "/SteamKey:KEY-$(sed -n 's/^gate //p' "$WEB" | cut -c1-16)"
    expect_session_released
    expect_no "$LOG" "Steam Init fail"
}

case_unknown_app_id() {
    e2e_world
    world_run 123456 || true
    expect_clean_exit
    expect_refused "$STEAM_MSG (-2)" "Steam Init start" "GetAppID fail : 123456" \
        "Steam Init fail - 2" CloseDialog
    expect_no "$TRACE" '^GetAuthSessionTicket'
}

# Steam hands out a ticket handle without ticket bytes: refused, and the handle is still given
# back.
case_empty_ticket() {
    e2e_world
    QM_STEAM_TICKET_EMPTY=1 world_run "${APPID[na]}" || true
    expect_clean_exit
    expect_refused "$STEAM_MSG (-3)" "Steam Init start" "get steam ticket fail ticket Invalid" \
        "Steam Init fail - 2" CloseDialog
    expect_session_released
}

# An old launcher, moved aside to QMSteamLauncher.tmp by a self-update, still runs and so holds
# its file: the new launcher cannot delete it, ends the old one by its name and then can. A
# private process namespace keeps the search by name from reaching any other program of that name
# on this machine.
case_leftover_tmp_held_by_old_launcher() {
    unshare --pid --fork --mount-proc true 2>/dev/null ||
        skip_case "no private process namespace here (needs root)"
    e2e_world
    export W_INSTALL W_DIR W_BIN E2E_HERE APPID_NA=${APPID[na]}
    # shellcheck disable=SC2016  # expanded by the inner shell
    unshare --pid --fork --mount-proc bash -c '
        set -euo pipefail
        source "$E2E_HERE/../../scripts/lib/world.sh"
        cd "$W_INSTALL"
        # The old launcher, started by hand: it stops at its unanswered "not from Steam" box.
        QM_MESSAGEBOX_LOG=$W_DIR/old-boxes.log ./QMSteamLauncher.exe >"$W_DIR/old.out" 2>&1 &
        echo $! >"$W_DIR/old.pid"
        disown
        for _ in $(seq 600); do grep -q "Steam Init fail - 1" QMSteamLauncher.log 2>/dev/null && break; sleep 0.1; done
        mv QMSteamLauncher.exe QMSteamLauncher.tmp
        cp "$W_BIN/QMSteamLauncher.exe" QMSteamLauncher.exe
        world_run "$APPID_NA" || true
        # Whether the old one has ended, as seen inside the namespace.
        if kill -0 "$(cat "$W_DIR/old.pid")" 2>/dev/null; then echo running; else echo ended; fi >"$W_DIR/old.state"
    '
    expect_eq "$(cat "$W_DIR/old.state")" ended "the old launcher"
    [ ! -e "$W_INSTALL/QMSteamLauncher.tmp" ] || fail "QMSteamLauncher.tmp is still there"
    expect_log_order "Steam Init fail - 1" \
        "Util Delete file: ($(install_path QMSteamLauncher.tmp)) failed!" \
        "?KillProcess: QMSteamLauncher.exe" \
        "Util Delete file: ($(install_path QMSteamLauncher.tmp)) Success!" "Steam Init success" \
        "execute game launcher start" "CloseDialog"
    expect_clean_exit
    expect_game_args /steam "/SteamKey:KEY-$(sed -n 's/^gate //p' "$WEB" | cut -c1-16)"
}

shown_launcher_window() {
    xdotool search --onlyvisible --pid "$(launcher_pid)" 2>/dev/null | grep -m1 .
}

# A patch server that sends the version descriptor a byte every two seconds never stalls, yet
# would hold the start for half a minute with no window shown: the download's deadline (shortened
# here to 4 s) ends it as a stalled transfer, with the descriptor's failure box. The window then
# stays, as after any failed descriptor, until it is closed.
case_descriptor_trickled() {
    local dir=$E2E_CASE_DIR/hostile
    mkdir -p "$dir"
    printf '1.0.0.1\r\n123456\r\n' >"$dir/QMSteamLauncher.cfg"
    "$W_TOOLS/qm_e2e_hostile_server" trickle "$dir/QMSteamLauncher.cfg" "$dir/port" \
        2>"$dir/hostile.err" &
    local hostile=$!
    for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
    [ -s "$dir/port" ] || { kill "$hostile"; fail "the hostile server did not start"; }
    W_NGINX_EXTRA="location = /Game/QuillMire/Launcher/QMSteamLauncher.cfg {
        proxy_pass http://127.0.0.1:$(cat "$dir/port"); proxy_http_version 1.1;
        proxy_buffering off; }"
    export W_NGINX_EXTRA
    e2e_world
    W_PIDS+=("$hostile")
    export QM_DOWNLOAD_DEADLINE_MS=4000
    e2e_launch "${APPID[na]}"
    wait_for_line "$BOXES" 'Failed to download QMSteamLauncher\.cfg - \(5\)'
    # Not sized yet (that comes after the descriptor): any shown window of the launcher's.
    WIN=$(wait_until "the launcher window" shown_launcher_window)
    key_window alt+F4
    e2e_wait_exit 0
    expect_boxes "QMSteamLauncher|error|ok|Failed to download QMSteamLauncher.cfg - (5)|ok" \
        "QMSteamLauncher|question|yesno|Exit Launcher?|yes"
    expect_log_order "Download File Start" "Internet query data available failed!" \
        "Failed to download QMSteamLauncher.cfg - (5)"
    expect_no "$TRACE" '^SteamAPI_Init'
    expect_no_game
}

# A swap stopped between its two steps leaves QMSteamLauncher.tmp as a second name of the
# launcher's own executable. The next start from Steam.exe removes that name at once and runs as
# usual: no box, no search by name (a decoy process named QMSteamLauncher.exe, in the private
# process namespace, must live on), the game started.
case_leftover_tmp_second_name_of_launcher() {
    unshare --pid --fork --mount-proc true 2>/dev/null ||
        skip_case "no private process namespace here (needs root)"
    e2e_world
    export W_INSTALL W_DIR W_BIN E2E_HERE APPID_NA=${APPID[na]}
    # shellcheck disable=SC2016  # expanded by the inner shell
    unshare --pid --fork --mount-proc bash -c '
        set -euo pipefail
        source "$E2E_HERE/../../scripts/lib/world.sh"
        mkdir -p "$W_DIR/decoy"
        cp /bin/sleep "$W_DIR/decoy/QMSteamLauncher.exe"
        "$W_DIR/decoy/QMSteamLauncher.exe" 600 &
        decoy=$!
        ln "$W_INSTALL/QMSteamLauncher.exe" "$W_INSTALL/QMSteamLauncher.tmp"
        world_run "$APPID_NA" || true
        if kill -0 "$decoy" 2>/dev/null; then echo running; else echo ended; fi >"$W_DIR/decoy.state"
        kill "$decoy" 2>/dev/null || true
    '
    expect_eq "$(cat "$W_DIR/decoy.state")" running "the other process named QMSteamLauncher.exe"
    [ ! -e "$W_INSTALL/QMSteamLauncher.tmp" ] || fail "QMSteamLauncher.tmp is still there"
    expect_eq "$(stat -c %h "$W_INSTALL/QMSteamLauncher.exe")" 1 "names of QMSteamLauncher.exe"
    expect_no_box
    expect_no_log "KillProcess"
    expect_no_log "Remove used file fail - 1"
    expect_log_order "Util Delete file: ($(install_path QMSteamLauncher.tmp)) Success!" \
        "Steam Init success" "execute game launcher start" "CloseDialog"
    expect_clean_exit
    expect_game_args /steam "/SteamKey:KEY-$(sed -n 's/^gate //p' "$WEB" | cut -c1-16)"
}

e2e_main "$@"
