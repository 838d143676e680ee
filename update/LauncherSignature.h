// The publisher's detached signature of a launcher executable (64 raw bytes of Ed25519 over the
// whole file, QMSteamLauncher.exe.sig). Launchers of this release hold an update to the signed
// update statement instead (update/UpdateStatement.h), which binds product, platform and
// version too; the raw signature is still published for launchers installed before it, and the
// publisher's tool checks it.
//
// Contract: nothing throws or shows anything; the result says whether the file may be run. A
// signature file of any other length than 64 bytes fails; the executable is read whole, up to a
// bound no launcher reaches (a larger file fails). Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/crypto/Ed25519.h"
#include "platform/text/CString.h"
#include "update/LauncherSwap.h"

// The largest executable whose signature is checked (the largest the patch server may send):
// pure Ed25519 needs the whole message in memory at once.
constexpr std::uint64_t kMaxSignedLauncherBytes = kMaxLauncherBytes;

// The first of the keys this launcher trusts (update/TrustRecord.h); nullopt when it has none.
std::optional<ed25519::PublicKey> UpdatePublicKey();

// Bytes that the progress bar expects after the executable's own: the MD5 descriptor's 33 (its
// 32 digits and a line end, as the descriptor has always been counted). The signed statement is
// fetched before the progress counts.
int UpdateDescriptorBytes();

// Whether `signaturePath` holds `key`'s signature of the file at `launcherPath`.
bool VerifyLauncherSignature(const ed25519::PublicKey& key, LPCWSTR launcherPath,
                             LPCWSTR signaturePath);
