#!/usr/bin/env bash
# A staged release, one case per run:
#   split             two installs of one world meet a release signed for half of all installs:
#                     the one whose draw is inside takes it, the other has no update and starts
#                     as usual; widened to everyone with the publisher's tool, the other takes it
#                     too. Each install keeps its id across the starts and the update
#   halt              the release staged, then halted with the publisher's tool: no update, and
#                     no install id is made for a release that goes to nobody
#   requires_unknown  a genuine statement that requires a field this launcher does not know: no
#                     update, the normal start
#   rollout.sh BUILD_DIR CASE
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

upd_start "$build" "rollout_$case"

run() {
    rm -f "$W_DIR/game.record" "$LOG" "$BOXES"
    : >"$WEB"
    upd_run_bg
    upd_wait_gate_end
}

# The install the next runs use: FOLDER (made as a copy of the world's own install when new).
use_install() {
    if [ ! -d "$1" ]; then
        mkdir -p "$1"
        cp -a "$W_DIR/install/." "$1/"
    fi
    W_INSTALL=$1
    LOG=$W_INSTALL/QMSteamLauncher.log
}

# An install's bucket for a cohort, worked out as the launcher does it: the first 16 digits of
# SHA-256(cohort id) as a number, modulo 10000 (in two halves: shell numbers are signed).
bucket() {
    local h
    h=$(printf '%s%s' "$1" "$2" | sha256sum | cut -c1-16)
    echo $((((16#${h:0:8} % 10000) * (4294967296 % 10000) + 16#${h:8:8}) % 10000))
}
# The first made-up id whose bucket is below (in) or not below (out) the rollout.
id_for() {
    local cohort=$1 rollout=$2 want=$3 n=0 id b
    while :; do
        id=$(printf 'install %d' "$n" | sha256sum | cut -c1-32)
        b=$(bucket "$cohort" "$id")
        if { [ "$want" = in ] && [ "$b" -lt "$rollout" ]; } ||
            { [ "$want" = out ] && [ "$b" -ge "$rollout" ]; }; then
            echo "$id"
            return
        fi
        n=$((n + 1))
    done
}
served() { sed -n "s/^$1=//p" "$W_PATCH/QMSteamLauncher.exe.statement"; }
publish_tool() { "$W_TOOLS/qm_publish" "$@"; }

# The pinned bucket of the launcher's own tests, so the shell and the launcher draw alike.
[ "$(bucket 0123456789abcdef 000102030405060708090a0b0c0d0e0f)" = 8662 ] ||
    fail "the shell's bucket is not the launcher's"

case $case in
    split)
        publish_tool publish --rollout 50% --key "$(world_update_key)" "$U_NEW" "$W_PATCH"
        [ "$(served rollout)" = 5000 ] || fail "the statement does not name a rollout of 5000"
        [ "$(served requires)" = rollout,cohort ] || fail "the statement does not require the rollout"
        cohort=$(served cohort)
        inside=$(id_for "$cohort" 5000 in)
        outside=$(id_for "$cohort" 5000 out)
        first=$W_DIR/install
        second=$W_DIR/install2
        use_install "$second"
        printf '%s' "$outside" >"$second/QMSteamLauncher.id"
        use_install "$first"
        printf '%s' "$inside" >"$first/QMSteamLauncher.id"

        run
        expect_log "Product version:1.0.0.2"
        expect_launcher_is "$U_NEW" "the staged 1.0.0.2"
        expect_no_strays --swapped
        expect_signed_in
        [ "$(cat "$first/QMSteamLauncher.id")" = "$inside" ] || fail "the update changed the install id"

        use_install "$second"
        run
        expect_log "No update: version 1.0.0.2 goes to 50% of installs so far, and this install is not among them: no update"
        expect_normal_start

        # Widened to everyone: the statement alone is signed again, and the second install follows.
        publish_tool rollout 100% "$W_PATCH" --key "$(world_update_key)"
        [ "$(served cohort)" = "$cohort" ] || fail "the rollout command drew another cohort"
        run
        expect_log "Product version:1.0.0.2"
        expect_launcher_is "$U_NEW" "the widened 1.0.0.2"
        expect_no_strays --swapped
        expect_signed_in
        [ "$(cat "$second/QMSteamLauncher.id")" = "$outside" ] || fail "the update changed the install id"
        ;;
    halt)
        publish_tool publish --rollout 50% --key "$(world_update_key)" "$U_NEW" "$W_PATCH"
        publish_tool rollout 0% "$W_PATCH" --key "$(world_update_key)"
        [ "$(served rollout)" = 0 ] || fail "the rollout was not halted"
        run
        expect_log "No update: the rollout of version 1.0.0.2 is halted (0% of installs): no update"
        expect_normal_start
        [ ! -e "$W_INSTALL/QMSteamLauncher.id" ] || fail "an install id was made for a halted release"
        ;;
    requires_unknown)
        world_publish_launcher "$U_NEW"
        world_sign_statement "$U_NEW" 1.0.0.2 "" "" "" "requires=channel"
        run
        expect_log "No update: the signed statement requires the field \"channel\", which this launcher does not understand: no update"
        expect_normal_start
        ;;
    *)
        echo "unknown case: $case" >&2
        exit 2
        ;;
esac
echo "PASS: $case"
