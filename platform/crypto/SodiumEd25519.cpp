// Ed25519 over libsodium (the Windows build): the check only. The publisher signs on Linux with
// the distribution's tools, so the key pair and signing answer nullopt here.
#include <sodium.h>

#include "platform/crypto/Ed25519.h"

namespace ed25519 {

bool Verify(const PublicKey& key, const std::string& signature, const void* message,
            std::size_t size) {
    if (signature.size() != kSignatureBytes) return false;
    // Idempotent and thread-safe; it picks the implementations the processor supports.
    static const bool ready = sodium_init() >= 0;
    if (!ready) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       static_cast<const unsigned char*>(message), size,
                                       key.data()) == 0;
}

std::optional<KeyPair> GenerateKeyPair() {
    return std::nullopt;
}

std::optional<PublicKey> PublicKeyOf(const std::string&) {
    return std::nullopt;
}

std::optional<std::string> Sign(const std::string&, const void*, std::size_t) {
    return std::nullopt;
}

}  // namespace ed25519
