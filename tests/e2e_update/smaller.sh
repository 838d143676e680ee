#!/usr/bin/env bash
# The smaller forms of an update, one case per run: the installed 1.0.0.1 is kept in the
# publisher's history, so 1.0.0.2 goes out with the patch from it and the compressed file beside
# the full executable. The launcher takes the smallest form it can check; a broken one is named
# in one log line and the next form is taken; only when the full file fails too do today's box
# and lines follow.
#   smaller.sh BUILD_DIR CASE
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

PATCH_FAILED="Update: the patch from this release \(QMSteamLauncher\.exe\.from-[0-9a-f]{16}\.zst\) failed: "
ZST_FAILED="Update: the compressed file \(QMSteamLauncher\.exe\.zst\) failed: "
TAKES_ZST="; taking the compressed file \(QMSteamLauncher\.exe\.zst\)"
TAKES_FULL="; taking the full file"
BY_PATCH="Update taken through the patch from this release"
BY_ZST="Update taken through the compressed file"

# CASE -> what the run must log, "|" between lines (extended regular expressions); the form that
# ends the update: patch, zst, full, or none (today's failure).
declare -A WANT_LOG TAKEN
WANT_LOG[patch]="$BY_PATCH"
TAKEN[patch]="patch"
WANT_LOG[zst_only]="$BY_ZST"
TAKEN[zst_only]=zst
WANT_LOG[full_only]="Download file success!"
TAKEN[full_only]=full
WANT_LOG[patch_missing]="${PATCH_FAILED}it did not download \(9\)$TAKES_ZST|$BY_ZST"
WANT_LOG[patch_cut]="${PATCH_FAILED}it is [0-9]+ bytes, not its stated [0-9]+ bytes$TAKES_ZST|$BY_ZST"
WANT_LOG[patch_bad_checksum]="${PATCH_FAILED}its frame does not decode \(.*checksum.*\)$TAKES_ZST|$BY_ZST"
WANT_LOG[patch_garbage]="${PATCH_FAILED}it is not a zstd frame$TAKES_ZST|$BY_ZST"
WANT_LOG[patch_other_base]="${PATCH_FAILED}.*$TAKES_ZST|$BY_ZST"
WANT_LOG[patch_window]="${PATCH_FAILED}its window of [0-9]+ bytes is larger than the [0-9]+ bytes allowed$TAKES_ZST|$BY_ZST"
for c in patch_missing patch_cut patch_bad_checksum patch_garbage patch_other_base patch_window; do
    TAKEN[$c]=zst
done
WANT_LOG[zst_missing]="${ZST_FAILED}it did not download \(9\)$TAKES_FULL"
WANT_LOG[zst_garbage]="${ZST_FAILED}it is not a zstd frame$TAKES_FULL"
WANT_LOG[zst_window]="${ZST_FAILED}its window of [0-9]+ bytes is larger than the [0-9]+ bytes allowed$TAKES_FULL"
for c in zst_missing zst_garbage zst_window; do TAKEN[$c]=full; done
WANT_LOG[all_broken]="${PATCH_FAILED}it did not download \(9\)$TAKES_ZST|${ZST_FAILED}it is not a zstd frame$TAKES_FULL|Failed to download QMSteamLauncher.exe - \(9\)|Failed to download Launcher file, Restore Launcher file"
TAKEN[all_broken]=none
[ -n "${TAKEN[$case]:-}" ] || { echo "unknown case: $case" >&2; exit 2; }

upd_start "$build" "smaller_$case"
kept=$U_DIR/history
patch_file() { ls "$W_PATCH"/QMSteamLauncher.exe.from-*.zst; }
zst=$W_PATCH/QMSteamLauncher.exe.zst

# The installed release goes into the history as its publisher kept it (published elsewhere),
# then the new one is published against it.
case $case in
    zst_*) world_publish_launcher "$U_NEW" --smaller ;;
    full_only) world_publish_launcher "$U_NEW" ;;
    *)
        mkdir -p "$U_DIR/before"
        "$W_TOOLS/qm_publish" publish --full-only --history "$kept" \
            --key "$(world_update_key)" "$U_OLD" "$U_DIR/before"
        world_publish_launcher "$U_NEW" --smaller --history "$kept"
        patch_file >/dev/null || fail "no patch was published"
        ;;
esac

# Same size, other bytes.
scramble() {
    local size
    size=$(stat -c %s "$1")
    head -c "$size" /dev/urandom >"$1"
}
# One byte changed in the frame's checksum (its last four bytes): the decode itself tells.
flip_byte() {
    local at byte
    at=$(($(stat -c %s "$1") - 2))
    byte=$(od -An -tu1 -j "$at" -N1 "$1" | tr -d ' ')
    # shellcheck disable=SC2059
    printf "\\x$(printf %02x $((byte ^ 1)))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}
# A short frame whose header asks for a window far past what the launcher allows (no stated
# size, so the encoder keeps the window it is given).
wide_window() { head -c 300 "$U_NEW" | zstd -q --long=30 -c >"$1"; }
case $case in
    patch_missing | all_broken) rm "$(patch_file)" ;;
    patch_cut) truncate -s -100 "$(patch_file)" ;;
    patch_bad_checksum) flip_byte "$(patch_file)" ;;
    patch_garbage) scramble "$(patch_file)" ;;
    patch_other_base)
        world_prog qm_stampversion "$U_OLD" "$U_DIR/other.exe" 1.0.0.7 >/dev/null
        printf 'other' >>"$U_DIR/other.exe"
        zstd -q -f --long=27 --patch-from="$U_DIR/other.exe" "$U_NEW" -o "$(patch_file)"
        ;;
    patch_window) wide_window "$(patch_file)" ;;
    zst_missing) rm "$zst" ;;
    zst_garbage) scramble "$zst" ;;
    zst_window) wide_window "$zst" ;;
esac
[ "$case" != all_broken ] || { scramble "$zst" && rm "$W_PATCH/QMSteamLauncher.exe"; }

upd_run_bg
if [ -n "${W_WINE:-}" ] && [ "${TAKEN[$case]}" != none ]; then
    # Wine renders no gate page: the run ends by itself with the box of a gate without a page.
    upd_wait_gate_end
else
    upd_wait_run
fi

IFS='|' read -ra lines <<<"${WANT_LOG[$case]}"
for line in "${lines[@]}"; do expect_has "$LOG" "$line"; done
case ${TAKEN[$case]} in
    patch) expect_no "$LOG" "Update: .* failed: " ;;
    zst) expect_count "$LOG" "Update: .* failed: " "$([ "$case" = zst_only ] && echo 0 || echo 1)" ;;
    full) expect_no "$LOG" "Update taken through " ;;
esac
if [ "${TAKEN[$case]}" = none ]; then
    expect_box "Failed to download QMSteamLauncher.exe - (9)"
    expect_launcher_is "$U_OLD" "the old launcher"
    expect_no_log "Product version:1.0.0.2"
else
    expect_no_box
    expect_no_log "Restore Launcher file"
    expect_launcher_is "$U_NEW" "the published 1.0.0.2"
    expect_log "Product version:1.0.0.2"
    expect_signed_in
fi
# An update swapped in leaves the old image's second name until the next start.
expect_no_strays --swapped
echo "PASS: $case"
