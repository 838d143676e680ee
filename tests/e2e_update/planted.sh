#!/usr/bin/env bash
# A name of the self-update's files planted in the install folder before the launcher starts: a
# symbolic link or a hard link to a file outside the folder (the user's own, private or
# read-only). The real launcher, started from Steam.exe with a newer release published, must not
# write through the name nor change the outside file's mode: the outside file keeps its bytes and
# mode, the planted name is gone, and the install ends updated, runnable and without strays.
#   planted.sh BUILD_DIR NAME   (NAME: cfg statement new md5 tmp proof; each is tried as a symbolic
#                                and as a hard link, to a file of mode 0600 and of mode 0444)
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 name=$2

declare -A FILE=([cfg]=QMSteamLauncher.cfg [statement]=QMSteamLauncher.exe.statement
    [new]=QMSteamLauncher.new [md5]=QMSteamLauncher.exe.MD5 [tmp]=QMSteamLauncher.tmp
    [proof]=QMSteamLauncher.proof)
planted=${FILE[$name]:-}
[ -n "$planted" ] || {
    echo "unknown name: $name" >&2
    exit 2
}

upd_start "$build" "planted_$name"
world_publish_launcher "$U_NEW"
outside_dir=$U_DIR/outside
mkdir -p "$outside_dir"

for kind in symlink hardlink; do
    for mode in 0600 0444; do
        what="$planted as a $kind to a file of mode $mode"
        # The install as the world made it: the old launcher alone.
        rm -f "$W_INSTALL"/QMSteamLauncher.* "$BOXES" "$GAME"
        cp "$U_OLD" "$W_INSTALL/QMSteamLauncher.exe"
        chmod 0755 "$W_INSTALL/QMSteamLauncher.exe"

        outside=$outside_dir/$kind-$mode.txt
        rm -f "$outside"
        printf 'the user'"'"'s own file (%s)\n' "$what" >"$outside"
        cp "$outside" "$outside.bytes"
        chmod "$mode" "$outside"
        if [ "$kind" = symlink ]; then
            ln -s "$outside" "$W_INSTALL/$planted"
        else
            ln "$outside" "$W_INSTALL/$planted"
        fi

        world_run "$W_NA_APPID" || true

        cmp -s "$outside.bytes" "$outside" || fail "$what: the outside file's bytes changed"
        expect_eq "$(stat -c %a "$outside")" "${mode#0}" "$what: the outside file's mode"
        expect_eq "$(stat -c %h "$outside")" 1 "$what: the outside file's names"
        [ ! -L "$W_INSTALL/$planted" ] || fail "$what: the planted link is still there"
        expect_launcher_is "$U_NEW" "the published 1.0.0.2 ($what)"
        expect_no_strays --swapped
        expect_no_box
        expect_no_log "Restore Launcher file"
        expect_log "Product version:1.0.0.2"
        [ -s "$GAME" ] || fail "$what: the updated launcher did not start the game"
        echo "ok: $what"
    done
done
echo "PASS: planted $planted"
