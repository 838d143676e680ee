#!/usr/bin/env bash
# Builds the Windows libraries the launcher links, for x64 or for 32-bit x86, from Debian's own
# source packages, into PREFIX (static, MinGW-w64): libcurl (HTTP and HTTPS over the system's TLS, Schannel), JsonCpp,
# libsodium (Ed25519 and SHA-256) and libzstd (the compressed and patched updates); and puts the single header of cpp-httplib, which
# the tests serve HTTP with, into PREFIX/include. Sources come from the machine's own Debian
# sources, through a private apt configuration that changes nothing in /etc. Built once per
# build tree: a finished library leaves a stamp, a fetched source its folder.
#   windows-deps.sh PREFIX [x86_64 | i686]     (x86_64 unless given)
set -euo pipefail
prefix=$(realpath -m "$1")
arch=${2:-x86_64}
case $arch in
  x86_64 | i686) ;;
  *) echo "usage: windows-deps.sh PREFIX [x86_64 | i686]" >&2; exit 2 ;;
esac
work="$prefix/src"
mkdir -p "$work" "$prefix"
triple=$arch-w64-mingw32
jobs=$(nproc)
log() { echo "windows-deps: $*"; }

packages=(curl libjsoncpp libsodium libzstd cpp-httplib)

fetch_sources() {
    local missing=() package
    for package in "${packages[@]}"; do
        compgen -G "$work/$package-[0-9]*/" >/dev/null || missing+=("$package")
    done
    [[ ${#missing[@]} -gt 0 ]] || return 0
    local apt="$work/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    # The machine's own Debian sources, asked for source packages instead of binary ones.
    local parts="$apt/sources.list.d" f
    mkdir -p "$parts"
    : >"$apt/sources.list"
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/sources.list"
    fi
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        if [[ $f == *.sources ]]; then
            sed 's/^Types:.*/Types: deb-src/' "$f" >"$parts/${f##*/}"
        else
            sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >"$parts/${f##*/}"
        fi
    done
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
    log "fetching the source packages"
    apt-get "${opts[@]}" -qq update
    (cd "$work" && apt-get "${opts[@]}" -qq --download-only source "${missing[@]}" >/dev/null)
    for package in "${missing[@]}"; do
        (cd "$work" && dpkg-source --no-check -x "$(ls "${package}"_*.dsc | head -1)" >/dev/null)
    done
}

install_httplib() {
    [[ -f "$prefix/.httplib" ]] && return
    local src; src=$(ls -d "$work"/cpp-httplib-*/ | head -1)
    mkdir -p "$prefix/include"
    cp "$src/httplib.h" "$prefix/include/httplib.h"
    touch "$prefix/.httplib"
}

build_curl() {
    [[ -f "$prefix/.curl" ]] && return
    log "building libcurl (a few minutes, once per build tree)"
    local src; src=$(ls -d "$work"/curl-*/ | head -1)
    cmake -S "$src" -B "$work/build-curl" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF \
        -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
        -DCURL_USE_LIBPSL=OFF >"$work/curl.log" 2>&1
    cmake --build "$work/build-curl" -j"$jobs" >>"$work/curl.log" 2>&1
    cmake --install "$work/build-curl" >>"$work/curl.log" 2>&1
    touch "$prefix/.curl"
}

build_jsoncpp() {
    [[ -f "$prefix/.jsoncpp" ]] && return
    log "building JsonCpp"
    local src; src=$(ls -d "$work"/libjsoncpp-*/ | head -1)
    cmake -S "$src" -B "$work/build-jsoncpp" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
        -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
        -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_EXAMPLE=OFF >"$work/jsoncpp.log" 2>&1
    cmake --build "$work/build-jsoncpp" -j"$jobs" >>"$work/jsoncpp.log" 2>&1
    cmake --install "$work/build-jsoncpp" >>"$work/jsoncpp.log" 2>&1
    touch "$prefix/.jsoncpp"
}

build_sodium() {
    # The whole library, not the minimal one: the key check needs its point arithmetic. The
    # stamp's name changed with it, so a tree that holds the minimal build builds it again.
    [[ -f "$prefix/.sodium-full" ]] && return
    log "building libsodium"
    local src; src=$(ls -d "$work"/libsodium-*/ | head -1)
    # Debian's source carries no generated configure script.
    [[ -x "$src/configure" ]] || (cd "$src" && autoreconf -fi >"$work/sodium-autoreconf.log" 2>&1)
    rm -rf "$work/build-sodium" && mkdir -p "$work/build-sodium"
    (cd "$work/build-sodium" && "$src/configure" --host=$triple --prefix="$prefix" \
        --disable-shared --enable-static --disable-pie \
        CC=$triple-gcc-posix >"$work/sodium.log" 2>&1 &&
        make -j"$jobs" >>"$work/sodium.log" 2>&1 && make install >>"$work/sodium.log" 2>&1)
    touch "$prefix/.sodium-full"
}

build_zstd() {
    [[ -f "$prefix/.zstd" ]] && return
    log "building libzstd"
    local src; src=$(ls -d "$work"/libzstd-*/ | head -1)
    # The library alone, single-threaded: the launcher only decodes.
    cmake -S "$src/build/cmake" -B "$work/build-zstd" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF \
        -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF \
        -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >"$work/zstd.log" 2>&1
    cmake --build "$work/build-zstd" -j"$jobs" >>"$work/zstd.log" 2>&1
    cmake --install "$work/build-zstd" >>"$work/zstd.log" 2>&1
    touch "$prefix/.zstd"
}

TOOLCHAIN=$(realpath "$(dirname "$0")/../../cmake/mingw-w64-$arch.cmake")
fetch_sources
build_jsoncpp
build_sodium
build_zstd
build_curl
install_httplib
log "ready in $prefix"
