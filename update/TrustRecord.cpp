#include "update/TrustRecord.h"

#include <cstring>

#include "UpdateKey.h"
#include "platform/crypto/Sha256.h"
#include "platform/env/BuildPlatform.h"
#include "platform/text/Hex.h"

namespace {

// The record is made from the compiled-in key list at compile time, so the section holds its
// final bytes in the file (where the publisher's tool reads them).
constexpr TrustRecord MakeTrustRecord(const char* keys, const char* platform, bool unsignedBuild) {
    TrustRecord r{};
    for (int i = 0; i < 8; ++i) r.magic[i] = kTrustMagic[i];
    for (std::size_t i = 0; platform[i] != '\0' && i + 1 < kTrustPlatformBytes; ++i)
        r.platform[i] = platform[i];
    r.unsignedUpdates = unsignedBuild ? 1 : 0;
    std::size_t at = 0;
    while (keys[at] != '\0' && r.keyCount < kMaxTrustedKeys) {
        for (std::size_t b = 0; b < ed25519::kPublicKeyBytes; ++b) {
            int hi = LowerHexValue(keys[at]), lo = hi < 0 ? -1 : LowerHexValue(keys[at + 1]);
            // The build settings accept only well-formed keys; anything else trusts nothing.
            if (hi < 0 || lo < 0) return TrustRecord{};
            r.keys[r.keyCount][b] = static_cast<unsigned char>(hi * 16 + lo);
            at += 2;
        }
        ++r.keyCount;
        if (keys[at] == ',') ++at;
    }
    return r;
}

}  // namespace

// Not const: the launcher reads what the loaded section holds, never a value the compiler folded
// in, so a copy of the executable restamped with other keys (the tests' key rotation) trusts
// those.
extern "C" {
__attribute__((section(".qmkeys"), used, aligned(8))) constinit TrustRecord g_qmTrustRecord =
    MakeTrustRecord(QM_UPDATE_PUBLIC_KEYS, kBuildPlatform, QM_UPDATE_UNSIGNED != 0);
}

const TrustRecord& OwnTrustRecord() {
    return g_qmTrustRecord;
}

std::vector<ed25519::PublicKey> TrustedKeys(const TrustRecord& record) {
    std::vector<ed25519::PublicKey> keys;
    if (std::memcmp(record.magic, kTrustMagic, sizeof kTrustMagic) != 0) return keys;
    for (std::uint32_t i = 0; i < record.keyCount && i < kMaxTrustedKeys; ++i) {
        ed25519::PublicKey key{};
        std::memcpy(key.data(), record.keys[i], key.size());
        // A record restamped by hand, or made before keys were judged, may hold a key of small
        // order; trusting it would take a statement anyone can sign.
        if (ed25519::IsValidPublicKey(key)) keys.push_back(key);
    }
    return keys;
}

std::string TrustPlatform(const TrustRecord& record) {
    return std::string(record.platform, strnlen(record.platform, sizeof record.platform));
}

std::string KeyId(const ed25519::PublicKey& key) {
    std::optional<sha256::Digest> digest = sha256::Of(key.data(), key.size());
    if (!digest) return std::string();
    return sha256::ToHex(*digest).substr(0, 16);
}
