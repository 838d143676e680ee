#!/usr/bin/env bash
# qm_publish check --history --run over a history of two launchers of this build, both shipped
# signed with the demo world's key: 1.0.0.1 trusts that key and a new one, 1.0.0.2 the demo key
# only. New folders serve 1.0.0.3, signed with the new key. Cases:
#   served     1.0.0.1 takes the update and its successor proves its start; 1.0.0.2, which the
#              check finds stranded, refuses it. Nothing a run started outlives it, no world is
#              left behind, the served folder is as it was.
#   no_time    the successor is given no time to prove its start: it fails it, a fault of the
#              release, named with the old launcher's reason; that run's world is kept.
#   staged     the release goes out staged, requiring a field no kept release wrote: the check
#              counts both launchers stranded, but run, 1.0.0.1 takes it: the run says that it
#              does not agree, and keeps its world.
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

mkdir -m 755 "$dir/shipped" "$dir/served" "$dir/staged"
for exe in trusts-both trusts-demo; do
    "$bin/qm_publish" publish --history "$dir/history" --key "$demo_key" "$dir/$exe.exe" \
        "$dir/shipped" || fail "publishing $exe"
done
"$bin/qm_publish" publish --key "$dir/new-key.pem" "$dir/release.exe" "$dir/served" ||
    fail "publishing the release"
"$bin/qm_publish" publish --rollout 100% --key "$dir/new-key.pem" "$dir/release.exe" \
    "$dir/staged" || fail "publishing the staged release"
mkdir -m 700 "$dir/tmp"

sha16() { sha256sum "$1" | cut -c1-16; }
both="1.0.0.1 ($(sha16 "$dir/trusts-both.exe")):"
demo="1.0.0.2 ($(sha16 "$dir/trusts-demo.exe")):"
key_id=$(sed -n 's/^key=//p' "$dir/served/QMSteamLauncher.exe.statement")
proved="took the update: the successor 1.0.0.3 proved its start and took the name \
QMSteamLauncher.exe, and started the game"
refused="refused it: the update statement is signed by no key this launcher trusts"
required="stranded: it may not read the required field requires (written by no release in the \
history)"
kept="(the run's records: kept)"

#   case FOLDER QM_PROBATION_MS EXPECTED-REPORT
cases=(
    served "" "$both takes it
  run: $proved
$demo stranded: it does not trust key $key_id
  run: $refused"
    no_time 1 "$both takes it
  run: took the update, but the successor failed its first start (no proof of its start within \
1 ms): the old launcher was kept and the release recorded as bad; the old one started the game \
$kept
$demo stranded: it does not trust key $key_id
  run: $refused"
    staged "" "$both $required
  run: $proved (not what the line above says) $kept
$demo $required
  run: $refused"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    name=${cases[i]} probation=${cases[i + 1]} want=${cases[i + 2]}
    folder=$dir/served
    [ "$name" != staged ] || folder=$dir/staged
    before=$(cd "$folder" && sha256sum -- * | sort)
    rm -rf "${dir:?}"/tmp/*
    rc=0
    env ${probation:+QM_PROBATION_MS=$probation} TMPDIR="$dir/tmp" \
        "$bin/qm_publish" check --history "$dir/history" --run "$folder" >"$dir/out" 2>&1 || rc=$?
    [ "$rc" -eq 1 ] || fail "$name: exit code $rc, not 1 (a launcher of the history is stranded)"
    got=$(sed -E "s#\(the run's records: $dir/tmp/qm-run-[A-Za-z0-9]+\)#$kept#" "$dir/out")
    [ "$got" = "$want" ] || fail "$name: the report is not
$want"

    # Each run's world went with it, processes and files alike, unless the report names it.
    for p in /proc/[0-9]*; do
        if readlink "$p/cwd" 2>/dev/null | grep -qF "$dir/tmp" ||
            tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$dir/tmp"; then
            fail "$name: a process of a run is still there: $(tr '\0' ' ' <"$p/cmdline")"
        fi
    done
    worlds=$(ls -A "$dir/tmp")
    if grep -qF "$kept" <<<"$got"; then
        [ "$(wc -w <<<"$worlds")" -eq 1 ] || fail "$name: not one world kept: $worlds"
        # The run that went wrong, as the report says: the old launcher installed at its end.
        [ "$name" != no_time ] || cmp -s "$dir/tmp/$worlds/world/install/QMSteamLauncher.exe" \
            "$dir/trusts-both.exe" || fail "$name: the kept world does not hold the old launcher"
    else
        [ -z "$worlds" ] || fail "$name: a run left its world: $worlds"
    fi
    [ "$(cd "$folder" && sha256sum -- * | sort)" = "$before" ] || fail "$name: the folder changed"
    echo "ok $name"
done
rm -rf "$dir"
echo "PASS: history_run"
