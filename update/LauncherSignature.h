// The publisher's signature of a downloaded launcher: a detached Ed25519 signature (64 raw
// bytes) of the whole executable, checked against the public key compiled into the launcher.
// With no key compiled in, updates are checked against their MD5 descriptor only.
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

// The compiled-in publisher key; nullopt when the build has none.
std::optional<ed25519::PublicKey> UpdatePublicKey();

// Bytes that the progress bar expects after the executable's own: the MD5 descriptor's 33 (its
// 32 digits and a line end, as the descriptor has always been counted) and, when updates are
// signed, the signature's 64.
int UpdateDescriptorBytes();

// Whether `signaturePath` holds `key`'s signature of the file at `launcherPath`.
bool VerifyLauncherSignature(const ed25519::PublicKey& key, LPCWSTR launcherPath,
                             LPCWSTR signaturePath);
