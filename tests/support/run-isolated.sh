#!/usr/bin/env bash
# Runs one end-to-end test of BUILD_DIR in a world of its own, so that CTest runs them side by
# side:
# - a network namespace of its own: the servers bind the build's compiled-in ports on a loopback
#   nobody else sees;
# - a process namespace of its own: a launcher that ends another by name, and the tests' own
#   look for the launchers, see only the processes of this test; when the test ends, the
#   namespace's first process ends, and the kernel ends whatever the test left running;
# - a /tmp of its own (a folder of the caller's /tmp, kept when the test fails; the folders of
#   the caller's /tmp that hold the sources or the build are bound into it where they were) and
#   a keymap folder of its own (/var/lib/xkb): the X server a world starts picks its display by
#   the lock files in /tmp, whose process IDs mean nothing across process namespaces, so every
#   test's server takes display 0 and would otherwise share its lock, its socket and its
#   compiled keymap with the others. The caller's display is out of sight there (DISPLAY is
#   unset), so every world starts its own.
# A Windows build's test also gets a Wine prefix of its own (QM_WINE_OWN_PREFIX, made by
# scripts/lib/wine.sh from the build's readied one on first use), and so a wineserver and a
# virtual desktop of its own: ending them ends no other test's Wine programs, and the
# launcher's process list (the server's) holds this test's programs only.
#
# The namespaces need root (as in CI). Without them the tests of one build take turns behind a
# lock file of the build instead, as they share its ports.
#   run-isolated.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail

if [ "${1:-}" = --inner ]; then
    # The namespace's first process: its folders and loopback, then the test as its child (a
    # first process gets no signal it has no handler for). Its end ends the rest of the
    # namespace, a Wine server and its programs included.
    tmp=$2
    shift 2
    # The folders of the caller's /tmp the test runs from (a clone or a build there) stay where
    # they are: bound into the private one first.
    while read -r top; do
        [ -n "$top" ] || continue
        mkdir -p "$tmp/$top"
        mount --bind "/tmp/$top" "$tmp/$top"
    done <<<"$QM_ISOLATED_TMP_KEEP"
    mount --rbind "$tmp" /tmp
    [ ! -d /var/lib/xkb ] || mount -t tmpfs -o mode=0755 tmpfs /var/lib/xkb
    ip link set lo up
    unset DISPLAY
    rc=0
    "$@" || rc=$?
    exit "$rc"
fi
if [ "${1:-}" = --inner-shared ]; then
    # Outside namespaces, a world's Wine server is ended here. A world's end starts its server
    # again at once (for a next world), and a program of that start may bring up one more after
    # the end: the end is asked for until none is left.
    shift
    rc=0
    "$@" || rc=$?
    if [ -n "${QM_WINE_OWN_PREFIX:-}" ] && [ -d "$QM_WINE_OWN_PREFIX" ]; then
        for _ in 1 2 3 4 5; do
            WINEPREFIX=$QM_WINE_OWN_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
            WINEPREFIX=$QM_WINE_OWN_PREFIX timeout 5 /usr/lib/wine/wineserver -w 2>/dev/null &&
                break
        done
        # Its socket folder, named after the prefix's device and inode, goes with the prefix; the
        # folder above it (named in the prefix's file "wineserver") is every prefix's.
        if read -r dev ino < <(stat -c '%d %i' "$QM_WINE_OWN_PREFIX") &&
            base=$(cat "$QM_WINE_OWN_PREFIX/wineserver" 2>/dev/null) && [ -n "$base" ]; then
            rm -rf "/tmp/$base/$(printf 'server-%x-%x' "$dev" "$ino")"
        fi
    fi
    exit "$rc"
fi

[ $# -ge 2 ] || {
    echo "usage: $0 BUILD_DIR COMMAND [ARGS...]" >&2
    exit 2
}
build=$(cd "$1" && pwd)
shift
self=$(realpath "${BASH_SOURCE[0]}")

own="" tmp="" rc=1
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    [ -z "$own" ] || rm -rf "$own"
    [ -n "$tmp" ] || return 0
    if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then
        rm -rf "$tmp"
    else
        echo "run-isolated: the test's /tmp is kept in $tmp"
    fi
}
trap cleanup EXIT
if grep -q '^QM_WINDOWS_DEPS:[A-Z]*=.' "$build/CMakeCache.txt"; then
    # Beside the build's prefix, on the same file system (the copy hard-links Wine's images).
    mkdir -p "$build/wineprefixes"
    own=$(mktemp -d "$build/wineprefixes/test.XXXXXX")
    export QM_WINE_OWN_PREFIX=$own/wineprefix
fi

if [ "$(id -u)" -eq 0 ] && unshare --net --pid --fork --mount-proc true 2>/dev/null; then
    tmp=$(mktemp -d /tmp/qm-isolated.XXXXXX)
    chmod 1777 "$tmp"
    # The folders of /tmp that hold the sources, the build and (for Windows) the Linux tools.
    keep=""
    for path in "$self" "$build" "$(sed -n 's/^QM_LINUX_TOOLS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")"; do
        [ -n "$path" ] || continue
        path=$(realpath -m "$path")
        case $path in /tmp/?*) keep+="$(echo "${path#/tmp/}" | cut -d/ -f1)"$'\n' ;; esac
    done
    export QM_ISOLATED_TMP_KEEP=$keep
    # unshare ignores SIGTERM and SIGINT while its child runs: CTest's interrupt, or a kill of
    # this script, ends it outright, and with it (--kill-child) the namespace.
    unshare --net --pid --fork --kill-child --mount-proc bash "$self" --inner "$tmp" "$@" &
else
    flock "$build/e2e-world.lock" bash "$self" --inner-shared "$@" &
fi
child=$!
trap 'kill -KILL "$child" 2>/dev/null' TERM INT HUP
# A trapped signal ends a wait early: wait again until the child is gone.
while :; do
    rc=0
    wait "$child" || rc=$?
    kill -0 "$child" 2>/dev/null || break
done
exit "$rc"
