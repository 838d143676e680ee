#!/bin/sh
# Runs a command against a private X server and throw-away XDG folders. Xvfb picks a free display
# itself (-displayfd), so several of these may run side by side.
set -u
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-ui-xvfb.XXXXXX") || exit 1
mkdir -p "$tmp/cache" "$tmp/data" "$tmp/config"
export XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$tmp/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start" >&2
        cat "$tmp/xvfb.log" >&2
        kill "$xvfb" 2>/dev/null
        rm -rf "$tmp"
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$tmp/display")"
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit $rc
