#!/usr/bin/env bash
# One run of a kept launcher against a patch folder, in a demo world of its own (scripts/lib/world.sh
# over BUILD_DIR's programs): nginx serves a copy of the folder's files on the build's patch host,
# the launcher is installed in a fresh install folder and started once from Steam.exe; the world's
# records stay in WORK_DIR/world for the caller to read.
#   history-run.sh BUILD_DIR LAUNCHER FOLDER WORK_DIR
# qm_publish check --history --run starts it inside namespaces of its own (unshare: a network of
# loopback only, its own processes, which all end with it): that is what keeps the world's ports
# from anyone else's and a launcher from any real server. WORK_DIR/status says how far it came
# ("started", then "ran").
set -euo pipefail
[ $# -eq 4 ] || {
    echo "usage: $0 BUILD_DIR LAUNCHER FOLDER WORK_DIR" >&2
    exit 2
}
build=$1 launcher=$2 folder=$3 work=$4
# ip and nginx live in the system's folders, which a user's path may lack.
PATH=$PATH:/usr/sbin:/sbin
# A namespace's loopback starts down.
ip link set lo up
# shellcheck source=scripts/lib/world.sh
source "$(dirname "$0")/../../scripts/lib/world.sh"

# A display of the run's own, so no window of it lands on someone's desktop. An X server keeps its
# socket and its lock in /tmp, which this namespace shares with every other X server of the
# machine, whose processes it does not see: their locks would look stale to it and their
# sockets be replaced. So the run's server gets a socket folder of its own and takes no lock.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
Xvfb -displayfd 3 -nolock -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
    2>"$work/xvfb.log" &
xvfb=$!
trap 'world_stop; kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || {
    echo "the run's X server did not start: $(tail -n 1 "$work/xvfb.log")" >&2
    exit 1
}
DISPLAY=":$(cat "$work/display")"
export DISPLAY

world_start "$build" "$work/world"
echo started >"$work/status"

# What the folder serves now, copied: the world's own steps write in its patch folder, and the run
# reads one state of the folder from start to end.
rm -f "$W_PATCH"/*
for f in QMSteamLauncher.cfg QMSteamLauncher.exe QMSteamLauncher.exe.MD5 QMSteamLauncher.exe.sig \
    QMSteamLauncher.exe.statement; do
    if [ -f "$folder/$f" ]; then cp "$folder/$f" "$W_PATCH/$f"; fi
done
install -m 0755 "$launcher" "$W_INSTALL/QMSteamLauncher.exe"

# The game launcher records its start and ends at once. world_run bounds the run itself.
export QM_GAME_NO_WINDOW=1
world_run "$W_NA_APPID" || true
echo ran >"$work/status"
