# shellcheck shell=bash disable=SC2034,SC2119  # variables for the scripts that source this
# The one library of the end-to-end scripts, on top of the demo world (scripts/lib/world.sh).
# Sourced; the scripts run with `set -euo pipefail`. Two kinds of script use it:
#
# Scripts of many cases (tests/e2e/*.sh, tests/steam/signin_library.sh) define each case as a
# function named case_NAME and end with `e2e_main "$@"`:
#   script.sh BUILD_DIR [CASE...]    runs the named cases (default: all of them), each in a world
#                                    of its own, and exits non-zero when any of them failed
#   script.sh --list                 prints the case names
#   E2E_KEEP=1 script.sh ...         keeps the cases' world folders also when all passed
# A case starts its world with e2e_world [webservice options...], runs the launcher with
# world_run (or e2e_launch in the background when it has to act on the window while the
# launcher runs) and checks what the run left behind with the expect_* functions. The tests
# always use a private X server, also when the caller has a display, so no window ever lands on
# someone's desktop.
#
# The self-update's scripts (tests/e2e_update/*.sh) run one case per call, in a world of their
# own under the build folder:
#   upd_start BUILD NAME          starts the world in BUILD/e2e_update/NAME (W_NGINX_EXTRA is
#                                 passed on) and stamps the newer launcher as $U_NEW (1.0.0.2)
#   upd_run_bg                    world_run for the North-American edition in the background
#   upd_wait_window               waits until the update window is on screen; prints its id
#
# Both report with fail TEXT: the first failed expectation ends the case and shows the world's
# files.

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/world.sh
source "$E2E_HERE/../../scripts/lib/world.sh"

# How long a wait may take before it counts as a hang; far beyond what a run needs, even on a
# loaded machine.
E2E_WAIT=${E2E_WAIT:-60}

fail() {
    echo "FAIL: $*" >&2
    e2e_show_world >&2
    exit 1
}

e2e_show_world() {
    [ -n "${W_DIR:-}" ] || return 0
    echo "--- install folder"
    ls -la "$W_DIR/install" 2>/dev/null || echo "(none)"
    local f
    for f in install/QMSteamLauncher.log boxes.log steam.trace steam.out game.record web.record; do
        echo "--- $f"
        if [ -f "$W_DIR/$f" ]; then cat "$W_DIR/$f"; else echo "(none)"; fi
    done
    echo "--- web.err (last lines)"
    tail -n 15 "$W_DIR/web.err" 2>/dev/null || true
}

# --- the world ------------------------------------------------------------------------------

e2e_world() {
    world_start "$E2E_BUILD" "$E2E_CASE_DIR/world" "$@" || fail "the world did not start"
    e2e_names
}

# The names the checks use for a started world's records.
e2e_names() {
    # The application IDs by edition name, so a table of cases can name the edition.
    declare -gA APPID=([na]=$W_NA_APPID [eu]=$W_EU_APPID [third]=$W_THIRD_APPID)
    LOG=$W_INSTALL/QMSteamLauncher.log
    BOXES=$W_DIR/boxes.log
    TRACE=$W_DIR/steam.trace
    GAME=$W_DIR/game.record
    WEB=$W_DIR/web.record
}

# Runs the launcher from Steam.exe in the background (as world_run does); E2E_PID is the run.
e2e_launch() {
    world_run "$@" &
    E2E_PID=$!
}

# Waits for the background run to end and checks how the launcher ended.
e2e_wait_exit() {
    local expected=${1:-0} i
    for ((i = 0; i < E2E_WAIT * 10; i++)); do
        kill -0 "$E2E_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$E2E_PID" 2>/dev/null && fail "the launcher did not end"
    wait "$E2E_PID" || true
    expect_has "$W_DIR/steam.out" "^launcher exited with code $expected\$"
}

# Runs the launcher without Steam.exe, as a user starting it from a shell would, with the same
# recording settings as world_run; the exit code is in E2E_RC.
e2e_run_direct() {
    E2E_RC=0
    local launcher=(./QMSteamLauncher.exe)
    [ -z "${W_WINE:-}" ] || launcher=("$WINE64" ./QMSteamLauncher.exe)
    (cd "$W_INSTALL" && LANG=C.UTF-8 LC_ALL=C.UTF-8 QM_MESSAGEBOX=auto \
        QM_MESSAGEBOX_LOG=$W_DIR/boxes.log QM_STEAM_TRACE=$W_DIR/steam.trace \
        QM_GAME_RECORD=$W_DIR/game.record QM_GAME_NO_WINDOW=1 \
        timeout 120 "${launcher[@]}" "$@" >"$W_DIR/direct.out" 2>&1) || E2E_RC=$?
}

# Waits until COMMAND... succeeds (what it prints then is the output); fails the case with WHAT
# when it never does.
wait_until() {
    local what=$1 i
    shift
    for ((i = 0; i < E2E_WAIT * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}

has_line() { [ -f "$1" ] && grep -qE -- "$2" "$1"; }

wait_for_line() { wait_until "'$2' in ${1#"$W_DIR"/}" has_line "$1" "$2"; }

# --- the launcher window ---------------------------------------------------------------------

# The launcher's visible top-level window of the launcher's size (GDK also makes a hidden leader
# window, and a message box is a window of its own).
launcher_window() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$(launcher_pid)" 2>/dev/null); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 468$'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

launcher_pid() {
    local pid
    pid=$(world_launcher_pids | tail -n 1)
    echo "${pid:-0}"
}

wait_for_window() {
    wait_until "the launcher window" launcher_window >/dev/null
    WIN=$(launcher_window)
}

# X Y of the window's top-left corner on the screen.
window_position() {
    xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        END {print x, y}'
}

# Presses the left button at window point (X, Y), drags it by (DX, DY) in a few steps, holds it
# there a moment and releases it. With COMMAND..., the button is held until COMMAND succeeds, the
# pointer stirring by a pixel meanwhile as a hand would (a window manager that takes a move over
# follows only the motion after it has); fails when it never does, the button released.
drag_window() {
    local x=$1 y=$2 dx=$3 dy=$4 left top step i
    shift 4
    read -r left top < <(window_position)
    xdotool mousemove --sync $((left + x)) $((top + y)) mousedown 1
    for step in 1 2 3 4 5; do
        xdotool mousemove --sync $((left + x + dx * step / 5)) $((top + y + dy * step / 5))
        sleep 0.05
    done
    sleep 0.3
    if [ $# -gt 0 ]; then
        for ((i = 0; i < E2E_WAIT * 10; i++)); do
            "$@" && break
            xdotool mousemove --sync $((left + x + dx)) $((top + y + dy + 1))
            xdotool mousemove --sync $((left + x + dx)) $((top + y + dy))
            sleep 0.1
        done
    fi
    xdotool mouseup 1
    [ $# -eq 0 ] || "$@"
}

click_window() {
    local left top
    read -r left top < <(window_position)
    xdotool mousemove --sync $((left + $1)) $((top + $2)) click 1
}

# Sends a key to the launcher window (the window gets the focus first).
key_window() {
    xdotool windowactivate --sync "$WIN" 2>/dev/null || xdotool windowfocus --sync "$WIN"
    xdotool key --clearmodifiers "$@"
}

# --- the self-update ---------------------------------------------------------------------------

U_PIDS=()
U_UPDATE_CAPTION="QMSteamLauncher UPDATE"

upd_start() {
    local build=$1 name=$2
    U_DIR=$(cd "$build" && pwd)/e2e_update/$name
    rm -rf "$U_DIR"
    mkdir -p "$U_DIR"
    trap 'upd_stop' EXIT
    world_init "$build"
    U_OLD=$U_DIR/old.exe
    cp "$build/bin/QMSteamLauncher.exe" "$U_OLD"
    U_NEW=$U_DIR/new.exe
    world_prog qm_stampversion "$U_OLD" "$U_NEW" 1.0.0.2 >/dev/null
    ! cmp -s "$U_OLD" "$U_NEW" || fail "the stamped copy is identical to the installed launcher"
    # A case that needs a server of its own starts it here, before nginx reads its directives.
    if declare -F upd_before_world >/dev/null; then upd_before_world; fi
    world_start "$build" "$U_DIR/world"
    e2e_names
    cmp -s "$U_OLD" "$W_INSTALL/QMSteamLauncher.exe" || fail "the world installed another launcher"
}

# The test's own verdict is its exit code; ending the world (whose waits report the ended
# processes' signals) must not change it.
upd_stop() {
    local rc=$? pid
    set +e
    for pid in "${U_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    world_stop
    exit "$rc"
}

upd_run_bg() {
    world_run "$W_NA_APPID" &
    U_RUN_PID=$!
}

# Waits for the background run; a run that outlives Steam.exe's own time limit is a hang.
upd_wait_run() {
    local rc=0
    wait "$U_RUN_PID" || rc=$?
    [ "$rc" -ne 124 ] || fail "the launcher did not end within world_run's time limit"
    return 0
}

# The box a North-American launcher ends with when the gate gives no game page, as boxes.log
# records it.
na_gate_box() {
    printf 'QMSteamLauncher|error|ok|%s|ok' "End programs due to the web launcher connection fail.\\nPlease \
contact $(world_setting QM_NA_SUPPORT_ADDRESS) if error keep occurred."
}

# Waits for a background run of the North-American edition that reaches the gate, and checks how
# it ended. On Linux the page renders and the run goes on to the game. Under Wine no page renders:
# the browser control completes the gate's document without a page, the page check finds no game
# page in it, and the launcher shows the edition's box (which the answer mode answers) and ends
# through CloseDialog, a moment after its request. There that end is checked (the gate asked, the
# box as the last one, CloseDialog in the log after the last request, the Steam session given back
# last) and the box is taken out of boxes.log, so that the case's own checks see the boxes of the
# rest of the run only.
upd_wait_gate_end() {
    upd_wait_run
    [ -n "${W_WINE:-}" ] || return 0
    expect_has "$WEB" "^gate "
    [ "$(boxes | tail -n 1)" = "$(na_gate_box)" ] ||
        fail "the run did not end with the box of a gate without a page: expected
$(na_gate_box)
as the last of
$(boxes)"
    log_messages | tac | sed -n '1,/^web connect success$/p' | grep -qx CloseDialog ||
        fail "no CloseDialog in the log after the last gate request"
    # The session's ticket given back, then the session shut down (an old launcher that handed
    # over to this one shuts its own unopened session down whenever it ends, before or after).
    awk '$1 == "GetAuthSessionTicket" { t = 0 } $1 == "CancelAuthTicket" { t = 1 }
         t == 1 && $1 == "SteamAPI_Shutdown" { t = 2 } END { exit t != 2 }' "$TRACE" ||
        fail "the Steam session was not given back at the end: $(tail -n 3 "$TRACE")"
    sed -i '$d' "$BOXES"
    [ -s "$BOXES" ] || rm -f "$BOXES"
}

update_window() {
    xdotool search --onlyvisible --name "^$U_UPDATE_CAPTION\$" 2>/dev/null | head -1 | grep .
}

# Under Wine the windows live inside its virtual desktop, out of the X server's sight: there the
# update window is taken as up once the update's timer has started.
update_started() { grep -qF "TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!" "$LOG" 2>/dev/null; }

upd_wait_window() {
    if [ -n "${W_WINE:-}" ]; then
        wait_until "the update's start" update_started
    else
        wait_until "the update window" update_window
    fi
}

# --- expectations ----------------------------------------------------------------------------

expect_has() {
    has_line "$1" "$2" || fail "no line matching '$2' in ${1#"$W_DIR"/}"
}

expect_no() {
    if has_line "$1" "$2"; then fail "a line matching '$2' in ${1#"$W_DIR"/}"; fi
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"
}

expect_count() {
    local n=0
    [ -f "$1" ] && n=$(grep -cE -- "$2" "$1" || true)
    [ "$n" -eq "$3" ] || fail "$3 lines matching '$2' expected in ${1#"$W_DIR"/}, found $n"
}

# The launcher log holds (or not) a line with the text TEXT.
log_has() { grep -qF -- "$1" "$LOG" 2>/dev/null; }
expect_log() { log_has "$1" || fail "the log lacks: $1"; }
expect_no_log() { ! log_has "$1" || fail "the log holds: $1"; }

# The messages of the launcher log, in order, without their time stamps and line ends.
log_messages() { sed -e 's/^\[[^]]*\] //' -e 's/\r$//' "$LOG"; }

# The launcher log holds LINES... in this order (other lines may come between them).
expect_log_order() {
    local got
    got=$(log_messages | grep -nFx -f <(printf '%s\n' "$@") | cut -d: -f2-)
    local want
    want=$(printf '%s\n' "$@")
    # Every wanted line once, in order; repeats of one of them would show up as a difference.
    [ "$got" = "$want" ] || fail "launcher log order: expected
$want
got
$got"
}

# The full path under which the launcher names NAME, a file of its install folder (the folder of
# its executable; under Wine the folder as drive Z: shows it).
install_path() {
    local dir
    dir=$(cd "$W_INSTALL" && pwd -P)
    if [ -n "${W_WINE:-}" ]; then
        printf 'Z:%s\\%s' "${dir//\//\\}" "$1"
    else
        printf '%s/%s' "$dir" "$1"
    fi
}

# The last message of the launcher log.
last_log() { log_messages | tail -n 1; }

# The boxes shown, one "caption|icon|buttons|text|answer" line each, in order; line breaks in
# the text are written as \n.
boxes() { if [ -f "$BOXES" ]; then tr '\t' '|' <"$BOXES"; fi; }

expect_boxes() {
    local want got
    want=$(printf '%s\n' "$@")
    got=$(boxes)
    [ "$got" = "$want" ] || fail "message boxes: expected
$want
got
$got"
}

# A box with the text TEXT was shown (whatever came before or after it).
expect_box() {
    awk -F'\t' -v t="$1" '$4 == t { found = 1 } END { exit !found }' "$BOXES" \
        2>/dev/null || fail "no message box with the text: $1"
}
expect_no_box() {
    [ ! -s "$BOXES" ] || fail "unexpected message box(es): $(cat "$BOXES")"
}

# No box, except under Wine the one every sign-in there ends with: with no browser engine the gate
# page never completes, and the launcher says the web launcher connection failed.
expect_no_box_but_wine_end() {
    if [ -n "${W_WINE:-}" ] && [ -s "$BOXES" ]; then
        ! grep -vF 'End programs due to the web launcher connection fail' "$BOXES" >/dev/null ||
            fail "unexpected message box(es): $(cat "$BOXES")"
        return 0
    fi
    expect_no_box
}

# Whether the new launcher that last proved its start has been answered by its predecessor (the
# swap, or why not): under Wine a run stopped at the gate request must not cut a hand-over short.
handover_settled() {
    [ -f "$LOG" ] || return 0
    awk '/Proved this launcher.s start to its predecessor/ { pending = 1 }
         /The new launcher (proved itself|failed its first start|was ended from outside)/ { pending = 0 }
         END { exit pending }' "$LOG"
}
wait_handover_settled() { wait_until "the hand-over's end" handover_settled; }

# Nothing of an update may stay behind: no second name of the old image, no descriptor, no
# download, no signature, no proof of a start. With --swapped [OLD] the run installed an update:
# the old image's second name stays until the next start removes it, and it is OLD (the
# installed launcher, U_OLD, unless named).
expect_no_strays() {
    local f old=${2:-${U_OLD:-}}
    for f in QMSteamLauncher.tmp QMSteamLauncher.new QMSteamLauncher.exe.MD5 \
        QMSteamLauncher.exe.sig QMSteamLauncher.cfg QMSteamLauncher.proof; do
        if [ "$f" = QMSteamLauncher.tmp ] && [ "${1:-}" = --swapped ] && [ -e "$W_INSTALL/$f" ]; then
            cmp -s "$old" "$W_INSTALL/$f" || fail "QMSteamLauncher.tmp is not the old launcher"
            continue
        fi
        [ ! -e "$W_INSTALL/$f" ] || fail "$f was left in the install folder"
    done
}

# The installed launcher is FILE (described as WHAT) and runnable.
expect_launcher_is() {
    # Windows has no execute bit: a file that Wine wrote carries none.
    [ -f "$W_INSTALL/QMSteamLauncher.exe" ] || fail "QMSteamLauncher.exe is missing"
    [ -n "${W_WINE:-}" ] || [ -x "$W_INSTALL/QMSteamLauncher.exe" ] || fail "QMSteamLauncher.exe is not executable"
    cmp -s "$1" "$W_INSTALL/QMSteamLauncher.exe" || fail "QMSteamLauncher.exe is not $2"
}

# The sign-in reached its end: under Wine the gate was asked (the run ends there without a page
# to read), on Linux the game launcher started.
expect_signed_in() {
    if [ -n "${W_WINE:-}" ]; then
        expect_has "$WEB" "^gate "
    else
        [ -s "$W_DIR/game.record" ] || fail "QMLauncher.exe was not started"
    fi
}

# A self-update case's normal start of the installed launcher: no update window, the old
# launcher kept, the sign-in.
expect_normal_start() {
    expect_no_log "*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*"
    expect_no_log "Restore Launcher file"
    expect_no_box
    expect_launcher_is "$U_OLD" "the installed launcher"
    expect_no_strays
    expect_signed_in
}

# Steam.exe reports how its child, the launcher it started, ended (a Windows Steam.exe ends its
# lines with a carriage return).
expect_clean_exit() { expect_has "$W_DIR/steam.out" "^launcher exited with code 0"$'\r'"?\$"; }

# The Steam session was given back: the ticket cancelled once, then Steam shut down.
expect_session_released() {
    expect_count "$TRACE" '^CancelAuthTicket 1$' 1
    local cancel shutdown
    cancel=$(grep -n '^CancelAuthTicket 1$' "$TRACE" | cut -d: -f1)
    shutdown=$(grep -n '^SteamAPI_Shutdown$' "$TRACE" | tail -n 1 | cut -d: -f1)
    if [ -z "$shutdown" ] || [ "$shutdown" -le "$cancel" ]; then
        fail "SteamAPI_Shutdown does not follow CancelAuthTicket in steam.trace"
    fi
}

expect_no_game() {
    [ ! -e "$GAME" ] || fail "the game launcher was started"
}

# The game launcher ran in the game folder with exactly ARGS... as its arguments.
expect_game_args() {
    # The launcher ends as soon as the game launcher's image runs; the record it writes may
    # follow a moment later.
    for _ in $(seq 100); do [ -f "$GAME" ] && break; sleep 0.1; done
    [ -f "$GAME" ] || fail "the game launcher was not started"
    local want
    want=$(printf 'cwd=%s\nargc=%d\n' "$W_INSTALL/QuillMire" $#
        for a in "$@"; do printf 'arg=%s\n' "$a"; done)
    local got
    got=$(grep -v '^time=\|^program=' "$GAME")
    [ "$got" = "$want" ] || fail "game launcher record: expected
$want
got
$got"
}

# Ends what a failed case left running: the launchers of its own install folder (Steam.exe then
# ends with them), then the world.
e2e_cleanup() {
    set +e
    local pid
    if [ -n "${W_INSTALL:-}" ]; then
        for pid in $(world_launcher_pids); do kill "$pid" 2>/dev/null; done
    fi
    [ -n "${E2E_PID:-}" ] && wait "$E2E_PID" 2>/dev/null
    world_stop
}

skip_case() {
    echo "skipped: $*"
    exit 77
}

# --- running cases ---------------------------------------------------------------------------

e2e_cases() { declare -F | awk '{print $3}' | sed -n 's/^case_//p'; }

e2e_main() {
    # The game launcher records its start and ends at once, with no window of its own.
    export QM_GAME_NO_WINDOW=1
    if [ "${1:-}" = "--list" ]; then
        e2e_cases
        return 0
    fi
    [ $# -ge 1 ] || {
        echo "usage: $0 BUILD_DIR [CASE...] | --list" >&2
        exit 2
    }
    E2E_BUILD=$(cd "$1" && pwd)
    shift
    # The build's programs by the names they have there (a Windows build's servers are the Linux
    # build's).
    world_init "$E2E_BUILD"
    local bin bins=("$W_BIN/QMSteamLauncher.exe" "$W_BIN/$W_STEAM_LIBRARY" "$W_BIN/QMLauncher.exe"
        "$W_BIN/Steam.exe" "$W_TOOLS/qm_webservice")
    # The Linux world reads the installed launcher's version with the probe.
    [ -n "$W_WINE" ] || bins+=("$W_BIN/qm_probe")
    for bin in "${bins[@]}"; do
        [ -e "$bin" ] || {
            echo "$bin is missing: build the default target first" >&2
            exit 1
        }
    done
    local cases=("$@")
    [ ${#cases[@]} -gt 0 ] || mapfile -t cases < <(e2e_cases)

    local root failed=() skipped=() name
    root=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e.XXXXXX")
    for name in "${cases[@]}"; do
        declare -F "case_$name" >/dev/null || {
            echo "no case $name" >&2
            exit 2
        }
        echo "== $name"
        # errexit is off inside an if or || list, so the case runs as a plain command.
        set +e
        (
            set -euo pipefail
            unset DISPLAY
            E2E_CASE_DIR=$root/$name
            mkdir -p "$E2E_CASE_DIR"
            trap 'e2e_cleanup' EXIT
            "case_$name"
        )
        local rc=$?
        set -e
        if [ "$rc" -eq 0 ]; then
            echo "ok $name"
        elif [ "$rc" -eq 77 ]; then
            skipped+=("$name")
        else
            echo "FAILED $name (files in $root/$name)"
            failed+=("$name")
        fi
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "failed: ${failed[*]}"
        return 1
    fi
    if [ -n "${E2E_KEEP:-}" ]; then echo "worlds kept in $root"; else rm -rf "$root"; fi
    # A run of only skipped cases says so to CTest.
    [ ${#skipped[@]} -gt 0 ] && [ ${#skipped[@]} -eq ${#cases[@]} ] && return 77
    return 0
}
