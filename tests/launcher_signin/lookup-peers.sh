#!/bin/bash
# The Linux web services the Windows account lookup tests talk to, started and ended by CTest
# fixtures (a Windows test under Wine cannot wait for a Linux program). Each service is the demo
# world's web service in one lookup mode; its ports go to DIR/NAME.http and DIR/NAME.https and
# what it was asked for to DIR/NAME.record.
#   lookup-peers.sh start DIR WEBSERVICE CERT KEY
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

# serve NAME ARGS...: one service on free ports, returns once it listens.
serve() {
    local name=$1
    shift
    "$service" --port 0 --tls-port 0 --record "$dir/$name.record" "$@" \
        </dev/null >"$dir/$name.out" 2>"$dir/$name.err" &
    echo $! >"$dir/$name.pid"
    local waited
    for waited in $(seq 100); do
        if [[ $(grep -c '^listening' "$dir/$name.out") == 2 ]]; then
            sed -n 's/^listening http 127.0.0.1://p' "$dir/$name.out" >"$dir/$name.http"
            sed -n 's/^listening https 127.0.0.1://p' "$dir/$name.out" >"$dir/$name.https"
            return 0
        fi
        sleep 0.1
    done
    cat "$dir/$name.err" >&2
    exit 1
}

case $cmd in
    start)
        service=$3 cert=$4 key=$5
        [[ -x $service ]] || { echo "$service is missing: build the Linux tree first" >&2; exit 1; }
        [[ -d $dir ]] && stop
        rm -rf "$dir" && mkdir -p "$dir"
        account=(--user lookup-user --otp lookup-otp --steamid 76561198011112222)
        serve found --cert "$cert" --key "$key" --lookup found "${account[@]}"
        # A certificate of the service's own making (it makes one when the files are missing).
        serve other --cert "$dir/other-cert.pem" --key "$dir/other-key.pem" --lookup found
        # Redirects to its own plain listener.
        serve elsewhere --cert "$cert" --key "$key" --lookup elsewhere "${account[@]}"
        ;;
    stop) stop ;;
    *) echo "usage: $0 start DIR WEBSERVICE CERT KEY | stop DIR" >&2; exit 2 ;;
esac
