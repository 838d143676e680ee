#!/usr/bin/env bash
# qm_publish check --history --run over a history of two launchers of this build, both shipped
# signed with the demo world's key: 1.0.0.1 trusts that key and a new one, 1.0.0.2 the demo key
# only. A new folder serves 1.0.0.3, signed with the new key. Run, 1.0.0.1 takes the update and
# its successor proves its start; 1.0.0.2, which the check finds stranded, refuses it. Nothing a
# run started outlives it, no world is left behind, and the served folder is as it was. Given no
# time to prove its start, 1.0.0.1's successor fails it, and the report says so.
#   history_run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
bin=$build/bin
dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-history-run.XXXXXX")
chmod 755 "$dir"
fail() {
    echo "FAIL: $*" >&2
    echo "--- qm_publish's output" >&2
    cat "$dir/out" >&2 2>/dev/null || true
    echo "(files in $dir)" >&2
    exit 1
}

demo_key=$build/demo-world/update-signing-key.pem
demo_hex=$(tail -c 32 "$build/demo-world/update-public-key.der" | od -An -v -tx1 | tr -d ' \n')
new_hex=$("$bin/qm_publish" keygen "$dir/new-key.pem")
"$bin/qm_stampversion" "$bin/QMSteamLauncher.exe" "$dir/trusts-both.exe" 1.0.0.1 \
    --trust "$demo_hex,$new_hex" >/dev/null
"$bin/qm_stampversion" "$bin/QMSteamLauncher.exe" "$dir/trusts-demo.exe" 1.0.0.2 \
    --trust "$demo_hex" >/dev/null
"$bin/qm_stampversion" "$bin/QMSteamLauncher.exe" "$dir/release.exe" 1.0.0.3 \
    --trust "$new_hex" >/dev/null

mkdir -m 755 "$dir/shipped" "$dir/served"
for exe in trusts-both trusts-demo; do
    "$bin/qm_publish" publish --history "$dir/history" --key "$demo_key" "$dir/$exe.exe" \
        "$dir/shipped" || fail "publishing $exe"
done
"$bin/qm_publish" publish --key "$dir/new-key.pem" "$dir/release.exe" "$dir/served" ||
    fail "publishing the release"
served_before=$(cd "$dir/served" && sha256sum -- * | sort)

mkdir -m 700 "$dir/tmp"
rc=0
TMPDIR=$dir/tmp "$bin/qm_publish" check --history "$dir/history" --run "$dir/served" \
    >"$dir/out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc, not 1 (a launcher of the history is stranded)"

sha16() { sha256sum "$1" | cut -c1-16; }
key_id=$(sed -n 's/^key=//p' "$dir/served/QMSteamLauncher.exe.statement")
want="1.0.0.1 ($(sha16 "$dir/trusts-both.exe")): takes it
  run: took the update: the successor 1.0.0.3 proved its start and took the name QMSteamLauncher.exe, and started the game
1.0.0.2 ($(sha16 "$dir/trusts-demo.exe")): stranded: it does not trust key $key_id
  run: refused it: the update statement is signed by no key this launcher trusts"
[ "$(cat "$dir/out")" = "$want" ] || fail "the report is not
$want"

# Each run's world went with it, processes and files alike.
for p in /proc/[0-9]*; do
    if readlink "$p/cwd" 2>/dev/null | grep -qF "$dir/tmp" ||
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$dir/tmp"; then
        fail "a process of a run is still there: $(tr '\0' ' ' <"$p/cmdline")"
    fi
done
[ -z "$(ls -A "$dir/tmp")" ] || fail "a run left its world: $(ls -A "$dir/tmp")"
[ "$(cd "$dir/served" && sha256sum -- * | sort)" = "$served_before" ] ||
    fail "the served folder changed"

# A successor given no time to prove its start fails it: a fault of the release, named with the
# old launcher's reason, its world kept for a look.
rc=0
QM_PROBATION_MS=1 TMPDIR=$dir/tmp "$bin/qm_publish" check --history "$dir/history" --run \
    "$dir/served" >"$dir/out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc, not 1"
line=$(sed -n 2p "$dir/out")
prefix="  run: took the update, but the successor failed its first start (no proof of its start \
within 1 ms): the old launcher was kept and the release recorded as bad; the old one started the \
game (the run's records: $dir/tmp/qm-run-"
[ "${line#"$prefix"}" != "$line" ] || fail "the failed start is not reported as such"
kept=${line#*"(the run's records: "}
kept=${kept%)}
cmp -s "$kept/world/install/QMSteamLauncher.exe" "$dir/trusts-both.exe" ||
    fail "the kept world does not hold the old launcher"
rm -rf "$dir"
echo "PASS: history_run"
