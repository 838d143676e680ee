// The publisher's tool: a key pair, a published patch folder that the launcher accepts, and a
// check that names each fault of a folder the launcher would refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tools/publish/Publish.h"

namespace {

namespace fs = std::filesystem;

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class PublishTool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(publish::Keygen((m_dir.Path() / "key.pem").string(), &m_publicKey, &error))
            << error;
        fs::create_directory(Folder());
    }
    fs::path Folder() const { return m_dir.Path() / "patch"; }
    bool PublishLauncher(std::string* error) {
        return publish::Publish((m_dir.Path() / "key.pem").string(), QM_LAUNCHER_PATH,
                                Folder().string(), error);
    }

    qmtest::TempCwd m_dir;
    std::string m_publicKey;
};

TEST_F(PublishTool, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverReplacesOne) {
    const fs::path key = m_dir.Path() / "key.pem";
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(m_publicKey.size(), 64u);
    EXPECT_EQ(m_publicKey.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ed25519::PublicKeyOf(qmtest::ReadFile(key)), ed25519::PublicKeyFromHex(m_publicKey));

    const std::string before = qmtest::ReadFile(key);
    std::string hex, error;
    EXPECT_FALSE(publish::Keygen(key.string(), &hex, &error));
    EXPECT_NE(error.find("never replaced"), std::string::npos) << error;
    EXPECT_EQ(qmtest::ReadFile(key), before);
}

TEST_F(PublishTool, PublishedFolderIsWhatTheLauncherAccepts) {
    std::string error;
    ASSERT_TRUE(PublishLauncher(&error)) << error;

    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
    const std::string launcher = qmtest::ReadFile(QM_LAUNCHER_PATH);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe"), launcher);
    const std::string digest = qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.MD5");
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.sig").size(), 64u);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.cfg"),
              std::string(QM_LAUNCHER_VERSION) + "\r\n" + std::to_string(launcher.size()) + "\r\n");
    // Nothing but the four files: every temporary name was renamed.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder())) ++files;
    EXPECT_EQ(files, 4);
}

TEST_F(PublishTool, CheckNamesEachFaultOfAFolderTheLauncherWouldRefuse) {
    std::string error;
    ASSERT_TRUE(PublishLauncher(&error)) << error;
    const fs::path published = m_dir.Path() / "published";
    fs::copy(Folder(), published);
    struct Case {
        const char* name;
        void (*tamper)(const fs::path& folder);
        std::vector<const char*> faults;  // a distinctive part of each line, in order
        bool otherKey = false;
    };
    const Case cases[] = {
        {"executable changed",
         [](const fs::path& f) { std::ofstream(f / "QMSteamLauncher.exe", std::ios::app) << "x"; },
         {"gives the size", "MD5", "signature"}},
        {"digest upper case",
         [](const fs::path& f) {
             std::string d = qmtest::ReadFile(f / "QMSteamLauncher.exe.MD5");
             for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             qmtest::WriteFile(f / "QMSteamLauncher.exe.MD5", d);
         },
         {"MD5"}},
        {"digest with a line break",
         [](const fs::path& f) {
             std::ofstream(f / "QMSteamLauncher.exe.MD5", std::ios::app) << "\n";
         },
         {"MD5"}},
        {"signature missing",
         [](const fs::path& f) { fs::remove(f / "QMSteamLauncher.exe.sig"); },
         {".sig is missing"}},
        {"signature short",
         [](const fs::path& f) { fs::resize_file(f / "QMSteamLauncher.exe.sig", 63); },
         {"63 bytes"}},
        {"other version named",
         [](const fs::path& f) {
             qmtest::WriteFile(f / "QMSteamLauncher.cfg", "9.9.9.9\r\n1\r\n");
         },
         {"version \"9.9.9.9\"", "gives the size \"1\""}},
        {"signed by another key", [](const fs::path&) {}, {"not this key's signature"}, true},
        {"executable without a version block",
         [](const fs::path& f) { qmtest::WriteFile(f / "QMSteamLauncher.exe", "text"); },
         {"no version block", "gives the size", "MD5", "signature"}},
        {"empty folder",
         [](const fs::path& f) {
             for (const auto& e : fs::directory_iterator(f)) fs::remove(e.path());
         },
         {".exe is missing", ".cfg is missing", ".MD5 is missing", ".sig is missing"}},
    };
    const std::string otherKey = ed25519::ToHex(ed25519::GenerateKeyPair()->publicKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::copy(published, Folder());
        c.tamper(Folder());
        std::vector<std::string> faults =
            publish::Check(c.otherKey ? otherKey : m_publicKey, Folder().string());
        ASSERT_EQ(faults.size(), c.faults.size()) << Joined(faults);
        for (size_t i = 0; i < faults.size(); ++i)
            EXPECT_NE(faults[i].find(c.faults[i]), std::string::npos) << faults[i];
    }
}

TEST_F(PublishTool, PublishRefusesWhatItCannotSignOrDate) {
    std::string error;
    qmtest::WriteFile(m_dir.Path() / "text.exe", "no version block here");
    EXPECT_FALSE(publish::Publish((m_dir.Path() / "key.pem").string(),
                                  (m_dir.Path() / "text.exe").string(), Folder().string(), &error));
    EXPECT_NE(error.find("no version block"), std::string::npos) << error;
    qmtest::WriteFile(m_dir.Path() / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_FALSE(publish::Publish((m_dir.Path() / "not-a-key.pem").string(), QM_LAUNCHER_PATH,
                                  Folder().string(), &error));
    EXPECT_NE(error.find("no Ed25519 private key"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(Folder()));
}

// The smallest Windows executable the tool must read: a PE header with one resource section
// that holds a version resource of VERSION (four numbers); everything else zero.
std::string WindowsExecutable(const unsigned (&version)[4]) {
    std::string file(0x400, '\0');
    auto put16 = [&](std::size_t at, unsigned v) {
        file[at] = static_cast<char>(v & 0xFF);
        file[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::size_t at, unsigned v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put32(0x3C, 0x40);  // where the PE header starts
    file.replace(0x40, 4, "PE\0\0", 4);
    put16(0x46, 1);                  // one section
    put16(0x54, 0);                  // no optional header
    file.replace(0x58, 5, ".rsrc");  // the section table: name, then raw size and offset
    put32(0x58 + 16, 0x200);
    put32(0x58 + 20, 0x200);
    // VS_VERSIONINFO: length, value length, type, the key, padding, then the fixed part.
    const std::size_t block = 0x200;
    const char16_t key[] = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof key / 2; ++i) put16(block + 6 + 2 * i, key[i]);
    const std::size_t fixed = block + 40;  // 6 + 32 key bytes, padded to 32 bits
    put32(fixed, 0xFEEF04BD);
    put32(fixed + 16, version[0] << 16 | version[1]);  // the product version
    put32(fixed + 20, version[2] << 16 | version[3]);
    return file;
}

TEST_F(PublishTool, PublishesAWindowsBuildUnderItsOwnVersion) {
    const unsigned version[4] = {1, 2, 3, 4};
    const fs::path exe = m_dir.Path() / "windows.exe";
    qmtest::WriteFile(exe, WindowsExecutable(version));
    std::string error;
    ASSERT_TRUE(publish::Publish((m_dir.Path() / "key.pem").string(), exe.string(),
                                 Folder().string(), &error))
        << error;
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.cfg"), "1.2.3.4\r\n1024\r\n");
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");

    // A file that only looks like one is refused as before.
    std::string broken = WindowsExecutable(version);
    broken[0x200 + 40] = 0;  // the fixed part's signature
    qmtest::WriteFile(exe, broken);
    EXPECT_FALSE(publish::Publish((m_dir.Path() / "key.pem").string(), exe.string(),
                                  (m_dir.Path() / "other").string(), &error));
    EXPECT_NE(error.find("no version block"), std::string::npos) << error;
}

}  // namespace
