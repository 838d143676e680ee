# shellcheck shell=bash disable=SC2034  # the W_ variables are for the scripts that source this
# The local demo world: the patch server (nginx), the web sites and the EU account lookup
# (qm_webservice), an installed launcher with its Steam client library and the game folder, and
# a display (Xvfb when there is none). Sourced by scripts/demo and the end-to-end tests.
#
#   world_start BUILD_DIR WORLD_DIR [webservice options...]   starts nginx, the web service, Xvfb
#                                       (W_NGINX_EXTRA: directives for the patch server's block,
#                                       e.g. "limit_rate 200k;")
#   world_publish_cfg VERSION SIZE                            writes the update descriptor
#   world_publish_launcher FILE [--downgrade] [--key PEM] [--smaller [--history DIR]]
#                                       publishes a launcher through the
#                                       publisher's tool (qm_publish), with the demo world's key
#                                       unless --key names another: the executable, its MD5, its
#                                       signature, its signed statement, then the cfg; with
#                                       --smaller its compressed form and the patches from the
#                                       releases DIR keeps too
#   world_publish_unchecked FILE VERSION                      publishes any file the same way,
#                                       signed, where the tool would refuse it (no version block)
#   world_run APPID [launcher args...]                        runs the launcher from Steam.exe
#   world_screenshot FILE                                     saves the screen as PNG
#   world_stop_web                                            stops the web service (web sites and
#                                       EU lookup go down; the patch server stays)
#   world_hang_port PORT                                      a server on PORT that takes
#                                       connections and never answers (a site that hangs)
#   world_launcher_pids                                       the launchers running in the install
#                                       folder, oldest first
#   world_stop                                                stops everything it started (under
#                                       Wine every Wine program with the server, which comes back up
#                                       only in a run that keeps it: wine_keep)
#
# A Windows build (scripts/test --windows) runs in the same world: its programs (the launcher,
# Steam.exe, QMLauncher.exe, the Steam client DLL, qm_stampversion) run under Wine in a virtual
# desktop on the private X server, and the servers and the publisher's tool are the Linux build's
# (the Windows build's QM_LINUX_TOOLS_DIR). world_prog NAME ARGS... runs a program of the build
# either way; W_STEAM_LIBRARY names the build's Steam client library.
#
# The ports are the build's compiled-in settings, read from its CMake cache (defaults: patch 18080,
# North-American site 18443 and EU site 18081 over HTTPS, EU API 446). One world per set of ports
# runs at a time in a network namespace; a build configured with other ports runs its own world
# beside it, and so does each end-to-end test in a namespace of its own
# (tests/support/run-isolated.sh).

# shellcheck source=scripts/lib/nginx.sh
source "$(dirname "${BASH_SOURCE[0]}")/nginx.sh"

world_start() {
    world_init "$1"
    W_DIR=$2
    shift 2
    W_PATCH_PORT=$(world_setting QM_PATCH_HOST | sed 's/.*://')
    W_NA_PORT=$(world_setting QM_NA_WEB_HOST | sed 's/.*://')
    W_EU_PORT=$(world_setting QM_EU_WEB_HOST | sed 's/.*://')
    W_API_PORT=$(world_setting QM_EU_API_PORT)
    W_NA_APPID=$(world_setting QM_APPID_NA)
    W_EU_APPID=$(world_setting QM_APPID_EU)
    W_THIRD_APPID=$(world_setting QM_APPID_THIRD)
    mkdir -p "$W_DIR"/{patch/Game/QuillMire/Launcher,nginx/logs,install/QuillMire,xdg/cache,xdg/data,xdg/config}
    W_PATCH=$W_DIR/patch/Game/QuillMire/Launcher
    W_INSTALL=$W_DIR/install
    W_PIDS=()

    nginx_conf "$W_DIR/nginx" "$W_PATCH_PORT" "$W_DIR/patch" "${W_NGINX_EXTRA:-}"
    nginx -c "$W_DIR/nginx/nginx.conf" -p "$W_DIR/nginx" -g "daemon off;" 2>"$W_DIR/nginx/logs/stderr.log" &
    W_PIDS+=($!)

    # The web sites and the EU account lookup speak the schemes the build gives them
    # (QM_NA_WEB_SCHEME, QM_EU_WEB_SCHEME, QM_EU_API_SCHEME), all with the demo certificate.
    "$W_TOOLS/qm_webservice" \
        "$(world_listener QM_NA_WEB_SCHEME)" "$W_NA_PORT" \
        --cert "$W_BUILD/demo-world/na-web-cert.pem" --key "$W_BUILD/demo-world/na-web-key.pem" \
        "$(world_listener QM_EU_WEB_SCHEME)" "$W_EU_PORT" \
        "$(world_listener QM_EU_API_SCHEME)" "$W_API_PORT" \
        --record "$W_DIR/web.record" "$@" >"$W_DIR/web.out" 2>"$W_DIR/web.err" &
    W_WEB_PID=$!
    W_PIDS+=($!)

    if [ -z "${DISPLAY:-}" ]; then
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$W_DIR/display" 2>"$W_DIR/xvfb.log" &
        W_PIDS+=($!)
        for _ in $(seq 100); do [ -s "$W_DIR/display" ] && break; sleep 0.1; done
        DISPLAY=":$(cat "$W_DIR/display")"
        export DISPLAY
        W_OWN_DISPLAY=1
        # A window manager, so minimising and moving behave as on a desktop (Wine draws its own
        # virtual desktop).
        if [ -z "${W_WINE:-}" ] && command -v openbox >/dev/null; then
            openbox >/dev/null 2>&1 &
            W_PIDS+=($!)
        fi
    fi
    if [ -n "${W_WINE:-}" ]; then
        # The virtual desktop on this world's display, so that it is no process of the launcher's
        # (Steam.exe waits for every process the launcher leaves behind, and the desktop would
        # never end): the run's server starts again, and with it the desktop, here.
        wine_restart "$W_BUILD"
    fi
    export XDG_CACHE_HOME=$W_DIR/xdg/cache XDG_DATA_HOME=$W_DIR/xdg/data XDG_CONFIG_HOME=$W_DIR/xdg/config
    export WEBKIT_DISABLE_DMABUF_RENDERER=1

    cp "$W_BIN/QMSteamLauncher.exe" "$W_BIN/$W_STEAM_LIBRARY" "$W_INSTALL/"
    cp "$W_BIN/QMLauncher.exe" "$W_INSTALL/QuillMire/"
    local version
    if [ -n "${W_WINE:-}" ]; then
        version=$(world_setting QM_PRODUCT_VERSION)
    else
        version=$(cd "$W_DIR" && "$W_BIN/qm_probe" version 2>/dev/null || echo 1.0.0.1)
    fi
    world_publish_cfg "$version" "$(stat -c %s "$W_INSTALL/QMSteamLauncher.exe")"

    for _ in $(seq 100); do
        if curl -s -o /dev/null "http://127.0.0.1:$W_PATCH_PORT/" &&
            grep -qE "listening https? 127.0.0.1:$W_API_PORT" "$W_DIR/web.out" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "world: the patch server or the web service did not come up" >&2
    cat "$W_DIR/nginx/logs/stderr.log" "$W_DIR/web.err" >&2
    return 1
}

# The build's folders and kind, without starting anything (world_start does this first).
world_init() {
    W_BUILD=$(cd "$1" && pwd)
    W_BIN=$W_BUILD/bin
    W_TOOLS=$W_BIN
    W_WINE=""
    W_STEAM_LIBRARY=libsteam_api.so
    if [ -n "$(world_setting QM_WINDOWS_DEPS)" ]; then
        W_TOOLS=$(world_setting QM_LINUX_TOOLS_DIR)
        W_WINE=1
        W_STEAM_LIBRARY=steam_api64.dll
        W_PLATFORM=windows-x64
        # shellcheck source=scripts/lib/wine.sh
        source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
        # A 32-bit build's programs run under the 32-bit loader, in the same 64-bit prefix.
        if world_setting CMAKE_TOOLCHAIN_FILE | grep -q i686; then
            W_STEAM_LIBRARY=steam_api.dll W_PLATFORM=windows-x86 WINE64=/usr/lib/wine/wine
        fi
        wine_setup "$W_BUILD"
    fi
}

# A compiled-in setting of the build, from its CMake cache.
world_setting() { sed -n "s/^$1:[A-Z]*=//p" "$W_BUILD/CMakeCache.txt"; }

# The web service's listener option for a scheme setting of the build: --port or --tls-port.
world_listener() { [ "$(world_setting "$1")" = http ] && echo --port || echo --tls-port; }

# Runs the build's program NAME (qm_stampversion, Steam.exe, ...): natively, or under Wine.
world_prog() {
    local name=$1
    shift
    if [ -n "${W_WINE:-}" ]; then
        [ "${name%.exe}" = "$name" ] && name=$name.exe
        # Wine's own errors are kept, and shown with the status when the program fails, so that
        # a failure of Wine itself is told from the program's.
        local err status=0
        err=$(mktemp)
        WINEDEBUG=err+all "$WINE64" "$W_BIN/$name" "$@" 2>"$err" || status=$?
        if [ "$status" -ne 0 ]; then
            echo "world: $name ended with status $status; Wine's last lines:" >&2
            tail -n 15 "$err" >&2
        else
            grep -v '^[0-9a-f]*:err:' "$err" >&2 || true
        fi
        rm -f "$err"
        return "$status"
    else
        "$W_BIN/$name" "$@"
    fi
}

world_publish_cfg() { printf '%s\r\n%s\r\n' "$1" "$2" >"$W_PATCH/QMSteamLauncher.cfg"; }

# The demo world's update signing key, made at configure time in the build tree.
world_update_key() { echo "$W_BUILD/demo-world/update-signing-key.pem"; }

world_publish_launcher() {
    local file=$1 key downgrade=() forms=(--full-only) history=()
    key=$(world_update_key)
    shift
    while [ $# -gt 0 ]; do
        case $1 in
            --downgrade) downgrade=(--downgrade) ;;
            --key) key=$2 && shift ;;
            # The smaller forms too (a quick level: the test worlds publish often), with the
            # patches from what HISTORY keeps.
            --smaller) forms=(--level 3) ;;
            --history) history=(--history "$2") && shift ;;
            *) echo "world_publish_launcher: unknown option $1" >&2 && return 2 ;;
        esac
        shift
    done
    "$W_TOOLS/qm_publish" publish "${downgrade[@]}" "${forms[@]}" "${history[@]}" --key "$key" "$file" "$W_PATCH"
}

# The platform name a launcher of this world's build takes updates for.
world_platform() { if [ -n "${W_WINE:-}" ]; then echo "$W_PLATFORM"; else echo linux-x64; fi; }

# Writes a signed update statement for FILE into the patch folder, made by hand, for the cases
# the publisher's tool rightly refuses to make:
#   world_sign_statement FILE VERSION [PRODUCT [PLATFORM [KEY [EXTRA_LINES]]]]
world_sign_statement() {
    local file=$1 version=$2 product=${3:-QMSteamLauncher} platform=${4:-$(world_platform)}
    local key=${5:-$(world_update_key)} extra=${6:-}
    local id body=$W_DIR/statement.body
    id=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | sha256sum | cut -c1-16)
    {
        printf 'QMUPDATE 1\nproduct=%s\nplatform=%s\nversion=%s\nsize=%s\n' "$product" \
            "$platform" "$version" "$(stat -c %s "$file")"
        printf 'sha256=%s\nkey=%s\nsigned=%s\n' "$(sha256sum "$file" | cut -c1-64)" "$id" \
            "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
        [ -z "$extra" ] || printf '%s\n' "$extra"
    } >"$body"
    openssl pkeyutl -sign -rawin -inkey "$key" -in "$body" -out "$body.sig"
    { cat "$body"; printf 'signature=%s\n' "$(od -An -v -tx1 "$body.sig" | tr -d ' \n')"; } \
        >"$W_PATCH/QMSteamLauncher.exe.statement"
}

world_publish_unchecked() {
    cp "$1" "$W_PATCH/QMSteamLauncher.exe"
    md5sum "$1" | cut -c1-32 | tr -d '\n' >"$W_PATCH/QMSteamLauncher.exe.MD5"
    openssl pkeyutl -sign -rawin -inkey "$(world_update_key)" -in "$1" \
        -out "$W_PATCH/QMSteamLauncher.exe.sig"
    world_sign_statement "$1" "$2"
    world_publish_cfg "$2" "$(stat -c %s "$1")"
}

# Runs the launcher from Steam.exe in the install folder; its output (and under Wine, Wine's own
# error messages) goes to $W_DIR/steam.out, its exit status is world_run's and is kept in
# $W_DIR/steam.status. When Steam.exe never reported a launcher (it did not run, or Wine did not
# start it), the status and the tail of that output are printed, so the run names its cause.
world_run() {
    local appid=$1 status=0
    shift
    local steam=("$W_BIN/Steam.exe")
    [ -z "${W_WINE:-}" ] || steam=(env "WINEDEBUG=-all,err+all" "$WINE64" "$W_BIN/Steam.exe")
    (cd "$W_INSTALL" && LANG=C.UTF-8 LC_ALL=C.UTF-8 QM_MESSAGEBOX=${QM_MESSAGEBOX:-auto} \
        QM_MESSAGEBOX_LOG=$W_DIR/boxes.log QM_STEAM_TRACE=$W_DIR/steam.trace \
        QM_GAME_RECORD=$W_DIR/game.record QM_GAME_NO_WINDOW=${QM_GAME_NO_WINDOW:-0} \
        timeout 120 "${steam[@]}" --appid "$appid" --wait-all ./QMSteamLauncher.exe "$@" \
        >"$W_DIR/steam.out" 2>&1) || status=$?
    echo "$status" >"$W_DIR/steam.status"
    if ! grep -q '^launcher ' "$W_DIR/steam.out"; then
        echo "world: Steam.exe${W_WINE:+ under Wine} ended with status $status before any launcher ran; the end of its output:" >&2
        tail -n 20 "$W_DIR/steam.out" >&2
    fi
    return "$status"
}

world_screenshot() { import -display "$DISPLAY" -window root "$1" 2>/dev/null; }

world_stop_web() {
    kill "$W_WEB_PID" 2>/dev/null || true
    wait "$W_WEB_PID" 2>/dev/null || true
    # From another shell than the one that started it, wait returns at once: the port is free
    # only once the process is gone.
    for _ in $(seq 200); do world_alive "$W_WEB_PID" || return 0; sleep 0.05; done
}

world_hang_port() {
    # perl-base is on every Debian system; its listener keeps each connection open unanswered.
    perl -MIO::Socket::INET -e '
        my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0],
                                      Listen => 16, ReuseAddr => 1) or die "listen: $!\n";
        print "listening\n";
        STDOUT->flush;
        my @held;
        while (my $c = $s->accept) { push @held, $c }' "$1" >"$W_DIR/hang-$1.out" 2>&1 &
    W_PIDS+=($!)
    for _ in $(seq 100); do grep -q listening "$W_DIR/hang-$1.out" && return 0; sleep 0.1; done
    echo "world: nothing listens on port $1" >&2
    ss -ltnp 2>/dev/null | grep ":$1 " >&2 || true
    cat "$W_DIR/hang-$1.out" >&2
    return 1
}

# By working folder and the program name they were started under (Steam.exe starts the launcher
# by its full path, the self-update the new launcher as QMSteamLauncher.new and the old one again
# as QMSteamLauncher.exe), so a renamed running image counts.
world_launcher_pids() {
    local pid name
    for pid in $(pgrep -f 'QMSteamLauncher\.exe' || true); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$W_INSTALL" ] || continue
        name=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1) || continue
        # A Windows program's first argument is a Windows path.
        case ${name##*[/\\]} in QMSteamLauncher.exe | QMSteamLauncher.new) echo "$pid" ;; esac
    done
    return 0
}

# Whether a process still runs (a zombie holds no port and counts as gone).
world_alive() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

world_stop() {
    # Safe under set -e: a process may have ended already, and wait gives its signal status.
    for pid in "${W_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${W_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    # wait returns at once for a process another shell started: the ports are free only once
    # every process is gone, and the next world (or test) wants them.
    for pid in "${W_PIDS[@]}"; do
        for _ in $(seq 200); do world_alive "$pid" || break; sleep 0.05; done
    done
    W_PIDS=()
    if [ -n "${W_OWN_DISPLAY:-}" ]; then unset DISPLAY W_OWN_DISPLAY; fi
    # Wine's virtual desktop belongs to this world's display: the next world starts a new one.
    # Every Wine program ends with the server. In a run that keeps one server up (wine_keep) it
    # comes straight back up (with its services and a desktop on the caller's display), for the
    # Windows tests that follow; otherwise (the demo, a test run by hand) nothing of Wine stays.
    if [ -n "${W_WINE:-}" ]; then
        if [ -n "${QM_WINE_KEEP:-}" ]; then wine_restart "$W_BUILD"; else wine_stop; fi
    fi
}
