// A launcher signed as the publisher signs it (the distribution's openssl on Linux, with the demo
// world's key, while the build ran), checked as the Windows launcher checks it: against the key
// compiled in, over the file classes and the mapping of the Windows build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/LauncherSignature.h"

namespace {

const std::filesystem::path kSigned = QM_SIGNED_LAUNCHER_DIR;

TEST(SignedLauncher, PublishersSignatureIsAcceptedAndAnyChangeRefused) {
    auto key = UpdatePublicKey();
    ASSERT_TRUE(key) << "the build has no update key";
    qmtest::TempCwd cwd;
    const std::string launcher = qmtest::ReadFile(kSigned / "QMSteamLauncher.exe");
    const std::string signature = qmtest::ReadFile(kSigned / "QMSteamLauncher.exe.sig");
    ASSERT_GT(launcher.size(), 300u * 1024);  // past the file layer's read-ahead block
    ASSERT_EQ(signature.size(), 64u);

    std::string changed = launcher;
    changed[changed.size() / 2] ^= 0x01;
    std::string forged = signature;
    forged[10] ^= 0x55;
    struct Case {
        const char* name;
        std::string launcher, signature;
        bool accepted;
    };
    const Case cases[] = {
        {"as published", launcher, signature, true},
        {"one bit of the launcher", changed, signature, false},
        {"launcher one byte short", launcher.substr(0, launcher.size() - 1), signature, false},
        {"signature changed", launcher, forged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qmtest::WriteFile("QMSteamLauncher.new", c.launcher));
        ASSERT_TRUE(qmtest::WriteFile("QMSteamLauncher.exe.sig", c.signature));
        EXPECT_EQ(VerifyLauncherSignature(*key, L"QMSteamLauncher.new", L"QMSteamLauncher.exe.sig"),
                  c.accepted);
    }
}

}  // namespace
