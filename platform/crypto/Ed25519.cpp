// Ed25519 over libsodium, for both builds. A private key is the PKCS#8 PEM text the
// distribution's openssl writes and reads: for Ed25519 that is a fixed 16-byte DER prefix and the
// 32-byte seed, which is all there is to read or write of it.
#include "platform/crypto/Ed25519.h"

#include <sodium.h>

#include <cstring>

#include "platform/text/Hex.h"

namespace ed25519 {
namespace {

constexpr unsigned char kPkcs8Prefix[16] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                            0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr char kBegin[] = "-----BEGIN PRIVATE KEY-----";
constexpr char kEnd[] = "-----END PRIVATE KEY-----";
// The identity (0, 1) as it is written.
constexpr unsigned char kIdentity[32] = {1};

bool Ready() {
    // Idempotent and thread-safe; it picks the implementations the processor supports.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int HexValue(char c) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return LowerHexValue(c);
}

// y, the low 255 bits, read as a number below 2^255 - 19.
bool CanonicalY(const unsigned char* p) {
    if ((p[31] & 0x7f) != 0x7f) return true;
    for (int i = 30; i > 0; --i)
        if (p[i] != 0xff) return true;
    return p[0] < 0xed;
}

// y = 1 or y = p - 1, the two points with x = 0, whose sign bit must be clear.
bool ZeroXWithSign(const unsigned char* p) {
    if ((p[31] & 0x80) == 0) return false;
    unsigned char y[32];
    std::memcpy(y, p, sizeof y);
    y[31] &= 0x7f;
    unsigned char minusOne[32];
    std::memset(minusOne, 0xff, sizeof minusOne);
    minusOne[0] = 0xec;
    minusOne[31] = 0x7f;
    return std::memcmp(y, kIdentity, sizeof y) == 0 || std::memcmp(y, minusOne, sizeof y) == 0;
}

// The library's point addition takes any point of the curve, whatever its order: 8P is the
// identity exactly for the points of small order.
KeyFault JudgePoint(const unsigned char* p) {
    if (!Ready()) return KeyFault::kNotOnCurve;
    if (!CanonicalY(p) || ZeroXWithSign(p)) return KeyFault::kNotCanonical;
    unsigned char multiple[32];
    if (crypto_core_ed25519_add(multiple, p, kIdentity) != 0) return KeyFault::kNotOnCurve;
    for (int doubling = 0; doubling < 3; ++doubling)
        if (crypto_core_ed25519_add(multiple, multiple, multiple) != 0)
            return KeyFault::kNotOnCurve;
    if (std::memcmp(multiple, kIdentity, sizeof multiple) == 0) return KeyFault::kSmallOrder;
    if (crypto_core_ed25519_is_valid_point(p) != 1) return KeyFault::kMixedOrder;
    return KeyFault::kNone;
}

// S below the group order L: a scalar that reduces to itself.
bool CanonicalScalar(const unsigned char* s) {
    unsigned char wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    unsigned char reduced[crypto_core_ed25519_SCALARBYTES];
    std::memcpy(wide, s, crypto_core_ed25519_SCALARBYTES);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    return std::memcmp(reduced, s, sizeof reduced) == 0;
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
        std::memcmp(der, kPkcs8Prefix, sizeof kPkcs8Prefix) != 0) {
        sodium_memzero(der, sizeof der);
        return false;
    }
    std::memcpy(seed, der + sizeof kPkcs8Prefix, crypto_sign_SEEDBYTES);
    sodium_memzero(der, sizeof der);
    return true;
}

}  // namespace

KeyFault JudgePublicKey(const PublicKey& key) {
    return JudgePoint(key.data());
}

const char* KeyFaultText(KeyFault fault) {
    switch (fault) {
        case KeyFault::kNone:
            return "a valid Ed25519 public key";
        case KeyFault::kNotCanonical:
            return "not a canonical encoding of a point";
        case KeyFault::kNotOnCurve:
            return "not a point on the curve";
        case KeyFault::kSmallOrder:
            return "of small order (anyone could sign for it)";
        case KeyFault::kMixedOrder:
            return "not in the prime-order group (it has a small-order part)";
    }
    return "not a valid key";
}

bool IsValidPublicKey(const PublicKey& key) {
    return JudgePublicKey(key) == KeyFault::kNone;
}

bool Verify(const PublicKey& key, const std::string& signature, const void* message,
            std::size_t size) {
    if (signature.size() != kSignatureBytes || !Ready() || !IsValidPublicKey(key)) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    // The library refuses both itself; said here too, so no build of it decides otherwise.
    if (JudgePoint(sig) == KeyFault::kSmallOrder || !CanonicalScalar(sig + 32)) return false;
    return crypto_sign_verify_detached(sig, static_cast<const unsigned char*>(message), size,
                                       key.data()) == 0;
}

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
