#!/usr/bin/env bash
# The new launcher on probation: started from its side name while QMSteamLauncher.exe still holds
# the old one, it takes the name only once it has proved its start. Genuine signed releases
# (tests/e2e_update/releases) that fail their first start are put back, one case per run:
#   exits  crashes  lacks_library  unrunnable  hangs
#       the release fails before its update check (ends with a code, crashes, lacks a library
#       of its install, is an image the system does not start, never answers): the old
#       launcher is back byte for byte, the log says why in one line, QMSteamLauncher.bad holds
#       the release's SHA-256, and the same start goes on to the game; the next start takes no
#       update of that release, and a later release is taken
#   slow  the release starts 2 s late, then normally: an ordinary update
# and a kill across the watch, with the slow release held in its start meanwhile:
#   kill_old  kill_new  kill_both  term_through_steam (SIGTERM to Steam.exe, passed on to the
#       old launcher): nothing is recorded as bad, and the next start takes the release and
#       reaches the game.
# In every case a decoy named QMSteamLauncher.exe runs from another folder during the hand-over
# and is never ended.
#   probation.sh BUILD_DIR CASE
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

# CASE -> the release published (a program of releases/), and for a release that fails, why the
# old launcher says it failed, on Linux and under Wine.
declare -A RELEASE=([exits]=exits [crashes]=crashes [lacks_library]=lacks_library
    [unrunnable]=unrunnable [hangs]=hangs [slow]=slow [kill_old]=slow [kill_new]=slow
    [kill_both]=slow [term_through_steam]=slow)
declare -A WHY_LINUX=([exits]="it ended with code 3" [crashes]="it crashed: signal 11"
    [lacks_library]="it ended with code 127" [unrunnable]="it could not be started: error 2"
    [hangs]="no proof of its start within 4000 ms")
declare -A WHY_WINE=([exits]="it ended with code 3" [crashes]="it crashed: exception 0xc0000005"
    [lacks_library]="it crashed: exception 0xc0000135"
    [unrunnable]="it could not be started: error 193" [hangs]="no proof of its start within 4000 ms")
[ -n "${RELEASE[$case]:-}" ] || {
    echo "unknown case: $case" >&2
    exit 2
}
# A hung release is ended by the watch's bound, which a test keeps short.
[ "$case" != hangs ] || export QM_PROBATION_MS=4000

upd_start "$build" "probation_$case"
trap 'probation_stop' EXIT
ext=""
[ -z "${W_WINE:-}" ] || ext=.exe
why=${WHY_LINUX[$case]:-}
[ -z "${W_WINE:-}" ] || why=${WHY_WINE[$case]:-}
U_RELEASE=$U_DIR/release.exe
world_prog qm_stampversion "$W_BIN/qm_release_${RELEASE[$case]}$ext" "$U_RELEASE" 1.0.0.2 >/dev/null
world_publish_launcher "$U_RELEASE" >/dev/null
release_sha=$(sha256sum "$U_RELEASE" | cut -c1-64)

# The launchers of the install folder started under NAME (QMSteamLauncher.exe, or .new for one
# on probation), oldest first.
launchers_named() {
    local pid name
    for pid in $(pgrep -f 'QMSteamLauncher\.(exe|new)' || true); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$W_INSTALL" ] || continue
        name=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1) || continue
        # A Windows program's first argument is a Windows path.
        [ "${name##*[/\\]}" = "$1" ] && echo "$pid"
    done
    return 0
}
no_launcher_runs() { [ -z "$(launchers_named QMSteamLauncher.exe)$(launchers_named QMSteamLauncher.new)" ]; }

# What a failed case left running of its launchers goes before the world does.
probation_stop() {
    local rc=$? pid
    set +e
    for pid in $(launchers_named QMSteamLauncher.exe) $(launchers_named QMSteamLauncher.new); do
        kill -9 "$pid" 2>/dev/null
    done
    [ -z "${U_DECOY:-}" ] || pkill -9 -P "$U_DECOY" 2>/dev/null
    (exit "$rc")
    upd_stop
}

# The decoy: a launcher of the same name in a folder of its own, hung in its start.
start_decoy() {
    mkdir -p "$U_DIR/decoy"
    cp "$W_BIN/qm_release_hangs$ext" "$U_DIR/decoy/QMSteamLauncher.exe"
    # Its end, if it comes, is kept with its own words: a decoy that ends names why.
    if [ -n "${W_WINE:-}" ]; then
        (cd "$U_DIR/decoy" && WINEDEBUG=err+all "$WINE64" ./QMSteamLauncher.exe; echo "exit $?" >status) \
            >"$U_DIR/decoy/output" 2>&1 &
    else
        (cd "$U_DIR/decoy" && ./QMSteamLauncher.exe; echo "exit $?" >status) >"$U_DIR/decoy/output" 2>&1 &
    fi
    U_DECOY=$!
    U_PIDS+=("$U_DECOY")
}
expect_decoy_alive() {
    [ -z "${U_DECOY:-}" ] || world_alive "$U_DECOY" ||
        fail "the decoy QMSteamLauncher.exe was ended ($(cat "$U_DIR/decoy/status" 2>/dev/null)): $(tail -n 5 "$U_DIR/decoy/output" 2>/dev/null)"
}

# One start from Steam.exe in the background, with a fresh log and records.
runs=0
run() {
    [ ! -f "$LOG" ] || mv "$LOG" "$LOG.$((++runs))"
    rm -f "$GAME" "$BOXES"
    : >"$WEB"
    upd_run_bg
}
# Waits for the run's end. Under Wine the hung decoy lives as long as the test's own Wine server,
# so once COMMAND... holds (by default: the gate has had a request, which a run there answers
# with the box of a gate without a page, then ends) the server is ended, the decoy with it, and
# started again for the next run.
finish() {
    if [ -n "${W_WINE:-}" ]; then
        [ $# -gt 0 ] || set -- gate_asked
        wait_until "the run's end ($*)" "$@"
        # A predecessor killed in its watch answers no proof.
        [ -n "${U_NO_WATCH:-}" ] || wait_handover_settled
        expect_decoy_alive
        U_DECOY=""
        wine_stop
        wine_setup "$W_BUILD"
    fi
    upd_wait_run
    expect_decoy_alive
}
gate_asked() { has_line "$WEB" "^gate "; }
gate_and_proof() { gate_asked && log_has "The new launcher proved itself"; }
# The failed release no longer runs (a hung one was ended) and the restarted launcher signs in.
failed_one_gone() { gate_asked && [ -z "$(launchers_named QMSteamLauncher.new)" ]; }

expect_nothing_bad() { [ ! -e "$W_INSTALL/QMSteamLauncher.bad" ] || fail "a release was recorded as bad"; }
expect_log_once() {
    local n
    n=$(grep -cF -- "$1" "$LOG" 2>/dev/null) || true
    [ "${n:-0}" -eq 1 ] || fail "the log holds ${n:-0} lines (1 expected) of: $1"
}

# A later release of a good launcher is taken: it proves itself and takes the name.
expect_later_release_taken() {
    local later=$U_DIR/later.exe
    world_prog qm_stampversion "$U_OLD" "$later" 1.0.0.3 >/dev/null
    world_publish_launcher "$later" >/dev/null
    run
    finish gate_and_proof
    expect_log "Proved this launcher's start to its predecessor"
    expect_log "The new launcher proved itself: it takes the name QMSteamLauncher.exe"
    expect_launcher_is "$later" "the later release 1.0.0.3"
    expect_no_strays --swapped
    expect_signed_in
}

start_decoy
case $case in
    exits | crashes | lacks_library | unrunnable | hangs)
        run
        finish failed_one_gone
        expect_launcher_is "$U_OLD" "the old launcher"
        expect_log_once "The new launcher failed its first start ($why): QMSteamLauncher.exe is kept and the release recorded as bad"
        expect_no_log "The new launcher proved itself"
        # The old launcher started again says why it takes no update.
        expect_log "No update: the release 1.0.0.2 failed its first start on this install"
        [ "$(cat "$W_INSTALL/QMSteamLauncher.bad" 2>/dev/null)" = "$release_sha" ] ||
            fail "QMSteamLauncher.bad does not hold the release's SHA-256 $release_sha alone: $(cat "$W_INSTALL/QMSteamLauncher.bad" 2>&1)"
        expect_no_strays
        expect_no_box_but_wine_end
        expect_signed_in

        # The later starts' launchers are good ones: they have a watch of the usual length.
        unset QM_PROBATION_MS
        # The release is still offered: the next start takes no update of it, and starts as
        # usual (under Wine the sign-in may end with its box of a page that never renders).
        run
        finish
        expect_log "No update: the release 1.0.0.2 failed its first start on this install"
        expect_no_log "*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*"
        expect_no_box_but_wine_end
        expect_launcher_is "$U_OLD" "the old launcher"
        expect_no_strays
        expect_signed_in

        expect_later_release_taken
        ;;
    slow)
        run
        finish gate_and_proof
        expect_log "Proved this launcher's start to its predecessor"
        expect_log_once "The new launcher proved itself: it takes the name QMSteamLauncher.exe"
        expect_nothing_bad
        expect_launcher_is "$U_RELEASE" "the published 1.0.0.2"
        expect_no_strays --swapped
        expect_signed_in
        ;;
    kill_old | kill_new | kill_both | term_through_steam)
        # The release waits in its start until the kill has landed.
        touch "$W_INSTALL/slow-release.hold"
        run
        new="" old=""
        on_probation() {
            new=$(launchers_named QMSteamLauncher.new | head -n 1)
            old=$(launchers_named QMSteamLauncher.exe | head -n 1)
            [ -n "$new" ] && [ -n "$old" ]
        }
        wait_until "the new launcher on probation" on_probation
        case $case in
            kill_old) kill -9 "$old" ;;
            kill_new) kill -9 "$new" ;;
            kill_both) kill -9 "$old" "$new" ;;
            term_through_steam)
                for pid in $(pgrep -x Steam.exe || true); do
                    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" != "$W_INSTALL" ] || kill -TERM "$pid"
                done
                ;;
        esac
        gone() { ! world_alive "$1"; }
        case $case in
            kill_old | term_through_steam) wait_until "the old launcher's end" gone "$old" ;;
            kill_new) wait_until "the new launcher's end" gone "$new" ;;
            kill_both) wait_until "the launchers' end" no_launcher_runs ;;
        esac
        rm "$W_INSTALL/slow-release.hold"
        case $case in
            # The new launcher goes on without its predecessor and is the player's launcher.
            kill_old | term_through_steam)
                U_NO_WATCH=1 finish
                expect_log "Proved this launcher's start to its predecessor"
                expect_signed_in
                ;;
            kill_new)
                old_ended() { log_has "The new launcher was ended from outside" && no_launcher_runs; }
                finish old_ended
                expect_log_once "The new launcher was ended from outside before it proved itself ("
                expect_log "QMSteamLauncher.exe is kept and the update is offered again at the next start"
                # Nothing restarted: the start ends there.
                if [ -n "${W_WINE:-}" ]; then expect_no "$WEB" "^gate "; else expect_no_game; fi
                ;;
            *) finish no_launcher_runs ;;
        esac
        expect_no_log "The new launcher failed its first start"
        expect_no_log "The new launcher proved itself"
        expect_launcher_is "$U_OLD" "the old launcher"
        expect_nothing_bad

        # The next start takes the release, which now proves itself, and reaches the game.
        run
        finish gate_and_proof
        expect_launcher_is "$U_RELEASE" "the published 1.0.0.2"
        expect_nothing_bad
        expect_no_strays --swapped
        expect_signed_in
        ;;
esac
echo "PASS: $case"
