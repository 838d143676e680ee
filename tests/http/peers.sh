#!/bin/bash
# The Linux peers of the Windows download tests, started and ended by CTest fixtures: a Windows
# test under Wine can start a Linux program but not wait for it, so the servers run beside it.
#   peers.sh start DIR REPLY_SERVER   DIR/patch served by nginx (port in DIR/nginx.port),
#                                     DIR/replies by REPLY_SERVER (port in DIR/replies.port)
#   peers.sh stop DIR                 ends both
set -euo pipefail
cmd=$1 dir=$2
# shellcheck source=scripts/lib/nginx.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/nginx.sh"

stop() {
    local pidfile
    for pidfile in "$dir/nginx/nginx.pid" "$dir/replies.pid"; do
        [[ -f $pidfile ]] || continue
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

start() {
    local server=$1
    [[ -x $server ]] || { echo "$server is missing: build the Linux tree first" >&2; exit 1; }
    stop
    rm -rf "$dir"
    mkdir -p "$dir"/{patch,replies,nginx/logs}

    # The patch server's launcher: several full blocks of the download and a short last one, and
    # its digest by a tool that is not the launcher's.
    head -c $((5 * 32768 + 1234)) /dev/urandom >"$dir/patch/QMSteamLauncher.exe"
    md5sum <"$dir/patch/QMSteamLauncher.exe" | cut -c1-32 >"$dir/patch/QMSteamLauncher.exe.md5"

    # A port found free may be taken before nginx binds it: a few tries.
    local port attempt
    for attempt in 1 2 3 4 5; do
        port=$((40000 + RANDOM % 20000))
        nginx_conf "$dir/nginx" "$port" "$dir/patch"
        # nginx returns once it listens (its master goes to the background).
        if nginx -c "$dir/nginx/nginx.conf" -p "$dir/nginx" -e "$dir/nginx/logs/error.log" \
            </dev/null >/dev/null 2>>"$dir/nginx/logs/stderr.log"; then
            echo "$port" >"$dir/nginx.port"
            break
        fi
    done
    [[ -f $dir/nginx.port ]] || { cat "$dir/nginx/logs/"* >&2; exit 1; }

    # Detached from CTest's pipes, or the fixture would not end.
    "$server" "$dir/replies" "$dir/replies.port" </dev/null >/dev/null 2>"$dir/replies.err" &
    echo $! >"$dir/replies.pid"
    local waited
    for waited in $(seq 50); do
        [[ -s $dir/replies.port ]] && return 0
        sleep 0.1
    done
    cat "$dir/replies.err" >&2
    exit 1
}

case $cmd in
    start) start "$3" ;;
    stop) stop ;;
    *) echo "usage: $0 start DIR REPLY_SERVER | stop DIR" >&2; exit 2 ;;
esac
