#!/usr/bin/env bash
# shellcheck disable=SC2119,SC2031  # cases call e2e_world without the script's arguments
# The real launcher with the Steam library that lies beside it, end to end: the shape of the
# releases developers ship today (only the newer init entry, no SteamAPI_Init), and libraries the
# launcher cannot use. The world installs the older shape; each case puts its own in its place.
#   signin_library.sh BUILD_DIR [CASE...]
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

STEAM_MSG='This application needs to be launched from Steam.\nPlease, try to launch again from Steam.'

# Puts FILE beside the installed launcher as its Steam library; without FILE, none.
use_library() {
    rm -f "$W_INSTALL/libsteam_api.so"
    [ $# -eq 0 ] || cp "$1" "$W_INSTALL/libsteam_api.so"
}

current_library_signs_in() {
    local edition=$1
    shift
    e2e_world "$@"
    use_library "$W_BIN/steam-current/libsteam_api.so"
    world_run "${APPID[$edition]}" || true
    expect_clean_exit
    expect_count "$TRACE" '^SteamInternal_SteamAPI_Init versions=SteamUtils008,SteamUser019,SteamFriends015 ok$' 1
    expect_no "$TRACE" '^SteamAPI_Init'
    expect_session_released
    expect_boxes
}
case_current_library_na_gate_starts_game() {
    current_library_signs_in na
    expect_game_args /steam "/SteamKey:KEY-$(sed -n 's/^gate //p' "$WEB" | cut -c1-16)"
}
# The EU route: the account lookup's answer starts the game.
case_current_library_eu_account_starts_game() {
    current_library_signs_in eu --lookup found
    expect_game_args /id:quillplayer "/pass:OTP-$(sed -n 's/^lookup //p' "$WEB" | cut -c1-16)" /steam
}

# A library the launcher cannot use: the Steam message with " (-1)", a log line that says what is
# wrong with the file, the window's normal end, and nothing called in the library.
unusable_library() {
    local fault=$1
    world_run "${APPID[na]}" || true
    expect_clean_exit
    expect_boxes "QMSteamLauncher|error|ok|$STEAM_MSG (-1)|ok"
    expect_has "$LOG" "\] Steam library load fail : /.*/libsteam_api\.so: $fault"
    expect_log_order "Steam Init start" "Steam Init fail - 2" CloseDialog
    expect_eq "$(last_log)" CloseDialog "last log line"
    expect_no_game
    expect_no "$WEB" '^(gate|lookup) '
    [ ! -s "$TRACE" ] || fail "the launcher called into a library it cannot use"
}
case_missing_library_refused() {
    e2e_world
    use_library
    unusable_library 'cannot open shared object file'
}
case_library_without_init_refused() {
    e2e_world
    use_library "$E2E_BUILD/tests/steam/without-init/libsteam_api.so"
    unusable_library 'lacks SteamAPI_Init, SteamInternal_SteamAPI_Init.$'
}

e2e_main "$@"
