#!/usr/bin/env bash
# The launcher installed in a folder whose path is past 300 characters, one case per run:
#   newer          a newer genuine release is installed, and the restarted launcher starts the
#                  game from its own QuillMire folder
#   older_release  an older genuine release is offered: no update, the normal start, the game
#                  from its own QuillMire folder
#   offered_again  a statement signed for 1.0.0.2 over the bytes of the running release: the
#                  executable is fetched at most once, and no start installs it again
#   longpath.sh BUILD_DIR CASE
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

upd_start "$build" "longpath_$case"

# The world's install folder moves below a deep folder; the world's own name for it leads there,
# so its report still shows it.
deep=$W_DIR/deep
for part in a b c d e f; do
    [ ${#deep} -lt 300 ] || break
    deep=$deep/$(printf "$part%.0s" $(seq 60))
done
mkdir -p "$(dirname "$deep")"
mv "$W_INSTALL" "$deep"
ln -s "$deep" "$W_DIR/install"
W_INSTALL=$deep
e2e_names
[ ${#W_INSTALL} -ge 300 ] || fail "the install folder's path is only ${#W_INSTALL} characters"

run() {
    upd_run_bg
    upd_wait_run
}

# The game launcher ran from the install folder's own QuillMire folder, by its full path.
expect_game_from_install() {
    for _ in $(seq 100); do [ -s "$GAME" ] && break; sleep 0.1; done
    [ -s "$GAME" ] || fail "QMLauncher.exe was not started"
    expect_has "$GAME" "^cwd=$W_INSTALL/QuillMire\$"
    expect_has "$GAME" "^program=$W_INSTALL/QuillMire/QMLauncher.exe\$"
    expect_has "$GAME" "^arg=/steam\$"
}

# How often the patch server handed out the executable.
executable_fetches() { grep -c 'GET /Game/QuillMire/Launcher/QMSteamLauncher.exe ' \
    "$W_DIR/nginx/logs/access.log" || true; }

case $case in
    newer)
        world_publish_launcher "$U_NEW"
        run
        expect_log_order "Product version:1.0.0.1" "Product version:1.0.0.2"
        expect_log "The new launcher proved itself: it takes the name QMSteamLauncher.exe"
        expect_no_log "No update:"
        expect_no_box
        expect_launcher_is "$U_NEW" "the published 1.0.0.2"
        expect_no_strays --swapped
        expect_eq "$(executable_fetches)" 1 "executable downloads"
        expect_game_from_install
        ;;
    older_release)
        older=$U_DIR/older.exe
        world_prog qm_stampversion "$U_OLD" "$older" 1.0.0.0 >/dev/null
        world_publish_launcher "$older" --downgrade
        # Signed without the downgrade flag: what an old release served again looks like.
        world_sign_statement "$older" 1.0.0.0
        run
        expect_log_order "Util Delete file: ($(install_path QMSteamLauncher.cfg)) Success!" \
            "Product version:1.0.0.1" \
            "No update: the signed statement offers version 1.0.0.0, older than the running one, without the publisher's downgrade: no update"
        expect_count "$LOG" 'Product version:' 1
        expect_no_box
        expect_launcher_is "$U_OLD" "the installed launcher"
        expect_no_strays
        expect_eq "$(executable_fetches)" 0 "executable downloads"
        expect_game_from_install
        ;;
    offered_again)
        world_publish_unchecked "$U_OLD" 1.0.0.2
        run
        [ "$(executable_fetches)" -le 1 ] || fail "the executable was fetched $(executable_fetches) times"
        # The installed launcher and at most the one the update restarted.
        [ "$(grep -c 'Product version:' "$LOG")" -le 2 ] || fail "the launcher started over and over"
        expect_launcher_is "$U_OLD" "the installed launcher's bytes"
        expect_no_strays
        # Whether the update stopped before its swap, or the launcher it installed took no
        # update: no second start of the update, and nothing left running.
        [ -z "$(world_launcher_pids)" ] || fail "a launcher still runs"
        ;;
    *)
        echo "unknown case: $case" >&2
        exit 2
        ;;
esac
echo "PASS: $case"
