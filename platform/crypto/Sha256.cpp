// The digest's text, shared by both implementations.
#include "platform/crypto/Sha256.h"

namespace sha256 {

std::optional<Digest> Of(const void* data, std::size_t size) {
    Hasher hasher;
    hasher.Add(data, size);
    return hasher.Finish();
}

std::string ToHex(const Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace sha256
