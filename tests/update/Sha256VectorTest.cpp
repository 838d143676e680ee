// SHA-256 against the examples of FIPS 180-2 (appendix B), whole and fed in pieces: whichever
// library does the arithmetic (libcrypto on Linux, libsodium on Windows), the self-update's digest
// of a download arriving block by block and the publisher's digest of the file must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/crypto/Sha256.h"

namespace {

struct Vector {
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Vectors, WholeMessages) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.message.substr(0, 16));
        auto digest = sha256::Of(v.message.data(), v.message.size());
        ASSERT_TRUE(digest);
        EXPECT_EQ(sha256::ToHex(*digest), v.digest);
    }
}

TEST(Sha256Vectors, InPiecesTheSameAsWhole) {
    const std::vector<std::vector<std::string>> splits = {
        {"a", "b", "c"},
        {"", "ab", "", "c", ""},
        {"abc"},
    };
    for (const auto& pieces : splits) {
        sha256::Hasher hasher;
        for (const std::string& piece : pieces) hasher.Add(piece.data(), piece.size());
        auto digest = hasher.Finish();
        ASSERT_TRUE(digest);
        EXPECT_EQ(sha256::ToHex(*digest), kVectors[1].digest) << pieces.size() << " pieces";
    }
    // A million bytes in uneven blocks, none a multiple of the 64-byte block the hash works on.
    const std::string& million = kVectors[3].message;
    sha256::Hasher hasher;
    for (std::size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 4093 + 1)
        hasher.Add(million.data() + at, std::min(step, million.size() - at));
    auto digest = hasher.Finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(sha256::ToHex(*digest), kVectors[3].digest);
}

}  // namespace
