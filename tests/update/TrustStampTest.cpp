// The key stamp of the tests' launchers: a copy that trusts other keys and is otherwise the
// build, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "platform/env/VersionRecord.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tools/stampversion/TrustStamp.h"
#include "update/TrustRecord.h"

namespace {

namespace fs = std::filesystem;

// The record is read from the copy before stamping and again afterwards, so the second reading can
// be held against the first. Both launchers are files on disk and neither is run. The assertions
// on the two readings end the test before an empty optional would be dereferenced.
TEST(TrustStamp, StampedLauncherTrustsTheNewKeysAndIsTheBuildEverywhereElse) {
    qmtest::TempDir dir;
    const std::string copy = dir / "launcher";
    fs::copy_file(QM_LAUNCHER_PATH, copy);
    std::optional<TrustRecord> built = ReadTrustRecordOfFile(copy);
    ASSERT_TRUE(built) << "the launcher carries no trust record";

    // Fresh public keys can't already be in the build, so finding them afterwards shows that the
    // stamp wrote them. The private halves are dropped because nothing is signed here.
    const std::string hex1 = ed25519::ToHex(ed25519::GenerateKeyPair()->publicKey);
    const std::string hex2 = ed25519::ToHex(ed25519::GenerateKeyPair()->publicKey);
    std::vector<std::string> raw;
    std::string why;
    ASSERT_TRUE(stamp::ParseTrustList(hex1 + "," + hex2, &raw, &why)) << why;
    ASSERT_TRUE(stamp::StampTrustRecord(copy, raw, &why)) << why;

    std::optional<TrustRecord> stamped = ReadTrustRecordOfFile(copy);
    ASSERT_TRUE(stamped);
    std::vector<std::string> keys;
    for (const ed25519::PublicKey& key : TrustedKeys(*stamped)) keys.push_back(ed25519::ToHex(key));
    // The comparison is ordered: the keys must come back in the order of the comma-separated list,
    // with none of the build's own keys left behind them.
    EXPECT_EQ(keys, (std::vector<std::string>{hex1, hex2}));
    EXPECT_EQ(TrustPlatform(*stamped), TrustPlatform(*built));
    EXPECT_EQ(stamped->unsignedUpdates, 0u);

    // Outside the record's count and keys, not one byte changed.
    std::uint64_t offset = 0, size = 0;
    ASSERT_TRUE(FindElfSection(copy, kTrustSection, &offset, &size));
    std::string before = qmtest::ReadFile(QM_LAUNCHER_PATH), after = qmtest::ReadFile(copy);
    ASSERT_EQ(before.size(), after.size());
    // The blanked range runs from keyCount to the end of the record. Fields ahead of keyCount stay
    // in the comparison, and the replacement has the same length, so the bytes behind the record
    // still line up.
    const std::size_t from = offset + offsetof(TrustRecord, keyCount);
    const std::size_t to = offset + sizeof(TrustRecord);
    before.replace(from, to - from, to - from, '\0');
    after.replace(from, to - from, to - from, '\0');
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole executables.
    EXPECT_TRUE(before == after);
}

TEST(TrustStamp, RefusesWhatIsNoKeyListAKeyNoLauncherMayTrustAndAFileWithoutARecord) {
    // RFC 8032's first test key: a valid one.
    const std::string key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    // Both are 64 digits, or 32 bytes. The second is the little-endian y coordinate 1, the curve's
    // neutral point.
    const std::string zeros(64, '0'), identity = "01" + std::string(62, '0');
    struct Case {
        std::string list;
        std::string why;
    };
    // The reason is matched as a part of the message. Five copies of a valid key go past the limit
    // of four, and the last row encodes the field prime 2^255 - 19 itself, a y coordinate that is
    // not reduced.
    const Case cases[] = {
        {"", "lowercase hexadecimal"},
        {key + ",", "lowercase hexadecimal"},
        {key.substr(1), "lowercase hexadecimal"},
        {"D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A", "lowercase"},
        {std::string(64, 'g'), "lowercase hexadecimal"},
        {key + "," + key + "," + key + "," + key + "," + key, "more than 4 keys"},
        {key + "," + zeros, "key " + zeros + " is of small order"},
        {identity, "is of small order"},
        {"ed" + std::string(60, 'f') + "7f", "not a canonical encoding"},
    };
    std::vector<std::string> raw;
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(stamp::ParseTrustList(c.list, &raw, &why)) << c.list;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.list << ": " << why;
    }
    std::string why;
    // This leaves one valid key in raw, so the refusal of the text file below comes from its
    // missing section and not from its keys.
    ASSERT_TRUE(stamp::ParseTrustList(key, &raw, &why)) << why;

    qmtest::TempDir dir;
    qmtest::WriteFile(dir.Path() / "text", "no executable");
    EXPECT_FALSE(stamp::StampTrustRecord(dir / "text", raw, &why));
    EXPECT_NE(why.find("no section .qmkeys"), std::string::npos) << why;
    EXPECT_EQ(qmtest::ReadFile(dir.Path() / "text"), "no executable");

    // Raw keys handed in past the parser are judged too, and the launcher keeps its bytes.
    const std::string copy = dir / "launcher";
    fs::copy_file(QM_LAUNCHER_PATH, copy);
    // The 32 zero bytes go behind the valid key, so a check of the first key alone would let them
    // through.
    raw.emplace_back(32, '\0');
    EXPECT_FALSE(stamp::StampTrustRecord(copy, raw, &why));
    EXPECT_NE(why.find("of small order"), std::string::npos) << why;
    EXPECT_TRUE(qmtest::ReadFile(copy) == qmtest::ReadFile(QM_LAUNCHER_PATH));
}

}  // namespace
