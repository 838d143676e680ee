// SHA-256 over the distribution's libcrypto (EVP).
#include "platform/crypto/Sha256.h"

#include <openssl/evp.h>

namespace sha256 {

struct Hasher::State {
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
};

Hasher::Hasher() : m_state(std::make_unique<State>()) {
    m_state->ctx = EVP_MD_CTX_new();
    m_state->ok = m_state->ctx && EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr) == 1;
}

Hasher::~Hasher() {
    EVP_MD_CTX_free(m_state->ctx);
}

void Hasher::Add(const void* data, std::size_t size) {
    if (m_state->ok && size > 0) m_state->ok = EVP_DigestUpdate(m_state->ctx, data, size) == 1;
}

std::optional<Digest> Hasher::Finish() {
    Digest out{};
    unsigned int length = 0;
    if (!m_state->ok || EVP_DigestFinal_ex(m_state->ctx, out.data(), &length) != 1 ||
        length != out.size())
        return std::nullopt;
    m_state->ok = false;
    return out;
}

}  // namespace sha256
