// A signing key made from a fixed seed, so every run and every saved input of a target means the
// same; it signs nothing but fuzz inputs. It signs with the key parsed once: ed25519::Sign reads
// the key's PEM text anew for every signature (under libcrypto that once cost about a
// millisecond and kept the signing targets near a thousand inputs a second). At its making it
// checks that its signature, libcrypto's, is ed25519::Sign's, libsodium's.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/crypto/Ed25519.h"

namespace fuzz {

class TestKey {
  public:
    // The seed is `first`, first + 1, ... first + 31.
    explicit TestKey(unsigned char first) {
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(first + i);
        m_key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
        BIO* bio = BIO_new(BIO_s_mem());
        if (!m_key || !bio ||
            !PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr))
            std::abort();
        char* text = nullptr;
        long length = BIO_get_mem_data(bio, &text);
        m_privateKeyPem.assign(text, static_cast<size_t>(length));
        BIO_free(bio);
        auto pub = ed25519::PublicKeyOf(m_privateKeyPem);
        if (!pub) std::abort();
        m_publicKey = *pub;
        static const char kProbe[] = "probe";
        if (ed25519::Sign(m_privateKeyPem, kProbe, sizeof kProbe) != Sign(kProbe, sizeof kProbe))
            std::abort();
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    ~TestKey() { EVP_PKEY_free(m_key); }

    const std::string& PrivateKeyPem() const { return m_privateKeyPem; }
    const ed25519::PublicKey& PublicKey() const { return m_publicKey; }

    // The Ed25519 signature of the bytes; stops the run when the library cannot make one.
    std::string Sign(const void* data, size_t size) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string signature(ed25519::kSignatureBytes, '\0');
        size_t length = signature.size();
        if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) != 1 ||
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           static_cast<const unsigned char*>(data), size) != 1 ||
            length != signature.size())
            std::abort();
        EVP_MD_CTX_free(ctx);
        return signature;
    }

  private:
    EVP_PKEY* m_key = nullptr;
    std::string m_privateKeyPem;
    ed25519::PublicKey m_publicKey{};
};

}  // namespace fuzz
