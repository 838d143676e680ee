#!/usr/bin/env bash
# What a genuine signed statement decides besides a refusal, one case per run:
#   older_release    an older genuine release is served (a stale mirror, or a replay): no update,
#                    the normal start, the old launcher byte-identical
#   descriptor_lies  the version descriptor names another version than the signed statement:
#                    no update (no update at every start), the normal start
#   downgrade        the publisher rolls the running version back: the older one is installed
#                    and signs in
#   rollback_replayed    a rollback of an earlier release, kept and served again to a later
#                    launcher: no update, the normal start, the old launcher byte-identical
#   rollback_revoked_key a rollback signed with the new key, to a release that still trusts the
#                    old one, served again after the old key was dropped: no update
#   rotation         a release that trusts the old and a new key, signed with the old, is
#                    installed; the next one, signed with the new key only, is taken by it
#   small_order_key  an installed launcher whose record was restamped by hand to trust a key of
#                    small order beside the real one refuses a statement forged for that key
#                    (R the identity, S = 0, no private key) and keeps itself
#   trust.sh BUILD_DIR CASE
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

upd_start "$build" "$case"
older=$U_DIR/older.exe
world_prog qm_stampversion "$U_OLD" "$older" 1.0.0.0 >/dev/null

run() {
    upd_run_bg
    upd_wait_gate_end
}

hex_key() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'; }

# A rollback set as a patch folder served it: published over RELEASE into FOLDER, with the rest
# of the arguments (the rolled-back launcher and its options) for world_publish_launcher.
rollback_set() {
    local folder=$1 release=$2 key=$3
    shift 3
    mkdir -p "$folder"
    W_PATCH=$folder world_publish_launcher "$release" --key "$key"
    W_PATCH=$folder world_publish_launcher "$@"
    grep -q "^downgrade=" "$folder/QMSteamLauncher.exe.statement" || fail "no downgrade published"
}

case_rollback_replayed() {
    local bad=$U_DIR/bad.exe rollback=$U_DIR/rollback.exe
    # Long ago 1.0.0.0 went bad and players went back to 0.9.0.0; the installed 1.0.0.1 came later.
    world_prog qm_stampversion "$U_OLD" "$bad" 1.0.0.0 >/dev/null
    world_prog qm_stampversion "$U_OLD" "$rollback" 0.9.0.0 >/dev/null
    rollback_set "$U_DIR/earlier" "$bad" "$(world_update_key)" "$rollback" --downgrade
    cp "$U_DIR/earlier"/QMSteamLauncher.* "$W_PATCH/"
    run
    expect_log "No update: the signed statement rolls back to version 0.9.0.0 from 1.0.0.0 only, not from the running version: no update"
    expect_normal_start
}

case_rollback_revoked_key() {
    local old_key new_key=$U_DIR/new-key.pem both=$U_DIR/both.exe third=$U_DIR/third.exe
    local rollback=$U_DIR/rollback.exe
    old_key=$(world_update_key)
    openssl genpkey -algorithm ed25519 -out "$new_key" 2>/dev/null
    world_prog qm_stampversion "$U_OLD" "$both" 1.0.0.2 --trust "$(hex_key "$old_key"),$(hex_key "$new_key")" >/dev/null
    world_prog qm_stampversion "$U_OLD" "$third" 1.0.0.3 --trust "$(hex_key "$new_key")" >/dev/null
    world_prog qm_stampversion "$U_OLD" "$rollback" 1.0.0.0 --trust "$(hex_key "$old_key"),$(hex_key "$new_key")" >/dev/null
    # While 1.0.0.2 was served, its players were rolled back, with the new key, to a release that
    # trusts the old one too.
    rollback_set "$U_DIR/earlier" "$both" "$old_key" "$rollback" --downgrade --key "$new_key"
    # The rotation as players took it: 1.0.0.2 trusting both keys, then 1.0.0.3 the new alone.
    world_publish_launcher "$both"
    run
    expect_launcher_is "$both" "the release that trusts both keys"
    world_publish_launcher "$third" --key "$new_key"
    rm -f "$W_DIR/game.record" "$LOG"
    : >"$WEB"
    run
    expect_launcher_is "$third" "the release that trusts the new key alone"
    # The kept rollback, served again: genuine under the new key, and no way back to the old.
    cp "$U_DIR/earlier"/QMSteamLauncher.* "$W_PATCH/"
    rm -f "$W_DIR/game.record" "$LOG"
    : >"$WEB"
    run
    expect_log "No update: the signed statement rolls back to version 1.0.0.0 from 1.0.0.2 only, not from the running version: no update"
    expect_no_log "*TIMER_EVENT_QMLAUNCHER_UPDATE Timer Start!*"
    expect_no_box_but_wine_end
    expect_launcher_is "$third" "the release that trusts the new key alone"
    expect_no_strays
    expect_signed_in
}

# The record's keys written into a copy of the launcher by hand, where the tools would refuse
# them: the key count at byte 24 of the record, the keys from byte 32 (update/TrustRecord.h).
#   stamp_keys_by_hand FILE HEX...
stamp_keys_by_hand() {
    local file=$1 offset
    shift
    offset=$(objdump -h -j .qmkeys "$file" | awk '$2 == ".qmkeys" { print $6 }')
    [ -n "$offset" ] || fail "no .qmkeys section in $file"
    offset=$((16#$offset))
    bytes() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
    bytes "$(printf '%02x000000' $#)" |
        dd of="$file" bs=1 seek=$((offset + 24)) conv=notrunc status=none
    bytes "$(printf '%s' "$@")" | dd of="$file" bs=1 seek=$((offset + 32)) conv=notrunc status=none
    [ "$(od -An -v -tx1 -j $((offset + 24)) -N $((8 + 32 * $#)) "$file" | tr -d ' \n')" = \
        "$(printf '%02x000000' $#)00000000$(printf '%s' "$@")" ] || fail "the keys were not written"
}
small_order_key() {
    local zeros identity real weak=$U_DIR/weak.exe body=$W_DIR/statement.body
    # 64 zeros (order 4) as a placeholder would be written, and the identity (order 1), for
    # which R = identity, S = 0 satisfies the plain check for every message.
    zeros=$(printf '0%.0s' {1..64})
    identity=01$(printf '0%.0s' {1..62})
    real=$(openssl pkey -in "$(world_update_key)" -pubout -outform DER | tail -c 32 |
        od -An -v -tx1 | tr -d ' \n')
    cp "$U_OLD" "$weak"
    stamp_keys_by_hand "$weak" "$real" "$zeros" "$identity"
    cp "$weak" "$W_INSTALL/QMSteamLauncher.exe"
    chmod +x "$W_INSTALL/QMSteamLauncher.exe"
    U_OLD=$weak
    # The release as the publisher would put it up, but its statement forged for the identity.
    world_publish_launcher "$U_NEW"
    {
        printf 'QMUPDATE 1\nproduct=QMSteamLauncher\nplatform=%s\nversion=1.0.0.2\n' \
            "$(world_platform)"
        printf 'size=%s\nsha256=%s\nkey=%s\nsigned=%s\n' "$(stat -c %s "$U_NEW")" \
            "$(sha256sum "$U_NEW" | cut -c1-64)" "$(printf '\001' | cat - <(head -c 31 /dev/zero) | sha256sum | cut -c1-16)" \
            "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
    } >"$body"
    { cat "$body"; printf 'signature=01%s\n' "$(printf '0%.0s' {1..126})"; } \
        >"$W_PATCH/QMSteamLauncher.exe.statement"
    upd_run_bg
    upd_wait_run
    expect_log "Update refused: the update statement is signed by no key this launcher trusts"
    expect_log "Failed to check the signature of QMSteamLauncher.exe"
    expect_box "Failed to check the signature of QMSteamLauncher.exe"
    expect_no_log "Product version:1.0.0.2"
    expect_launcher_is "$weak" "the installed launcher"
    expect_no_strays
    [ ! -e "$W_DIR/game.record" ] || fail "the game launcher was started after a refused update"
}

case $case in
    older_release)
        # Published once, genuinely, and served again later: what a stale mirror or a replay
        # serves.
        mkdir -p "$U_DIR/earlier"
        W_PATCH=$U_DIR/earlier world_publish_launcher "$older"
        cp "$U_DIR/earlier"/QMSteamLauncher.* "$W_PATCH/"
        run
        expect_log "No update: the signed statement offers version 1.0.0.0, older than the running one, without the publisher's downgrade: no update"
        expect_normal_start
        ;;
    descriptor_lies)
        world_publish_launcher "$U_NEW"
        world_publish_cfg 1.0.0.3 "$(stat -c %s "$U_NEW")"
        run
        expect_log "No update: the update descriptor names version 1.0.0.3 but the signed statement 1.0.0.2: no update"
        expect_normal_start
        ;;
    downgrade)
        # The folder serves the running 1.0.0.1: the rollback names it, and it goes back.
        world_publish_launcher "$older" --downgrade
        grep -qx "downgrade=1.0.0.1" "$W_PATCH/QMSteamLauncher.exe.statement" ||
            fail "the rollback does not name the version it replaces"
        run
        expect_log "Product version:1.0.0.0"
        expect_launcher_is "$older" "the published 1.0.0.0"
        expect_no_strays --swapped
        expect_signed_in
        ;;
    rotation)
        old_key=$(world_update_key)
        new_key=$U_DIR/new-key.pem
        openssl genpkey -algorithm ed25519 -out "$new_key" 2>/dev/null
        hex() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n'; }
        both=$U_DIR/both.exe
        world_prog qm_stampversion "$U_OLD" "$both" 1.0.0.2 --trust "$(hex "$old_key"),$(hex "$new_key")" >/dev/null
        world_publish_launcher "$both"
        run
        expect_launcher_is "$both" "the release that trusts both keys"
        # The next release, signed with the new key alone: the launcher just installed takes it.
        third=$U_DIR/third.exe
        world_prog qm_stampversion "$U_OLD" "$third" 1.0.0.3 --trust "$(hex "$new_key")" >/dev/null
        world_publish_launcher "$third" --key "$new_key"
        rm -f "$W_DIR/game.record" "$LOG"
        : >"$WEB"
        run
        expect_log "Product version:1.0.0.3"
        expect_launcher_is "$third" "the release signed with the new key"
        expect_no_strays --swapped "$both"
        expect_signed_in
        ;;
    rollback_replayed) case_rollback_replayed ;;
    rollback_revoked_key) case_rollback_revoked_key ;;
    small_order_key) small_order_key ;;
    *)
        echo "unknown case: $case" >&2
        exit 2
        ;;
esac
echo "PASS: $case"
