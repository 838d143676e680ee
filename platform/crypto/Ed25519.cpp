// The key text both implementations share.
#include "platform/crypto/Ed25519.h"

#include "platform/text/Hex.h"

namespace ed25519 {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<PublicKey> PublicKeyFromHex(const std::string& hex) {
    if (hex.size() != 2 * kPublicKeyBytes) return std::nullopt;
    PublicKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
        int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return key;
}

std::string ToHex(const PublicKey& key) {
    return ToLowerHex(key.data(), key.size());
}

}  // namespace ed25519
