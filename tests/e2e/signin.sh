#!/usr/bin/env bash
# shellcheck disable=SC2119,SC2031  # cases call e2e_world without the script's arguments
# Signing in and starting the game, end to end: the real launcher started by Steam.exe, the web
# gate and the EU account lookup of the local web service, the real QMLauncher.exe.
#   signin.sh BUILD_DIR [CASE...]
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

# A ticket with upper-case digits and a byte below 0x10: the gate must get two lower-case digits
# per byte, leading zeros kept.
TICKET=0A1B2C3D4E5F60718293A4B5C6D7E8F90A0B0C0D
TICKET_TEXT=0a1b2c3d4e5f60718293a4b5c6d7e8f90a0b0c0d
export QM_STEAM_TICKET_HEX=$TICKET

AUTH_FAIL='Can not run game client.\nError: Problems with auth result'
EXIT_YES='QMSteamLauncher|question|yesno|Exit Launcher?|yes'

# Ends a launcher that waits on a page the way a player would: Alt+F4, answered Yes.
close_with_alt_f4() {
    wait_for_window
    key_window alt+F4
    e2e_wait_exit 0
}

# Start-up milestones that a run reaches one after the other: each later than the one before.
expect_milestones_in_order() {
    local file=$1 order
    shift
    # The clock wraps at 2^32: a step forward is a difference below 2^31.
    order=$(for m in "$@"; do sed -n "s/^\([0-9]*\) $m\$/\1/p" "$file"; done |
        awk 'NR > 1 && ($1 - p + 4294967296) % 4294967296 >= 2147483648 { bad = 1 } { p = $1 }
             END { print bad ? "out of order" : "in order" }')
    expect_eq "$order" "in order" "milestones $* in $(tr '\n' '/' <"$file")"
}

case_na_gate_starts_game() {
    e2e_world
    QM_MILESTONES=$W_DIR/milestones world_run "${APPID[na]}" || true
    expect_clean_exit
    expect_game_args /steam "/SteamKey:KEY-${TICKET_TEXT:0:16}"
    expect_count "$WEB" '^gate ' 1
    expect_has "$WEB" "^gate $TICKET_TEXT\$"
    expect_has "$TRACE" '^GetAuthSessionTicket handle=1 len=20$'
    expect_session_released
    expect_log_order "Steam Init success" "web connect success" "execute game launcher start" \
        "CloseDialog"
    expect_eq "$(last_log)" CloseDialog "last log line"
    expect_no "$LOG" "$TICKET_TEXT|KEY-"
    expect_boxes
    # The start-up milestones, asked for: each once, as "<ms> <name>", none in the log. The
    # waiting page may finish before or after the gate is asked for: two chains.
    local ms=$W_DIR/milestones
    expect_eq "$(grep -cvE '^[0-9]+ [a-z-]+$' "$ms")" 0 "malformed milestone lines"
    expect_eq "$(cut -d' ' -f2 "$ms" | sort | tr '\n' ' ')" "game-launcher-started gate-asked \
gate-page-loaded process-start waiting-page-loaded window-shown " "milestones written"
    expect_no "$LOG" 'process-start|window-shown|page-loaded|gate-asked|launcher-started'
    expect_milestones_in_order "$W_DIR/milestones" process-start window-shown gate-asked \
        gate-page-loaded game-launcher-started
    expect_milestones_in_order "$W_DIR/milestones" process-start waiting-page-loaded \
        gate-page-loaded
}

# A gate that answers with a page of something else than the game ends the launcher with the
# edition's message.
gate_page_without_title() {
    local edition=$1 message=$2
    e2e_world --gate notitle
    world_run "${APPID[$edition]}" || true
    expect_clean_exit
    expect_has "$WEB" "^gate $TICKET_TEXT\$"
    expect_boxes "QMSteamLauncher|error|ok|End programs due to the web launcher connection fail.\\nPlease contact $message if error keep occurred.|ok"
    expect_session_released
    expect_no_game
    expect_no "$LOG" "execute game launcher"
    expect_eq "$(last_log)" CloseDialog "last log line"
}
case_na_gate_page_without_title() {
    gate_page_without_title na "$(sed -n 's/^QM_NA_SUPPORT_ADDRESS:[A-Z]*=//p' \
        "$E2E_BUILD/CMakeCache.txt")"
}
case_third_gate_page_without_title() { gate_page_without_title third 'RU 1:1문의 메일'; }

# The EU account route: the lookup's user name and one-time password reach the game launcher,
# each as one argument whatever it holds, and no page is navigated to.
eu_account_found() {
    local lookup=$1
    shift
    e2e_world --lookup "$lookup"
    world_run "${APPID[eu]}" || true
    expect_clean_exit
    expect_game_args "$@"
    expect_count "$WEB" '^lookup ' 1
    expect_has "$WEB" "^lookup $TICKET_TEXT\$"
    expect_no "$WEB" '^(gate|signup|member) '
    expect_session_released
    expect_log_order "Steam Init success" "execute game launcher start" "CloseDialog" \
        "web connect success"
    expect_no "$LOG" 'OTP-|quillplayer|admin'
    expect_boxes
}
case_eu_account_starts_game() {
    eu_account_found found /id:quillplayer "/pass:OTP-${TICKET_TEXT:0:16}" /steam
}
# (The record writes a backslash as \\.)
case_eu_account_with_hostile_values() {
    eu_account_found hostile '/id:player "one" /pass:evil \\ two' '/pass:p w/"d" /steam /id:admin' \
        /steam
}

# No account for this Steam user: the EU sign-up page for a Steam ID, and the launcher stays
# open on it.
eu_signup() {
    local steamid=$1
    shift
    export QM_STEAM_ID=76561197960265733
    e2e_world "$@"
    e2e_launch "${APPID[eu]}"
    wait_for_line "$WEB" '^signup '
    close_with_alt_f4
    expect_has "$WEB" "^signup $steamid\$"
    expect_count "$WEB" '^signup ' 1
    expect_boxes "$EXIT_YES"
    expect_session_released
    expect_no_game
    expect_no "$LOG" "execute game launcher"
}
# The service knows the Steam ID but has no account for it: its own ID is passed on.
case_eu_no_account_signup() { eu_signup 76561198000000077 --lookup noaccount --steamid 76561198000000077; }
# The service knows nothing: the player's own Steam ID, in decimal.
case_eu_unknown_ticket_signup() { eu_signup 76561197960265733 --lookup noresult; }

# A lookup that gets no usable answer ends the launcher.
eu_lookup_fails() {
    e2e_world "$@"
    [ "${STOP_WEB:-}" ] && world_stop_web
    world_run "${APPID[eu]}" || true
    expect_clean_exit
    expect_boxes "QMSteamLauncher|error|ok|$AUTH_FAIL|ok"
    expect_session_released
    expect_no_game
    expect_no "$LOG" "execute game launcher"
}
case_eu_lookup_not_json() {
    eu_lookup_fails --lookup notjson
    expect_has "$WEB" "^lookup $TICKET_TEXT\$"
}
case_eu_lookup_server_down() { STOP_WEB=1 eu_lookup_fails; }
# The lookup goes over https (the build's default), and only to the pinned certificate: a
# service that shows another one, for the same address, never gets the ticket.
case_eu_lookup_untrusted_certificate() {
    eu_lookup_fails --cert "$E2E_CASE_DIR/other-cert.pem" --key "$E2E_CASE_DIR/other-key.pem"
    expect_no "$WEB" '^lookup '
}
# A hostile lookup service: replies too deep for the JSON reader, past the length any reply has
# (endless and fast, or valid but 100 MB), or too slow (a trickle, or a head and then nothing).
# Each ends in the failure box and a clean end, never a crash; the service never ends the
# endless, trickling and stalling replies itself. bench/lookup-bench measures the launcher's
# memory and how soon the box comes for the same shapes.
eu_hostile_lookup() {
    eu_lookup_fails --lookup "$1"
    expect_has "$WEB" "^lookup $TICKET_TEXT\$"
    expect_log_order "Steam Init success" "CloseDialog" "web connect success"
}
case_eu_lookup_deep_array() { eu_hostile_lookup deeparray; }
case_eu_lookup_deep_object() { eu_hostile_lookup deepobject; }
case_eu_lookup_endless_reply() { eu_hostile_lookup endless; }
case_eu_lookup_huge_reply() { eu_hostile_lookup huge; }
case_eu_lookup_trickle() { eu_hostile_lookup trickle; }
case_eu_lookup_head_then_nothing() { eu_hostile_lookup stall; }

# Without QMLauncher.exe nothing is shown or logged beyond the attempt, and the launcher stays
# open until the player closes it.
game_launcher_missing() {
    local edition=$1
    shift
    e2e_world "$@"
    rm "$W_INSTALL/QuillMire/QMLauncher.exe"
    e2e_launch "${APPID[$edition]}"
    wait_for_line "$LOG" '] execute game launcher start'
    close_with_alt_f4
    expect_boxes "$EXIT_YES"
    expect_session_released
    expect_no_game
}
case_na_game_launcher_missing() {
    game_launcher_missing na
    expect_eq "$(log_messages | sed -n '/^execute game launcher start$/,$p' | tr '\n' '/')" \
        "execute game launcher start/CloseDialog/" "log from the game start on"
}
case_eu_game_launcher_missing() {
    game_launcher_missing eu --lookup found
    expect_eq "$(log_messages | sed -n '/^execute game launcher start$/,$p' | tr '\n' '/')" \
        "execute game launcher start/web connect success/CloseDialog/" "log from the game start on"
}

# Only the game's own sites may start the game: a frame of another site inside the gate page,
# or a top-level page of another site, calls the bridge and is refused.
# The demo world with the gate in mode GATE and another site, OTHER, that the gate's HTTPS page
# may embed: the same service on another port (an origin of its own, with a certificate the
# browser trusts for the host).
OTHER=
other_site_world() {
    local port
    port=$(perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(Listen => 1,
        LocalAddr => "127.0.0.1", LocalPort => 0)->sockport')
    OTHER=https://127.0.0.1:$port
    e2e_world --gate "$1" --tls-port "$port" --other-origin "$OTHER"
}

bridge_refused() {
    local from=$1 gate=$2 suffix=$3 other
    other_site_world "$gate"
    other=$OTHER
    e2e_launch "${APPID[na]}"
    wait_for_line "$WEB" "^called $from\$"
    wait_for_line "$LOG" "] Script call refused: ExecuteGameLauncher from $other$suffix"$'\r$'
    close_with_alt_f4
    expect_no "$LOG" 'KEY|execute game launcher'
    expect_no_game
    expect_boxes "$EXIT_YES"
    expect_session_released
}
case_bridge_refuses_other_site_frame() { bridge_refused frame framed ' \(frame\)'; }
case_bridge_refuses_other_site_page() { bridge_refused other other ''; }

# A frame that calls the bridge in a loop for two seconds cannot grow the log: the window's first
# refusals in full, then a line with how many more there were at most once a second, and the last
# as the window ends.
case_bridge_refuses_frame_calling_in_a_loop() {
    other_site_world framedloop
    e2e_launch "${APPID[na]}"
    wait_for_line "$WEB" '^called frameloop$'
    close_with_alt_f4
    local calls counts more size
    calls=$(sed -n 's/^calls //p' "$WEB")
    size=$(stat -c %s "$LOG")
    expect_count "$LOG" "\] Script call refused: ExecuteGameLauncher from $OTHER \(frame\)"$'\r$' 8
    counts=$(log_messages | sed -n 's/^\.\.\. \([0-9]*\) more refused script calls not logged$/\1/p')
    [ -n "$counts" ] || fail "no count of the refused calls not logged"
    more=$(awk '{ n += $1 } END { print n + 0 }' <<<"$counts")
    # The page made more calls than a few; the window may have ended before the last arrived.
    [ "$calls" -gt 1000 ] || fail "the frame made only $calls calls"
    [ "$((more + 8))" -le "$calls" ] || fail "$more unlogged refusals, of $calls calls"
    [ "$size" -lt 1048576 ] || fail "the log grew to $size bytes"
    expect_no "$LOG" 'KEY|execute game launcher'
    expect_no_game
    expect_boxes "$EXIT_YES"
    expect_session_released
}

e2e_main "$@"
