#!/usr/bin/env bash
# shellcheck disable=SC2119,SC2031  # cases call e2e_world without the script's arguments
# The launcher window on the screen, end to end: the local waiting page as drawn, the window's
# size and frame, closing it, and moving it by its top strip. Pictures are taken of the private
# X server's screen (1024 x 768) and checked by the colours of the page's parts.
#   window.sh BUILD_DIR [CASE...]
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"

# The page's close button: 18 x 18 pixels, 8 from the right edge and 6 from the top.
CLOSE_X=$((468 - 8 - 9))
CLOSE_Y=$((6 + 9))

# A launcher that stays on its local waiting page: the EU account route finds an account but no
# game launcher to start, so no page is navigated to and the window waits for the player.
waiting_window() {
    e2e_world --lookup found
    rm "$W_INSTALL/QuillMire/QMLauncher.exe"
    e2e_launch "${APPID[eu]}"
    wait_for_window
    wait_for_line "$LOG" '] web connect success'
    wait_for_page
}

# Waits until the waiting page's text is on the screen, so its buttons are there too.
wait_for_page() {
    local left top
    read -r left top < <(window_position)
    SHOT=$E2E_CASE_DIR/waiting-page.png
    wait_until "the waiting page on the screen" \
        page_text_shown "$SHOT" "380x140+$((left + 44))+$((top + 290))"
}

page_text_shown() {
    world_screenshot "$1" && [ "$(pixels_like "$1" "$2" "#EAE9E9" 2%)" -gt 500 ]
}

# How many pixels of the picture FILE, cropped to WxH+X+Y, are within FUZZ of COLOUR.
pixels_like() {
    convert "$1" -crop "$2" +repage -fuzz "${4:-5%}" -fill black +opaque "$3" -fill white \
        -opaque "$3" -format '%[fx:round(mean*w*h)]' info:
}

case_waiting_page_drawn() {
    waiting_window
    local info left top
    info=$(xwininfo -id "$WIN")
    grep -q 'Width: 468$' <<<"$info" || fail "window width: $info"
    grep -q 'Height: 558$' <<<"$info" || fail "window height: $info"
    # No frame: the window manager put no border or title bar around it.
    xprop -id "$WIN" _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0$' ||
        fail "the window has a frame: $(xprop -id "$WIN" _NET_FRAME_EXTENTS)"
    # Centred on the 1024 x 768 screen.
    read -r left top < <(window_position)
    expect_eq "$left $top" "$(((1024 - 468) / 2)) $(((768 - 558) / 2))" "window position"

    # The background picture in its place (its yellow title line in the top strip, the grey
    # sign in the middle), the two buttons' light signs near the top right corner, and no page
    # text outside the window.
    local title sign buttons outside
    title=$(pixels_like "$SHOT" "468x36+$left+$top" "#F2C230")
    sign=$(pixels_like "$SHOT" "200x200+$((left + 134))+$((top + 90))" "#4A4A4A" 2%)
    buttons=$(pixels_like "$SHOT" "48x18+$((left + 414))+$((top + 6))" "#D8D8D8")
    outside=$(pixels_like "$SHOT" "270x768+0+0" "#EAE9E9" 2%)
    [ "$title" -gt 100 ] || fail "no title line at the top of the page ($title pixels; $SHOT)"
    [ "$sign" -gt 1000 ] || fail "no sign in the middle of the page ($sign pixels; $SHOT)"
    [ "$buttons" -gt 10 ] || fail "no buttons at the top right ($buttons pixels; $SHOT)"
    expect_eq "$outside" 0 "pixels of page text left of the window"

    key_window alt+F4
    e2e_wait_exit 0
}

# While the gate's site is slow to answer, the player sees the waiting page.
case_waiting_page_while_gate_loads() {
    e2e_world --gate hang
    e2e_launch "${APPID[na]}"
    wait_for_window
    wait_for_line "$LOG" '] web connect success'
    local left top
    read -r left top < <(window_position)
    # The browser gives the site up after a while and the launcher ends: the page must be on
    # the screen before that.
    until page_text_shown "$E2E_CASE_DIR/waiting-page.png" "380x140+$((left + 44))+$((top + 290))"; do
        kill -0 "$E2E_PID" 2>/dev/null || fail "the waiting page was never on the screen"
        sleep 0.2
    done
}

# No keeps the window; Yes ends the launcher and gives the Steam session back, whichever of the
# two ways asked. Enter and Escape never end the window.
case_close_button_no_then_alt_f4_yes() {
    export QM_MESSAGEBOX_ANSWERS=no,yes
    waiting_window
    click_window "$CLOSE_X" "$CLOSE_Y"
    wait_for_line "$BOXES" 'Exit Launcher\?.no$'
    # Had No ended the launcher, no second question would come.
    key_window alt+F4
    e2e_wait_exit 0
    expect_boxes "QMSteamLauncher|question|yesno|Exit Launcher?|no" \
        "QMSteamLauncher|question|yesno|Exit Launcher?|yes"
    expect_count "$LOG" '] CloseDialog' 1
    expect_session_released
    expect_no_game
}

case_keys_and_alt_f4_no_then_close_button_yes() {
    export QM_MESSAGEBOX_ANSWERS=no,yes
    waiting_window
    key_window Escape Return KP_Enter
    key_window alt+F4
    wait_for_line "$BOXES" 'Exit Launcher\?.no$'
    click_window "$CLOSE_X" "$CLOSE_Y"
    e2e_wait_exit 0
    # The keys before Alt+F4 were handled before its question: they asked and ended nothing.
    expect_boxes "QMSteamLauncher|question|yesno|Exit Launcher?|no" \
        "QMSteamLauncher|question|yesno|Exit Launcher?|yes"
    expect_count "$LOG" '] CloseDialog' 1
    expect_session_released
}

# The launcher asks the window manager for the move (a _NET_WM_MOVERESIZE request to the root
# window): qm_e2e_move_watch prints each such request the X server passes on, whichever window
# sent it, so the case sees what the launcher asked for as well as what became of it.
watch_move_requests() {
    MOVES=$W_DIR/moves.log
    "$E2E_BUILD/bin/qm_e2e_move_watch" >"$MOVES" 2>&1 &
    wait_for_line "$MOVES" '^ready$'
}

window_at() { [ "$(window_position)" = "$1 $2" ]; }

# A left drag that starts at most 36 pixels below the window's top moves the window, by as much
# as the pointer went; one that starts lower does not. The two presses are far enough apart that
# they never make a double click.
case_drag_by_top_strip_only() {
    waiting_window
    watch_move_requests
    local x0 y0
    read -r x0 y0 < <(window_position)
    drag_window 300 37 100 60
    # The launcher hands the move over anchored at the press, so the window ends where the
    # pointer took it however late the window manager got it; held until then.
    local x1=$((x0 - 70)) y1=$((y0 + 45))
    drag_window 200 36 -70 45 window_at "$x1" "$y1" ||
        fail "the window went from $x0 $y0 to $(window_position), not to $x1 $y1;" \
            "move requests: $(grep -v '^ready$' "$MOVES")"
    # One request, for the second press (window, press point, move, left button, by the
    # application): a request for the first press would have come before it.
    expect_eq "$(grep -v '^ready$' "$MOVES")" "moveresize $WIN $((x0 + 200)) $((y0 + 36)) 8 1 1" \
        "move requests"
    key_window alt+F4
    e2e_wait_exit 0
}

e2e_main "$@"
