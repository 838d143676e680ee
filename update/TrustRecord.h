// The publisher keys a launcher trusts for its updates, as a record in its own executable file:
// the launcher takes its keys from the record as loaded, and the publisher's tool reads the same
// record back from a built executable, so it can refuse to publish a release that would trust
// none of the keys that sign the patch folder (and so lock its players out of every later
// update).
//
// The record lies in a section of its own (".qmkeys" in an ELF or a PE file). Its layout is part
// of the file format. A build made with unsigned updates carries a record with no keys and the
// unsigned flag set.
//
// Contract: nothing throws. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"

inline constexpr char kTrustSection[] = ".qmkeys";
inline constexpr char kTrustMagic[8] = {'Q', 'M', 'T', 'R', 'U', 'S', 'T', '\0'};
inline constexpr std::size_t kMaxTrustedKeys = 4;
inline constexpr std::size_t kTrustPlatformBytes = 16;

struct TrustRecord {
    char magic[8];
    // The build's platform name (BuildPlatform.h), padded with zero bytes.
    char platform[kTrustPlatformBytes];
    std::uint32_t keyCount;
    // 1 in a build made to take updates on their MD5 descriptor alone.
    std::uint32_t unsignedUpdates;
    unsigned char keys[kMaxTrustedKeys][ed25519::kPublicKeyBytes];
};
static_assert(sizeof(TrustRecord) == 160, "the record's layout is part of the file format");

// The record this program carries.
const TrustRecord& OwnTrustRecord();

// The valid keys of a record (ed25519::IsValidPublicKey; at most kMaxTrustedKeys, however many
// it claims): an invalid key in the record is left out, never handed on.
std::vector<ed25519::PublicKey> TrustedKeys(const TrustRecord& record);
std::string TrustPlatform(const TrustRecord& record);

// The record of an executable file (ELF or PE); nullopt when the file carries none. In the Linux
// build only (update/TrustRecordFile.cpp), for the publisher's tool.
std::optional<TrustRecord> ReadTrustRecordOfFile(const std::string& path);

// A key's short name in statements and messages: the first 8 bytes of the SHA-256 digest of the
// raw key, as 16 lowercase hexadecimal digits.
std::string KeyId(const ed25519::PublicKey& key);
