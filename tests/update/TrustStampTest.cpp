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

// Copies the built launcher, stamps two new keys into the copy's trust record and reads the record
// back, then compares the copy with the build byte for byte. Stamping takes two steps:
// ParseTrustList turns comma-separated hex text into raw keys, and StampTrustRecord writes those
// into the file. The second test goes through what each step refuses.
TEST(TrustStamp, StampedLauncherTrustsTheNewKeysAndIsTheBuildEverywhereElse) {
    qmtest::TempDir dir;
    const std::string copy = dir / "launcher";
    fs::copy_file(QM_LAUNCHER_PATH, copy);
    // Read before the stamp goes in, so that the platform found afterwards can be held against the
    // one built in.
    std::optional<TrustRecord> built = ReadTrustRecordOfFile(copy);
    ASSERT_TRUE(built) << "the launcher carries no trust record";

    const std::string hex1 = ed25519::ToHex(ed25519::GenerateKeyPair()->publicKey);
    const std::string hex2 = ed25519::ToHex(ed25519::GenerateKeyPair()->publicKey);
    std::vector<std::string> raw;
    ASSERT_TRUE(stamp::ParseTrustList(hex1 + "," + hex2, &raw));
    std::string why;
    ASSERT_TRUE(stamp::StampTrustRecord(copy, raw, &why)) << why;

    std::optional<TrustRecord> stamped = ReadTrustRecordOfFile(copy);
    ASSERT_TRUE(stamped);
    std::vector<std::string> keys;
    for (const ed25519::PublicKey& key : TrustedKeys(*stamped)) keys.push_back(ed25519::ToHex(key));
    // Compares count and order too: a built-in key left over, or the two keys swapped, would fail
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{hex1, hex2}));
    EXPECT_EQ(TrustPlatform(*stamped), TrustPlatform(*built));
    EXPECT_EQ(stamped->unsignedUpdates, 0u);

    // Outside the record's count and keys, not one byte changed.
    std::uint64_t offset = 0, size = 0;
    ASSERT_TRUE(FindElfSection(copy, kTrustSection, &offset, &size));
    std::string before = qmtest::ReadFile(QM_LAUNCHER_PATH), after = qmtest::ReadFile(copy);
    ASSERT_EQ(before.size(), after.size());
    // The blanked range runs from keyCount to the end of the record; fields that lie before
    // keyCount are still compared. The offset found in the copy serves for both files, as their
    // sizes are equal.
    const std::size_t from = offset + offsetof(TrustRecord, keyCount);
    const std::size_t to = offset + sizeof(TrustRecord);
    // Writes as many zero bytes as it takes out, so nothing behind the record moves.
    before.replace(from, to - from, to - from, '\0');
    after.replace(from, to - from, to - from, '\0');
    EXPECT_TRUE(before == after);
}

TEST(TrustStamp, RefusesWhatIsNoKeyListAndAFileWithoutARecord) {
    const std::string key(64, 'a');
    std::vector<std::string> raw;
    // In turn: empty, a trailing comma, 63 digits, capitals, a digit that is not hex, and five
    // keys.
    for (const std::string& bad :
         {std::string(), key + ",", key.substr(1), std::string(64, 'A'), std::string(64, 'g'),
          key + "," + key + "," + key + "," + key + "," + key})
        EXPECT_FALSE(stamp::ParseTrustList(bad, &raw)) << bad;
    // Leaves a valid key in raw, so the refusal below comes from the file and not from the list.
    ASSERT_TRUE(stamp::ParseTrustList(key, &raw));

    qmtest::TempDir dir;
    qmtest::WriteFile(dir.Path() / "text", "no executable");
    std::string why;
    EXPECT_FALSE(stamp::StampTrustRecord(dir / "text", raw, &why));
    EXPECT_NE(why.find("no section .qmkeys"), std::string::npos) << why;
    // A refused stamp must leave the file as it was.
    EXPECT_EQ(qmtest::ReadFile(dir.Path() / "text"), "no executable");
}

}  // namespace
