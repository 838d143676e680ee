// Ed25519 over libsodium (the Windows build). The publisher signs on Linux; the key pair and
// signing exist here too so the statement's tests run on both systems. A private key is the
// same PKCS#8 PEM text as on Linux: for Ed25519 that is a fixed 16-byte DER prefix and the 32-byte
// seed, which is all there is to read or write of it.
#include "platform/crypto/Ed25519.h"

#include <sodium.h>

#include <cstring>

namespace ed25519 {
namespace {

constexpr unsigned char kPkcs8Prefix[16] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                            0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr char kBegin[] = "-----BEGIN PRIVATE KEY-----";
constexpr char kEnd[] = "-----END PRIVATE KEY-----";

bool Ready() {
    // Idempotent and thread-safe; it picks the implementations the processor supports.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The seed of a PEM private key; false when the text holds no Ed25519 private key.
bool SeedOf(const std::string& pem, unsigned char seed[crypto_sign_SEEDBYTES]) {
    if (pem.size() > 64 * 1024) return false;
    size_t begin = pem.find(kBegin), end = pem.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
    begin += sizeof kBegin - 1;
    unsigned char der[64];
    size_t length = 0;
    if (sodium_base642bin(der, sizeof der, pem.data() + begin, end - begin, " \r\n\t", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != sizeof kPkcs8Prefix + crypto_sign_SEEDBYTES ||
        std::memcmp(der, kPkcs8Prefix, sizeof kPkcs8Prefix) != 0)
        return false;
    std::memcpy(seed, der + sizeof kPkcs8Prefix, crypto_sign_SEEDBYTES);
    sodium_memzero(der, sizeof der);
    return true;
}

}  // namespace

bool Verify(const PublicKey& key, const std::string& signature, const void* message,
            std::size_t size) {
    if (signature.size() != kSignatureBytes || !Ready()) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       static_cast<const unsigned char*>(message), size,
                                       key.data()) == 0;
}

std::optional<KeyPair> GenerateKeyPair() {
    if (!Ready()) return std::nullopt;
    unsigned char der[sizeof kPkcs8Prefix + crypto_sign_SEEDBYTES];
    std::memcpy(der, kPkcs8Prefix, sizeof kPkcs8Prefix);
    randombytes_buf(der + sizeof kPkcs8Prefix, crypto_sign_SEEDBYTES);
    char text[sodium_base64_ENCODED_LEN(sizeof der, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, der, sizeof der, sodium_base64_VARIANT_ORIGINAL);
    sodium_memzero(der, sizeof der);
    KeyPair pair;
    pair.privateKeyPem = std::string(kBegin) + "\n" + text + "\n" + kEnd + "\n";
    sodium_memzero(text, sizeof text);
    std::optional<PublicKey> key = PublicKeyOf(pair.privateKeyPem);
    if (!key) return std::nullopt;
    pair.publicKey = *key;
    return pair;
}

std::optional<PublicKey> PublicKeyOf(const std::string& privateKeyPem) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    PublicKey key{};
    if (!Ready() || !SeedOf(privateKeyPem, seed)) return std::nullopt;
    bool ok = crypto_sign_seed_keypair(key.data(), secret, seed) == 0;
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secret, sizeof secret);
    if (!ok) return std::nullopt;
    return key;
}

std::optional<std::string> Sign(const std::string& privateKeyPem, const void* message,
                                std::size_t size) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    unsigned char pub[crypto_sign_PUBLICKEYBYTES];
    if (!Ready() || !SeedOf(privateKeyPem, seed)) return std::nullopt;
    bool ok = crypto_sign_seed_keypair(pub, secret, seed) == 0;
    sodium_memzero(seed, sizeof seed);
    std::string signature(kSignatureBytes, '\0');
    ok = ok && crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                    static_cast<const unsigned char*>(message), size, secret) == 0;
    sodium_memzero(secret, sizeof secret);
    if (!ok) return std::nullopt;
    return signature;
}

}  // namespace ed25519
