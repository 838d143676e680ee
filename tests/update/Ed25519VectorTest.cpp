// The check against the published test vectors of RFC 8032 (7.1), and the forgeries it must
// refuse: whichever library does the arithmetic (libcrypto on Linux, libsodium on Windows), the
// answers are the same.
#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/Ed25519.h"

namespace {

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
};

const Vector kVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
};

bool Check(const std::string& keyHex, const std::string& signature, const std::string& message) {
    auto key = ed25519::PublicKeyFromHex(keyHex);
    return key && ed25519::Verify(*key, signature, message.data(), message.size());
}

TEST(Ed25519Vectors, PublishedSignaturesVerify) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.publicKey);
        EXPECT_TRUE(Check(v.publicKey, Bytes(v.signature), Bytes(v.message)));
    }
}

TEST(Ed25519Vectors, AnyChangeIsRefused) {
    const Vector& v = kVectors[2];
    const std::string message = Bytes(v.message), signature = Bytes(v.signature);
    auto flipped = [](std::string s, size_t at, int bit) {
        s[at] = static_cast<char>(s[at] ^ (1 << bit));
        return s;
    };
    // The scalar half plus the group order: the same point on the curve, a different encoding,
    // which a check that skips the range test would accept.
    const std::string malleated =
        Bytes(kVectors[0].signature).substr(0, 32) +
        Bytes("4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b");
    struct Case {
        const char* name;
        std::string key, signature, message;
    };
    const Case cases[] = {
        {"message bit", v.publicKey, signature, flipped(message, 1, 0)},
        {"message longer", v.publicKey, signature, message + '\0'},
        {"point bit", v.publicKey, flipped(signature, 0, 3), message},
        {"scalar bit", v.publicKey, flipped(signature, 40, 5), message},
        {"other key", kVectors[1].publicKey, signature, message},
        {"signature short", v.publicKey, signature.substr(0, 63), message},
        {"signature long", v.publicKey, signature + '\0', message},
        {"scalar plus order", kVectors[0].publicKey, malleated, ""},
    };
    for (const Case& c : cases) EXPECT_FALSE(Check(c.key, c.signature, c.message)) << c.name;
}

}  // namespace
