#!/bin/bash
# The Linux peer of the Windows download tests, started and ended by CTest fixtures: a Windows
# test under Wine can start a Linux program but not wait for it, so the server runs beside it.
#   peers.sh start DIR   DIR/patch served by nginx (port in DIR/nginx.port); each test publishes
#                        its files in a folder of its own there
#   peers.sh stop DIR    ends it
set -euo pipefail
cmd=$1 dir=$2
# shellcheck source=scripts/lib/nginx.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/nginx.sh"

stop() {
    local pidfile="$dir/nginx/nginx.pid"
    [[ -f $pidfile ]] || return 0
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
}

start() {
    stop
    rm -rf "$dir"
    mkdir -p "$dir"/{patch,nginx/logs}

    # A port found free may be taken before nginx binds it: a few tries.
    local port attempt
    for attempt in 1 2 3 4 5; do
        port=$((40000 + RANDOM % 20000))
        nginx_conf "$dir/nginx" "$port" "$dir/patch"
        # nginx returns once it listens (its master goes to the background).
        if nginx -c "$dir/nginx/nginx.conf" -p "$dir/nginx" -e "$dir/nginx/logs/error.log" \
            </dev/null >/dev/null 2>>"$dir/nginx/logs/stderr.log"; then
            echo "$port" >"$dir/nginx.port"
            return 0
        fi
    done
    cat "$dir/nginx/logs/"* >&2
    exit 1
}

case $cmd in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start DIR | stop DIR" >&2; exit 2 ;;
esac
