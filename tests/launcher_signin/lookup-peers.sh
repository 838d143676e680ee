#!/bin/bash
# The Linux web services the Windows sign-in tests talk to, started and ended by CTest fixtures (a
# Windows test under Wine cannot start and wait for a Linux program).
#
# Services on request, each with the arguments a test chose: the test puts its arguments, one
# per line, in DIR/requests/ID.args (written elsewhere and renamed in, so it is never read half
# written); the service starts with them, its stdout going to DIR/ID.out, where the test reads the
# ports it listens on. DIR/requests/ID.stop ends it, and DIR/ID.ended then says it has ended.
# Windows paths among the arguments ("C:\...", "Z:/...") are turned into the Unix paths Wine
# gives them.
#   lookup-peers.sh start DIR WEBSERVICE
#   lookup-peers.sh stop DIR
set -euo pipefail
cmd=$1 dir=$2

stop() {
    local pidfile
    for pidfile in "$dir"/*.pid; do
        [[ -f $pidfile ]] || continue
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

unix_path() {
    local arg=$1
    if [[ $arg =~ ^([A-Za-z]):[\\/](.*)$ ]]; then
        local drive=${BASH_REMATCH[1],,} rest=${BASH_REMATCH[2]//\\//}
        arg="${WINEPREFIX:-$HOME/.wine}/dosdevices/$drive:/$rest"
    fi
    printf '%s' "$arg"
}

# Serves requests until killed; polls, as the requests come from another system's file calls.
serve_requests() {
    local request id line pid
    local -a args
    while true; do
        for request in "$dir"/requests/*.args; do
            [[ -f $request ]] || continue
            id=$(basename "$request" .args)
            args=()
            while IFS= read -r line || [[ -n $line ]]; do
                args+=("$(unix_path "${line%$'\r'}")")
            done <"$request"
            rm -f "$request"
            "$service" "${args[@]}" </dev/null >"$dir/$id.out" 2>"$dir/$id.err" &
            echo $! >"$dir/$id.pid"
        done
        for request in "$dir"/requests/*.stop; do
            [[ -f $request ]] || continue
            id=$(basename "$request" .stop)
            rm -f "$request"
            if [[ -f $dir/$id.pid ]]; then
                pid=$(cat "$dir/$id.pid")
                kill "$pid" 2>/dev/null || true
                wait "$pid" 2>/dev/null || true
                rm -f "$dir/$id.pid"
            fi
            : >"$dir/$id.ended"
        done
        sleep 0.02
    done
}

case $cmd in
    start)
        service=$3
        [[ -x $service ]] || { echo "$service is missing: build the Linux tree first" >&2; exit 1; }
        [[ -d $dir ]] && stop
        rm -rf "$dir" && mkdir -p "$dir"
        mkdir -p "$dir/requests"
        serve_requests </dev/null >"$dir/requests.log" 2>&1 &
        echo $! >"$dir/requests.pid"
        ;;
    stop) stop ;;
    *) echo "usage: $0 start DIR WEBSERVICE | stop DIR" >&2; exit 2 ;;
esac
