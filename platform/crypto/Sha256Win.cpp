// SHA-256 over libsodium (the Windows build).
#include "platform/crypto/Sha256.h"

#include <sodium.h>

namespace sha256 {

struct Hasher::State {
    crypto_hash_sha256_state state;
    bool ok = false;
};

Hasher::Hasher() : m_state(std::make_unique<State>()) {
    m_state->ok = sodium_init() >= 0 && crypto_hash_sha256_init(&m_state->state) == 0;
}

Hasher::~Hasher() = default;

void Hasher::Add(const void* data, std::size_t size) {
    if (m_state->ok && size > 0)
        m_state->ok = crypto_hash_sha256_update(&m_state->state,
                                                static_cast<const unsigned char*>(data), size) == 0;
}

std::optional<Digest> Hasher::Finish() {
    Digest out{};
    if (!m_state->ok || crypto_hash_sha256_final(&m_state->state, out.data()) != 0)
        return std::nullopt;
    m_state->ok = false;
    return out;
}

}  // namespace sha256
