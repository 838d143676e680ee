// Ed25519 signatures (pure Ed25519 of RFC 8032, over a whole message): the check of a downloaded
// launcher against the publisher's key, and the publisher's side (key pair, signing) for the
// publishing tool and the tests.
//
// Contract: no function throws; each reports through its result. Keys on the wire are raw: a
// public key is 32 bytes, a signature 64 bytes. A private key is kept as PEM text (PKCS#8), the
// form the distribution's command-line tools read and write. Safe to call from any thread.
// One implementation over libsodium for both builds, so that the launcher, the publisher's tool
// and the build's own key check give the same verdict on every key and signature.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace ed25519 {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
using PublicKey = std::array<unsigned char, kPublicKeyBytes>;

// Why a public key is refused. A key of small order lets anyone sign: with R the identity and
// S = 0 the check's equation holds for a good share of all messages (for the identity itself,
// every one), and no private key is needed to write that. A key with a small-order part has
// signatures some libraries accept and others refuse.
enum class KeyFault {
    kNone,          // the canonical encoding of a point of the base point's prime order
    kNotCanonical,  // y not below the field's prime, or x = 0 written with its sign bit set
    kNotOnCurve,    // no point of the curve has this y
    kSmallOrder,    // a point whose order divides 8 (the identity, 64 zero bytes, ...)
    kMixedOrder,    // a point of the curve with a small-order part: not in the prime-order group
};
KeyFault JudgePublicKey(const PublicKey& key);
// The fault as the end of "key ... is ...": "not a canonical encoding", "of small order", ...
const char* KeyFaultText(KeyFault fault);
// True only for kNone: the one kind of key anything here may be told to trust.
bool IsValidPublicKey(const PublicKey& key);

// True only when `signature` (exactly 64 bytes) is the key's signature of the message, the key
// is valid (IsValidPublicKey), R is of no small order and S is below the group order, so that no
// two builds, libraries or versions of them disagree on a signature that holds.
bool Verify(const PublicKey& key, const std::string& signature, const void* message,
            std::size_t size);

// The 32 bytes of a key written as 64 hexadecimal digits (either case); nullopt otherwise.
std::optional<PublicKey> PublicKeyFromHex(const std::string& hex);
// 64 lowercase hexadecimal digits.
std::string ToHex(const PublicKey& key);

struct KeyPair {
    std::string privateKeyPem;
    PublicKey publicKey{};
};
std::optional<KeyPair> GenerateKeyPair();
// The public half of a PEM private key; nullopt when the text holds no Ed25519 private key.
std::optional<PublicKey> PublicKeyOf(const std::string& privateKeyPem);
// The 64-byte signature of the message; nullopt when the key cannot be read.
std::optional<std::string> Sign(const std::string& privateKeyPem, const void* message,
                                std::size_t size);

}  // namespace ed25519
