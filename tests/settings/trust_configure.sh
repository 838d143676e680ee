#!/usr/bin/env bash
# A publisher's configure (a patch server off loopback) must never carry the demo world's trust
# or fall open to unsigned updates by default; the demo world's own configure needs no settings.
# Each case configures a tiny project that includes cmake/Settings.cmake, as the real tree does.
#   trust_configure.sh SOURCE_DIR CMAKE
set -uo pipefail
source_dir=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(settings_probe NONE)
include($source_dir/cmake/Settings.cmake)
CMAKE
failures=0
fail() {
    echo "FAIL: $case_name: $*"
    [ -n "${out:-}" ] && printf '%s\n' "$out" | sed 's/^/    /'
    failures=$((failures + 1))
}

# RFC 8032's test keys 1 to 3: valid keys.
KEY1=d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a
KEY2=3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c
KEY3=fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025
PUBLISHER=(-DQM_PATCH_HOST=patch.example.com)
NO_PINS=(-DQM_NA_WEB_PINNED_CERT= -DQM_EU_WEB_PINNED_CERT= -DQM_EU_API_PINNED_CERT=)

# configure NAME TREE ARGS...: out, rc and the tree's generated headers for the checks.
configure() {
    case_name=$1
    tree=$work/$2
    shift 2
    out=$("$cmake" -S "$work/src" -B "$tree" "$@" 2>&1)
    rc=$?
}
expect_fails() {
    [ "$rc" -ne 0 ] || fail "configured, expected to stop"
    local text
    for text in "$@"; do
        grep -qF -- "$text" <<<"$out" || fail "the message does not say '$text'"
    done
}
expect_configures() {
    [ "$rc" -eq 0 ] || fail "did not configure"
}
expect_define() {
    local line=$1
    grep -qxF -- "$line" "$tree/generated/UpdateKey.h" 2>/dev/null ||
        fail "UpdateKey.h lacks '$line': $(grep define "$tree/generated/UpdateKey.h" 2>&1)"
}
expect_no_warning() { grep -q "CMake Warning" <<<"$out" && fail "warns"; }

# --- A publisher's configure ------------------------------------------------------------------
configure "publisher, no key" p1 "${PUBLISHER[@]}" -DQM_UPDATE_PUBLIC_KEY= "${NO_PINS[@]}"
expect_fails "QM_UPDATE_PUBLIC_KEY is empty" "-DQM_UPDATE_UNSIGNED=ON"

configure "publisher, every setting left at the demo world's" p2 "${PUBLISHER[@]}"
expect_fails "QM_UPDATE_PUBLIC_KEY holds the demo world's key" "-DQM_UPDATE_PUBLIC_KEY=<" \
    "QM_NA_WEB_PINNED_CERT is the demo world's certificate" "-DQM_NA_WEB_PINNED_CERT=" \
    "QM_EU_WEB_PINNED_CERT is the demo world's certificate" \
    "QM_EU_API_PINNED_CERT is the demo world's certificate"
[ -e "$tree/demo-world" ] && fail "made the demo world's files for a publisher"

configure "publisher, demo key among real ones" p3 "${PUBLISHER[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$KEY1,demo" "${NO_PINS[@]}"
expect_fails "QM_UPDATE_PUBLIC_KEY holds the demo world's key"

configure "publisher, unsigned on purpose" p4 "${PUBLISHER[@]}" -DQM_UPDATE_PUBLIC_KEY= \
    -DQM_UPDATE_UNSIGNED=ON "${NO_PINS[@]}"
expect_configures
grep -q "CMake Warning" <<<"$out" || fail "no warning"
grep -q "plain-HTTP" <<<"$out" || fail "the warning does not say why it is unsafe"
expect_define '#define QM_UPDATE_PUBLIC_KEYS ""'
expect_define '#define QM_UPDATE_UNSIGNED 1'

configure "publisher, real key, demo certificate for the NA site" p5 "${PUBLISHER[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$KEY1" -DQM_EU_WEB_PINNED_CERT= -DQM_EU_API_PINNED_CERT=
expect_fails "QM_NA_WEB_PINNED_CERT is the demo world's certificate"
grep -q "QM_EU_API_PINNED_CERT is" <<<"$out" && fail "names a setting that is not the demo's"

# The keys as a publisher writes them: both separators, blanks, a repeat.
configure "publisher, three keys" p6 "${PUBLISHER[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$KEY1, $KEY2;$KEY3,$KEY1" "${NO_PINS[@]}"
expect_configures
expect_no_warning
expect_define "#define QM_UPDATE_PUBLIC_KEYS \"$KEY1,$KEY2,$KEY3\""
expect_define '#define QM_UPDATE_UNSIGNED 0'

# --- Malformed key settings, wherever the patch server is -----------------------------------
for bad in "${KEY1}0" "${KEY1^^}" "${KEY1:1}g" "$KEY1,$KEY2,$KEY3,${KEY1/a/b},${KEY1/a/c}"; do
    configure "malformed key list '$bad'" bad "-DQM_UPDATE_PUBLIC_KEY=$bad"
    expect_fails "QM_UPDATE_PUBLIC_KEY"
    rm -rf "$tree"
done
configure "keys and unsigned at once" bad "${PUBLISHER[@]}" "-DQM_UPDATE_PUBLIC_KEY=$KEY1" \
    -DQM_UPDATE_UNSIGNED=ON "${NO_PINS[@]}"
expect_fails "QM_UPDATE_UNSIGNED=ON with update keys given"
rm -rf "$tree"
configure "loopback, no key, not unsigned" bad -DQM_UPDATE_PUBLIC_KEY=
expect_fails "QM_UPDATE_PUBLIC_KEY is empty"

# --- Keys that are well formed but that no launcher may trust ------------------------------
zeros=$(printf '0%.0s' {1..64})
identity=01$(printf '0%.0s' {1..62})
ffs=$(printf 'f%.0s' {1..60})
# key|what configure must say of it
while IFS='|' read -r key why; do
    configure "key $key" weak "${PUBLISHER[@]}" "-DQM_UPDATE_PUBLIC_KEY=$KEY1,$key" "${NO_PINS[@]}"
    expect_fails "$key: $why"
    grep -qF "$KEY1:" <<<"$out" && fail "names the valid key as refused"
done <<TABLE
$zeros|of small order
$identity|of small order
c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a|of small order
ed${ffs}7f|not a canonical encoding
01$(printf '0%.0s' {1..60})80|not a canonical encoding
02$(printf '0%.0s' {1..62})|not a point on the curve
cdb267ce40c5cd45306fa5d2f29731459387dbf9eb933b7bd5aed9a765b88d4d|not in the prime-order group
TABLE
configure "two weak keys" weak "${PUBLISHER[@]}" "-DQM_UPDATE_PUBLIC_KEY=$zeros;$identity" \
    "${NO_PINS[@]}"
expect_fails "$zeros: of small order" "$identity: of small order"
rm -rf "$tree"
# A Windows build is configured here too: the check runs on the host, whatever the target.
for toolchain in mingw-w64-x86_64 mingw-w64-i686; do
    configure "$toolchain, a weak key" cross "${PUBLISHER[@]}" "${NO_PINS[@]}" \
        "-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/$toolchain.cmake" "-DQM_UPDATE_PUBLIC_KEY=$zeros"
    expect_fails "$zeros: of small order"
    configure "$toolchain, a valid key" cross "-DQM_UPDATE_PUBLIC_KEY=$KEY1"
    expect_configures
    rm -rf "$tree"
done

# --- The demo world ---------------------------------------------------------------------------
configure "loopback, no settings" demo
expect_configures
expect_no_warning
grep -qE '^#define QM_UPDATE_PUBLIC_KEYS "[0-9a-f]{64}"$' "$tree/generated/UpdateKey.h" ||
    fail "the demo key is not the one key"
expect_define '#define QM_UPDATE_UNSIGNED 0'
demo_cert=$tree/demo-world/na-web-cert.pem
openssl x509 -noout -ext basicConstraints -in "$demo_cert" 2>/dev/null | grep -q CA:FALSE ||
    fail "the demo certificate is no leaf"
pin=$(openssl x509 -noout -pubkey -in "$demo_cert" | openssl pkey -pubin -outform DER |
    openssl dgst -sha256 -binary | openssl base64 -A)
grep -qF "kEuApiPinnedPublicKey[] = \"sha256//$pin\";" "$tree/generated/LauncherCertificate.h" ||
    fail "the lookup's key pin is not the demo certificate's"

# The demo world's key or certificate handed to a publisher's build by value.
demo_hex=$(sed -n 's/^#define QM_UPDATE_PUBLIC_KEYS "\(.*\)"$/\1/p' "$tree/generated/UpdateKey.h")
cp "$demo_cert" "$work/site-cert.pem"
configure "publisher, the demo key by its digits" demo "${PUBLISHER[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$demo_hex" "${NO_PINS[@]}"
expect_fails "QM_UPDATE_PUBLIC_KEY holds the demo world's key"
configure "publisher, a copy of the demo certificate" p7 "${PUBLISHER[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$KEY1" -DQM_NA_WEB_PINNED_CERT= -DQM_EU_WEB_PINNED_CERT= \
    "-DQM_EU_API_PINNED_CERT=$work/site-cert.pem"
expect_fails "QM_EU_API_PINNED_CERT is the demo world's certificate"

for host in "127.0.0.2:8080" "localhost" "LOCALHOST:18080" "[::1]:18080" "127.0.0.1:1" \
    "127.0.0.1:65535" "[::1]"; do
    configure "loopback patch server $host" loop "-DQM_PATCH_HOST=$host"
    expect_configures
    rm -rf "$tree"
done
for host in "128.0.0.1" "localhost.example.com" "[::2]:80" "127.0.0.1.example.com"; do
    configure "patch server $host, off loopback" off "-DQM_PATCH_HOST=$host"
    expect_fails "(not loopback)"
    rm -rf "$tree"
done
# Anything but host[:port] stops the configure, before any loopback test: libcurl would take the
# text after a '@' or before a '/' for another host than the one the test saw.
for host in "[::1]@patch.example.com" "127.0.0.1@evil" "user:secret@127.0.0.1" "127.0.0.1/x" \
    "127.0.0.1:" "127.0.0.1:80:80" "localhost#.example.com" \
    "[::1]x" "[127.0.0.1]" "" " localhost" "-localhost"; do
    configure "patch server '$host'" badhost "-DQM_PATCH_HOST=$host"
    expect_fails "QM_PATCH_HOST='$host' is not host[:port]"
    rm -rf "$tree"
done
for host in "127.0.0.1:99999" "127.0.0.1:0"; do
    configure "patch server port '$host'" badhost "-DQM_PATCH_HOST=$host"
    expect_fails "the port must be 1-65535"
    rm -rf "$tree"
done
for setting in QM_NA_WEB_HOST=127.0.0.1@evil QM_EU_WEB_HOST=evil/127.0.0.1 \
    QM_EU_API_HOST=127.0.0.1:446 QM_EU_API_PORT=446/x QM_EU_API_PORT=0; do
    configure "the other hosts: $setting" badhost "-D$setting"
    expect_fails "${setting%%=*}="
    rm -rf "$tree"
done

# --- Plain http for the sites and the lookup ----------------------------------------------------
# On loopback, as the Windows test build configures, it needs nothing and says nothing.
configure "http on loopback" loop -DQM_NA_WEB_SCHEME=http -DQM_EU_WEB_SCHEME=http \
    -DQM_EU_API_SCHEME=http -DQM_EU_API_HOST=localhost
expect_configures
expect_no_warning
rm -rf "$tree"
SITES=(-DQM_NA_WEB_HOST=www.example.com -DQM_EU_WEB_HOST=eu.example.com:8443
    -DQM_EU_API_HOST=api.example.com)
for scheme in QM_NA_WEB_SCHEME QM_EU_WEB_SCHEME QM_EU_API_SCHEME; do
    configure "$scheme=http off loopback" http "${PUBLISHER[@]}" "${SITES[@]}" \
        "-DQM_UPDATE_PUBLIC_KEY=$KEY1" "${NO_PINS[@]}" "-D$scheme=http"
    expect_fails "$scheme=http" "-DQM_ALLOW_HTTP=ON"
    rm -rf "$tree"
    configure "$scheme=http off loopback, allowed" http "${PUBLISHER[@]}" "${SITES[@]}" \
        "-DQM_UPDATE_PUBLIC_KEY=$KEY1" "${NO_PINS[@]}" "-D$scheme=http" -DQM_ALLOW_HTTP=ON
    expect_configures
    grep -q "CMake Warning" <<<"$out" || fail "no warning"
    grep -qF "$scheme=http" <<<"$out" || fail "the warning does not name $scheme"
    grep -q "in the clear" <<<"$out" || fail "the warning does not say what is sent in the clear"
    rm -rf "$tree"
done
configure "https off loopback" http "${PUBLISHER[@]}" "${SITES[@]}" \
    "-DQM_UPDATE_PUBLIC_KEY=$KEY1" "${NO_PINS[@]}"
expect_configures
expect_no_warning
rm -rf "$tree"

# A build tree made before the demo certificate was a leaf gets a new one at its next configure.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$work/demo/demo-world/na-web-key.pem" -out "$demo_cert" 2>/dev/null
configure "an old tree's CA certificate" demo -DQM_PATCH_HOST=127.0.0.1:18080 \
    "-DQM_UPDATE_PUBLIC_KEY=demo" -DQM_NA_WEB_PINNED_CERT="$demo_cert" \
    -DQM_EU_WEB_PINNED_CERT="$demo_cert" -DQM_EU_API_PINNED_CERT="$demo_cert"
expect_configures
openssl x509 -noout -ext basicConstraints -in "$demo_cert" 2>/dev/null | grep -q CA:FALSE ||
    fail "the old certificate was kept"

[[ $failures -eq 0 ]] && echo "all cases passed"
exit $((failures > 0))
