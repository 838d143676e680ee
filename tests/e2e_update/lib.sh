# Shared by the self-update tests: a world of its own per test under the build folder, the
# newer launcher, and the checks every case makes. Sourced; expects `set -euo pipefail`.
#
#   upd_start BUILD NAME          starts the world in BUILD/e2e_update/NAME (W_NGINX_EXTRA is
#                                 passed on) and stamps the newer launcher as $U_NEW (1.0.0.2)
#   upd_run_bg                    world_run for the North-American edition in the background
#   upd_wait_window SECONDS       waits until the update window is on screen; prints its id
#   fail TEXT ...                 reports, dumps the world's records and exits 1

U_PIDS=()
U_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/world.sh
source "$U_HERE/../../scripts/lib/world.sh"

U_UPDATE_CAPTION="QMSteamLauncher UPDATE"

upd_start() {
    local build=$1 name=$2
    U_DIR=$(cd "$build" && pwd)/e2e_update/$name
    rm -rf "$U_DIR"
    mkdir -p "$U_DIR"
    trap 'upd_stop' EXIT
    U_OLD=$U_DIR/old.exe
    cp "$build/bin/QMSteamLauncher.exe" "$U_OLD"
    U_NEW=$U_DIR/new.exe
    "$build/bin/qm_stampversion" "$U_OLD" "$U_NEW" 1.0.0.2 >/dev/null
    ! cmp -s "$U_OLD" "$U_NEW" || fail "the stamped copy is identical to the installed launcher"
    # A case that needs a server of its own starts it here, before nginx reads its directives.
    if declare -F upd_before_world >/dev/null; then upd_before_world; fi
    world_start "$build" "$U_DIR/world"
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

upd_wait_window() {
    local id=""
    for _ in $(seq $(($1 * 10))); do
        id=$(xdotool search --onlyvisible --name "^$U_UPDATE_CAPTION\$" 2>/dev/null | head -1) || true
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "the update window never appeared"
    echo "$id"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- install folder" >&2
    ls -la "${W_INSTALL:-/nonexistent}" >&2 || true
    echo "--- launcher log" >&2
    cat "${W_INSTALL:-}/QMSteamLauncher.log" >&2 || true
    echo "--- boxes" >&2
    cat "${W_DIR:-}/boxes.log" >&2 || true
    echo "--- Steam.exe" >&2
    cat "${W_DIR:-}/steam.out" >&2 || true
    exit 1
}

log_has() { grep -qF -- "$1" "$W_INSTALL/QMSteamLauncher.log" 2>/dev/null; }
expect_log() { log_has "$1" || fail "the log lacks: $1"; }
expect_no_log() { ! log_has "$1" || fail "the log holds: $1"; }

# The box record: caption TAB icon TAB buttons TAB text TAB answer.
expect_box() {
    awk -F'\t' -v t="$1" '$4 == t { found = 1 } END { exit !found }' "$W_DIR/boxes.log" \
        2>/dev/null || fail "no message box with the text: $1"
}
expect_no_box() {
    [ ! -s "$W_DIR/boxes.log" ] || fail "unexpected message box(es): $(cat "$W_DIR/boxes.log")"
}

# Nothing of the update may stay behind: no second name of the old image, no descriptor, no
# download, no signature.
expect_no_strays() {
    local f
    for f in QMSteamLauncher.tmp QMSteamLauncher.new QMSteamLauncher.exe.MD5 \
        QMSteamLauncher.exe.sig QMSteamLauncher.cfg; do
        [ ! -e "$W_INSTALL/$f" ] || fail "$f was left in the install folder"
    done
}

expect_launcher_is() {
    [ -x "$W_INSTALL/QMSteamLauncher.exe" ] || fail "QMSteamLauncher.exe is missing or not executable"
    cmp -s "$1" "$W_INSTALL/QMSteamLauncher.exe" || fail "QMSteamLauncher.exe is not $2"
}

# Steam.exe reports how its child, the launcher it started (the old one), ended.
expect_clean_exit() {
    grep -qx 'launcher exited with code 0' "$W_DIR/steam.out" ||
        fail "the old launcher did not end cleanly: $(cat "$W_DIR/steam.out")"
}
