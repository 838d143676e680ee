#!/usr/bin/env bash
# An update stopped from outside at one stage: whatever stops it, the install folder keeps a
# runnable QMSteamLauncher.exe that is the old launcher or the verified new one, byte for byte,
# and the next start from Steam.exe updates if it must, starts the game (under Wine, which
# renders no page: reaches the gate with the session) and leaves nothing of the stopped update
# behind.
#   interrupt.sh BUILD_DIR CASE
# CASE: kill_at_window  kill -9 of the old launcher as soon as its update window shows
#       kill_downloading  kill -9 in the middle of the executable's download
#       kill_before_check  kill -9 once the executable is whole, while the digest is on its way
#       kill_at_box  kill -9 while a failure box waits for the player
#       term_through_steam  SIGTERM to Steam.exe (passed on to the launcher) during the download
#       kill_new_launcher  kill -9 of the new launcher as soon as it runs (on probation: the old
#                          launcher keeps the name and the next start offers the update again)
set -euo pipefail
# shellcheck source=tests/support/e2e.sh
source "$(dirname "$0")/../support/e2e.sh"
build=$1 case=$2

case $case in
    kill_at_box | kill_new_launcher) ;;
    # Slow enough that the update window is surely up for a moment.
    kill_at_window) export W_NGINX_EXTRA="limit_rate 2m;" ;;
    # Slow enough that the download surely runs when the signal comes.
    kill_downloading | term_through_steam) export W_NGINX_EXTRA="limit_rate 200k;" ;;
    kill_before_check)
        upd_before_world() {
            world_hang_port_early
            W_NGINX_EXTRA="location = /Game/QuillMire/Launcher/QMSteamLauncher.exe.MD5 {
                proxy_pass http://127.0.0.1:$U_HANG_PORT; proxy_read_timeout 60s; }"
            export W_NGINX_EXTRA
        }
        ;;
    *)
        echo "unknown case: $case" >&2
        exit 2
        ;;
esac

# A digest that never comes: a listener that takes the connection and never answers.
world_hang_port_early() {
    U_HANG_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    perl -MIO::Socket::INET -e '
        my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0],
                                      Listen => 16, ReuseAddr => 1) or die "listen: $!\n";
        my @held;
        while (my $c = $s->accept) { push @held, $c }' "$U_HANG_PORT" &
    U_PIDS+=($!)
}

upd_start "$build" "$case"
world_publish_launcher "$U_NEW"

# The launcher started by Steam.exe (not the successor, which carries the restart marker).
first_launcher() { world_launcher_pids | head -n 1; }
successor() {
    local pid
    for pid in $(world_launcher_pids); do
        tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | sed -n 2p | grep -qx QMSteamLauncher.exe &&
            echo "$pid" && return 0
    done
    return 0
}
steam_pid() {
    local pid
    for pid in $(pgrep -x Steam.exe || true); do
        [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$W_INSTALL" ] && echo "$pid"
    done
    return 0
}
log_count() {
    local n
    n=$(grep -cF -- "$1" "$W_INSTALL/QMSteamLauncher.log" 2>/dev/null) || true
    echo "${n:-0}"
}
# The descriptor, the signed statement and the executable have arrived; the digest's address
# does not answer.
executable_downloaded() { [ "$(log_count 'Download file success!')" -ge 3 ]; }
box_shown() { xdotool search --onlyvisible --name '^QMSteamLauncher$' >/dev/null 2>&1; }
# The next start meets a plain patch server: what slowed or stalled the stopped run goes.
plain_patch_server() {
    [ -n "${W_NGINX_EXTRA:-}" ] || return 0
    perl -0pi -e 's/\Q$ENV{W_NGINX_EXTRA}\E//' "$W_DIR/nginx/nginx.conf"
    kill -HUP "$(cat "$W_DIR/nginx/nginx.pid")"
    sleep 0.5
}

[ "$case" = kill_at_box ] && rm "$W_PATCH/QMSteamLauncher.exe"
[ "$case" = kill_at_box ] && export QM_MESSAGEBOX=person
upd_run_bg
unset QM_MESSAGEBOX
case $case in
    kill_at_window)
        upd_wait_window >/dev/null
        kill -9 "$(first_launcher)"
        ;;
    kill_downloading)
        upd_wait_window >/dev/null
        sleep 1
        kill -9 "$(first_launcher)"
        ;;
    term_through_steam)
        upd_wait_window >/dev/null
        sleep 1
        kill -TERM "$(steam_pid)"
        ;;
    kill_before_check)
        wait_until "the executable's download" executable_downloaded
        [ "$(log_count 'MD5')" -eq 0 ] || fail "the digest's download ended too soon"
        kill -9 "$(first_launcher)"
        ;;
    kill_at_box)
        wait_until "the failure box" box_shown
        kill -9 "$(first_launcher)"
        ;;
    kill_new_launcher)
        # The pid that was seen is the one ended: under Wine a process starting up may not show
        # its command line to a second look.
        new_launcher=""
        successor_seen() {
            new_launcher=$(successor)
            [ -n "$new_launcher" ]
        }
        wait_until "the new launcher" successor_seen
        kill -9 "$new_launcher" 2>/dev/null || true
        ;;
esac
upd_wait_run
# Whatever is still running of this run is ended as a stopped game would be.
for pid in $(world_launcher_pids); do kill -9 "$pid" 2>/dev/null || true; done

# Windows has no execute bit: a file that Wine wrote carries none.
[ -f "$W_INSTALL/QMSteamLauncher.exe" ] && { [ -n "${W_WINE:-}" ] || [ -x "$W_INSTALL/QMSteamLauncher.exe" ]; } ||
    fail "no runnable QMSteamLauncher.exe after the stop"
if cmp -s "$U_OLD" "$W_INSTALL/QMSteamLauncher.exe"; then
    stopped_at=old
elif cmp -s "$U_NEW" "$W_INSTALL/QMSteamLauncher.exe"; then
    stopped_at=new
else
    fail "QMSteamLauncher.exe is neither the old nor the new launcher after the stop"
fi

# The next start from Steam, with the update still published (whole again after the box case).
world_publish_launcher "$U_NEW"
plain_patch_server
rm -f "$W_DIR/boxes.log" "$W_DIR/game.record"
gates=$(grep -c '^gate ' "$WEB" 2>/dev/null) || true
gate_asked() { [ "$(grep -c '^gate ' "$WEB" 2>/dev/null)" -gt "${gates:-0}" ]; }
upd_run_bg
upd_wait_gate_end
gate_asked || fail "the next start did not ask the gate"
expect_no_box
if [ -z "${W_WINE:-}" ]; then
    [ -s "$W_DIR/game.record" ] ||
        fail "the next start did not start the game (stopped with the $stopped_at launcher in place)"
fi
expect_launcher_is "$U_NEW" "the published 1.0.0.2"
# The next start swapped the new launcher in (unless the stop had already): the old image keeps
# its second name until the start after.
expect_no_strays --swapped
[ "$(ls "$W_INSTALL" | grep -vx QMSteamLauncher.tmp | sort | tr '\n' ' ')" = "QMSteamLauncher.exe QMSteamLauncher.log QuillMire $W_STEAM_LIBRARY " ] ||
    fail "unexpected files in the install folder: $(ls "$W_INSTALL" | tr '\n' ' ')"
echo "PASS: $case (stopped with the $stopped_at launcher in place)"
