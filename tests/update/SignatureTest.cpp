// The publisher's signature as the launcher checks it: Ed25519 over the whole file, against the
// compiled-in key, from a signature file that must hold exactly 64 bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/crypto/Ed25519.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/LauncherSignature.h"

namespace {

// Makes fresh Ed25519 key pairs, signs with them in memory, then puts a launcher and a signature
// file into a temporary working directory and asks VerifyLauncherSignature whether they belong
// together. The public key is an argument of that call, so each launcher test signs or checks with
// a pair of its own and needs no key from the build. The tests of sign, verify and hex parsing
// cover the pieces by themselves; the launcher tests add what files bring: one that is absent, of
// the wrong length or too large.
TEST(Ed25519, SignsAndVerifiesOnlyTheSameBytesWithTheSameKey) {
    auto pair = ed25519::GenerateKeyPair();
    auto other = ed25519::GenerateKeyPair();
    ASSERT_TRUE(pair && other);
    const std::string message = "the new launcher";
    auto signature = ed25519::Sign(pair->privateKeyPem, message.data(), message.size());
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), 64u);
    EXPECT_EQ(ed25519::PublicKeyOf(pair->privateKeyPem), pair->publicKey);

    EXPECT_TRUE(ed25519::Verify(pair->publicKey, *signature, message.data(), message.size()));
    EXPECT_FALSE(ed25519::Verify(other->publicKey, *signature, message.data(), message.size()));
    std::string changed = message;
    // Turns the leading 't' (0x74) into 'u' (0x75): the length stays the same and a single bit
    // differs.
    changed[0] ^= 1;
    EXPECT_FALSE(ed25519::Verify(pair->publicKey, *signature, changed.data(), changed.size()));
    std::string flipped = *signature;
    flipped[63] ^= 0x40;
    EXPECT_FALSE(ed25519::Verify(pair->publicKey, flipped, message.data(), message.size()));
    // Too short and too long are both refused. The 65-byte text begins with the complete valid
    // signature, so a check that looked at its first 64 bytes alone would accept it.
    EXPECT_FALSE(
        ed25519::Verify(pair->publicKey, signature->substr(0, 63), message.data(), message.size()));
    EXPECT_FALSE(
        ed25519::Verify(pair->publicKey, *signature + "x", message.data(), message.size()));
    EXPECT_FALSE(ed25519::Sign("not a key", message.data(), message.size()));
}

TEST(Ed25519, PublicKeyTextIsExactlySixtyFourHexDigits) {
    const std::string good(64, 'a');
    ASSERT_TRUE(ed25519::PublicKeyFromHex(good));
    EXPECT_EQ(ed25519::ToHex(*ed25519::PublicKeyFromHex(good)), good);
    EXPECT_TRUE(ed25519::PublicKeyFromHex(std::string(64, 'F')));
    // The first three fail by length. The last two are 64 characters long (62 + 2), so it is the
    // 'g' and the blank that get them refused.
    for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'),
                                   std::string(62, 'a') + "g0", std::string(62, 'a') + " 0"})
        EXPECT_FALSE(ed25519::PublicKeyFromHex(bad)) << "\"" << bad << "\"";
}

TEST(LauncherSignature, FileMustCarryTheKeysSignatureOfTheWholeLauncher) {
    qmtest::TempCwd cwd;
    auto pair = ed25519::GenerateKeyPair();
    ASSERT_TRUE(pair);
    const std::string launcher(300 * 1024, 'L');  // past the file layer's read-ahead block
    const std::string good = *ed25519::Sign(pair->privateKeyPem, launcher.data(), launcher.size());
    struct Case {
        const char* name;
        bool writeSignature;
        std::string signature;
        bool accepted;
    };
    // The last row's signature is well formed and by the right key, but covers 307199 of the
    // launcher's 307200 bytes: it is refused only if the check covers the file to its very last
    // byte.
    const Case cases[] = {
        {"exact", true, good, true},
        {"missing", false, "", false},
        {"empty", true, "", false},
        {"one byte short", true, good.substr(0, 63), false},
        {"one byte more", true, good + "\n", false},
        {"of other bytes", true,
         *ed25519::Sign(pair->privateKeyPem, launcher.data(), launcher.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::WriteFile("QMSteamLauncher.new", launcher);
        // Each round leaves its signature file behind. Without this, "missing" would find the
        // valid one that "exact" wrote; removing a file that does not exist is no error.
        std::filesystem::remove("QMSteamLauncher.exe.sig");
        if (c.writeSignature) qmtest::WriteFile("QMSteamLauncher.exe.sig", c.signature);
        EXPECT_EQ(VerifyLauncherSignature(pair->publicKey, L"./QMSteamLauncher.new",
                                          L"./QMSteamLauncher.exe.sig"),
                  c.accepted);
    }
    // The signature file of the last case is still there, so the launcher is the one file missing
    // here.
    EXPECT_FALSE(
        VerifyLauncherSignature(pair->publicKey, L"./missing.exe", L"./QMSteamLauncher.exe.sig"));
}

TEST(LauncherSignature, LauncherPastTheBoundIsRefusedWithoutBeingRead) {
    qmtest::TempCwd cwd;
    auto pair = ed25519::GenerateKeyPair();
    ASSERT_TRUE(pair);
    // Sparse: no disk, and no memory unless the check read it anyway.
    qmtest::WriteFile("QMSteamLauncher.new", "");
    ASSERT_EQ(truncate("QMSteamLauncher.new", static_cast<off_t>(kMaxSignedLauncherBytes + 1)), 0);
    // Has the required 64 bytes, so its length gives no ground for refusal.
    qmtest::WriteFile("QMSteamLauncher.exe.sig", std::string(64, 's'));
    EXPECT_FALSE(VerifyLauncherSignature(pair->publicKey, L"./QMSteamLauncher.new",
                                         L"./QMSteamLauncher.exe.sig"));
}

}  // namespace
