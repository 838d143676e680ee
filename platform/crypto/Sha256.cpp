// The digest's text, shared by both implementations.
#include "platform/crypto/Sha256.h"

#include "platform/text/Hex.h"

namespace sha256 {

std::optional<Digest> Of(const void* data, std::size_t size) {
    Hasher hasher;
    hasher.Add(data, size);
    return hasher.Finish();
}

std::string ToHex(const Digest& digest) {
    return ToLowerHex(digest.data(), digest.size());
}

}  // namespace sha256
