// The trust record as the launcher takes its keys from it: a record restamped by hand with a key
// of small order (the tools refuse to write one) must not let a statement anyone can forge
// through, and the signature check refuses it even when such a key is handed to it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"

namespace {

ed25519::PublicKey Key(const std::string& hex) {
    return ed25519::PublicKeyFromHex(hex).value();
}

// RFC 8032's first and second test keys: valid ones.
const ed25519::PublicKey kGood1 =
    Key("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const ed25519::PublicKey kGood2 =
    Key("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const ed25519::PublicKey kZeros{};
const ed25519::PublicKey kIdentity = Key("01" + std::string(62, '0'));

TrustRecord RecordOf(const std::vector<ed25519::PublicKey>& keys, std::uint32_t count) {
    TrustRecord record{};
    std::memcpy(record.magic, kTrustMagic, sizeof record.magic);
    for (std::size_t i = 0; i < keys.size() && i < kMaxTrustedKeys; ++i)
        std::memcpy(record.keys[i], keys[i].data(), ed25519::kPublicKeyBytes);
    record.keyCount = count;
    return record;
}

TEST(TrustRecord, HandsOutOnlyValidKeysInTheirOrder) {
    struct Case {
        const char* name;
        TrustRecord record;
        std::vector<ed25519::PublicKey> trusted;
    };
    const Case cases[] = {
        {"valid keys", RecordOf({kGood1, kGood2}, 2), {kGood1, kGood2}},
        {"a key of small order among them",
         RecordOf({kGood1, kZeros, kIdentity, kGood2}, 4),
         {kGood1, kGood2}},
        {"only keys of small order", RecordOf({kZeros, kIdentity}, 2), {}},
        // An empty slot inside the count is 32 zero bytes: a key of small order too.
        {"a count past the keys written", RecordOf({kGood1}, 3), {kGood1}},
        {"a count past the record's room",
         RecordOf({kGood1, kGood2, kGood1, kGood2}, 9),
         {kGood1, kGood2, kGood1, kGood2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrustedKeys(c.record), c.trusted);
    }
}

TEST(TrustRecord, AStatementForgedForAKeyOfSmallOrderIsNeverGenuine) {
    for (const ed25519::PublicKey& weak : {kZeros, kIdentity}) {
        SCOPED_TRACE(ed25519::ToHex(weak));
        UpdateStatement statement;
        statement.product = kStatementProduct;
        statement.platform = "linux-x64";
        statement.version = "1.0.0.6";
        statement.size = 1234;
        statement.sha256 = std::string(64, 'a');
        statement.keyId = KeyId(weak);
        statement.signedAt = "2026-12-19T16:00:00Z";
        // R the identity, S = 0: no private key went into it.
        const std::string forged = std::string(1, '\1') + std::string(63, '\0');
        const std::string file = StatementFile(StatementBody(statement), forged);

        EXPECT_EQ(ReadSignedStatement(file, TrustedKeys(RecordOf({kGood1, weak}, 2)), nullptr),
                  StatementRead::kUnknownKey);
        // Handed the key past the record, the check itself still refuses.
        EXPECT_EQ(ReadSignedStatement(file, {kGood1, weak}, nullptr), StatementRead::kBadSignature);
    }
}

}  // namespace
