// Ed25519 signatures (pure Ed25519 of RFC 8032, over a whole message): the check of a downloaded
// launcher against the publisher's key, and the publisher's side (key pair, signing) for the
// publishing tool and the tests.
//
// Contract: no function throws; each reports through its result. Keys on the wire are raw: a
// public key is 32 bytes, a signature 64 bytes. A private key is kept as PEM text (PKCS#8), the
// form the distribution's command-line tools read and write. Safe to call from any thread.
// Both builds do all of it: the distribution's libcrypto on Linux, libsodium on Windows (the
// publisher signs on Linux; the Windows build signs in its tests).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace ed25519 {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;
using PublicKey = std::array<unsigned char, kPublicKeyBytes>;

// True only when `signature` (exactly 64 bytes) is the key's signature of the message.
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
