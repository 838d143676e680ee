# shellcheck shell=bash
# Writes PREFIX/nginx.conf from the one patch-server configuration (nginx.conf.in beside this
# file) and makes the folders it names.
#   nginx_conf PREFIX PORT ROOT [EXTRA]
nginx_conf() {
    local prefix=$1 port=$2 root=$3 extra=${4:-} user="" conf
    [ "$(id -u)" -eq 0 ] && user="user root;"
    mkdir -p "$prefix/logs"
    conf=$(<"${BASH_SOURCE[0]%/*}/nginx.conf.in")
    # Quoted replacements: an "&" in the extra directives stays an "&".
    conf=${conf//@PREFIX@/"$prefix"}
    conf=${conf//@PORT@/"$port"}
    conf=${conf//@ROOT@/"$root"}
    conf=${conf//@USER@/"$user"}
    conf=${conf//@EXTRA@/"$extra"}
    printf '%s\n' "$conf" >"$prefix/nginx.conf"
}
