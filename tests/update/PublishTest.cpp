// The publisher's tool: a key pair, a published patch folder that the launcher accepts, the
// releases it refuses to publish because they would strand players, and a check (of a folder or
// of a live server) that names each fault of a set the launcher would refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "platform/crypto/Sha256.h"
#include "platform/env/BuildPlatform.h"
#include "platform/version/SectionStamp.h"
#include "platform/version/VersionBlock.h"
#include "tests/support/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"
#include "tools/publish/Publish.h"
#include "tools/stampversion/TrustStamp.h"
#include "update/CompressedLauncher.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"

namespace {

namespace fs = std::filesystem;

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

std::vector<std::string> RawKeys(const std::vector<std::string>& hexKeys) {
    std::vector<std::string> raw;
    for (const std::string& hex : hexKeys) {
        ed25519::PublicKey key = *ed25519::PublicKeyFromHex(hex);
        raw.emplace_back(reinterpret_cast<const char*>(key.data()), key.size());
    }
    return raw;
}

// Every entry of a folder: its name, and its bytes (a link: where it points).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(folder))
        all[e.path().filename().string()] = fs::is_symlink(e.symlink_status())
                                                ? "-> " + fs::read_symlink(e.path()).string()
                                                : qmtest::ReadFile(e.path());
    return all;
}

// What the launcher's decoder makes of a form; empty when it refuses it.
std::string Decoded(const std::string& frame, std::uint64_t size, const std::string& base = {}) {
    std::string out;
    LauncherDecoder decoder(size, base, [&](const unsigned char* data, std::size_t n) {
        out.append(reinterpret_cast<const char*>(data), n);
        return true;
    });
    const bool ok =
        decoder.Feed(reinterpret_cast<const unsigned char*>(frame.data()), frame.size()) &&
        decoder.Finish();
    return ok ? out : std::string();
}

// Public: the tables' cases prepare folders through it.
class PublishTool : public ::testing::Test {
  public:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(publish::Keygen(KeyPath(), &m_publicKey, &error)) << error;
        ASSERT_TRUE(publish::Keygen(KeyPath("other"), &m_otherKey, &error)) << error;
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms(0755));
    }
    fs::path Folder() const { return m_dir.Path() / "patch"; }
    std::string KeyPath(const std::string& name = "key") const {
        return (m_dir.Path() / (name + ".pem")).string();
    }
    // A copy of the built launcher with this version, trusting these keys (the test's own key
    // by default).
    std::string Launcher(const std::string& version, std::vector<std::string> keys = {}) {
        if (keys.empty()) keys = {m_publicKey};
        std::string path = (m_dir.Path() / ("launcher-" + std::to_string(m_made++))).string();
        fs::copy_file(QM_LAUNCHER_PATH, path);
        std::optional<ReleaseVersion> parsed = ParseReleaseVersion(version);
        EXPECT_TRUE(parsed) << version;
        std::uint16_t numbers[4] = {};
        for (int i = 0; parsed && i < 4; ++i)
            numbers[i] = static_cast<std::uint16_t>(parsed->part[i]);
        std::string why;
        EXPECT_TRUE(StampVersionBlock(path, numbers, &why)) << why;
        EXPECT_TRUE(stamp::StampTrustRecord(path, RawKeys(keys), &why)) << why;
        return path;
    }
    bool PublishLauncher(std::string* error) { return PublishFile(Launcher("1.0.0.2"), error); }
    bool PublishFile(const std::string& exe, std::string* error,
                     const publish::PublishOptions& options = {}, const std::string& key = "key") {
        return publish::Publish(KeyPath(key), exe, Folder().string(), error, Quick(options));
    }
    // The tests publish often, and the level changes only how small the forms come out.
    static publish::PublishOptions Quick(publish::PublishOptions options = {}) {
        options.level = 1;
        return options;
    }
    // The statement the folder serves, as a launcher trusting the test's key reads it.
    UpdateStatement Served() const {
        UpdateStatement s;
        EXPECT_EQ(ReadSignedStatement(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.statement"),
                                      {*ed25519::PublicKeyFromHex(m_publicKey)}, &s),
                  StatementRead::kGenuine);
        return s;
    }

    qmtest::TempCwd m_dir;
    std::string m_publicKey, m_otherKey;
    int m_made = 0;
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
    const std::string exe = Launcher("1.0.0.2");
    std::string error;
    ASSERT_TRUE(PublishFile(exe, &error)) << error;

    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
    const std::string launcher = qmtest::ReadFile(exe);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe"), launcher);
    const std::string digest = qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.MD5");
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.sig").size(), 64u);
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.cfg"),
              "1.0.0.2\r\n" + std::to_string(launcher.size()) + "\r\n");

    // The statement is genuine under the signing key and binds this very executable.
    const ed25519::PublicKey key = *ed25519::PublicKeyFromHex(m_publicKey);
    UpdateStatement s;
    ASSERT_EQ(ReadSignedStatement(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.statement"),
                                  {key}, &s),
              StatementRead::kGenuine);
    EXPECT_EQ(s.product, "QMSteamLauncher");
    EXPECT_EQ(s.platform, kBuildPlatform);
    EXPECT_EQ(s.version, "1.0.0.2");
    EXPECT_EQ(s.size, launcher.size());
    EXPECT_EQ(s.sha256, sha256::ToHex(*sha256::Of(launcher.data(), launcher.size())));
    EXPECT_EQ(s.keyId, KeyId(key));
    EXPECT_TRUE(std::regex_match(s.signedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << s.signedAt;
    EXPECT_TRUE(s.downgrade.empty());
    // The compressed form beside it, bound by the statement, decoding to this very executable;
    // no patch without a history.
    const std::string zst = qmtest::ReadFile(Folder() / kCompressedLauncherName);
    ASSERT_TRUE(s.compressed);
    EXPECT_EQ(*s.compressed,
              (LauncherFormFile{kCompressedLauncherName, zst.size(),
                                sha256::ToHex(*sha256::Of(zst.data(), zst.size())), ""}));
    EXPECT_LT(zst.size(), launcher.size() / 2);
    EXPECT_TRUE(Decoded(zst, launcher.size()) == launcher);
    EXPECT_TRUE(s.patches.empty());
    // Nothing but the six files: every temporary name was renamed.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Snapshot(Folder())) names.push_back(name);
    EXPECT_EQ(Joined(names),
              "QMSteamLauncher.cfg\nQMSteamLauncher.exe\nQMSteamLauncher.exe.MD5\n"
              "QMSteamLauncher.exe.sig\nQMSteamLauncher.exe.statement\nQMSteamLauncher.exe.zst\n");
    struct stat st {};
    ASSERT_EQ(stat((Folder() / "QMSteamLauncher.exe.statement").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(PublishTool, CheckNamesEachFaultOfAFolderTheLauncherWouldRefuse) {
    std::string error;
    // The folder's older release, to mix into the newer one.
    ASSERT_TRUE(PublishLauncher(&error)) << error;
    const fs::path older = m_dir.Path() / "older";
    fs::copy(Folder(), older);
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.3"), &error)) << error;
    const fs::path published = m_dir.Path() / "published";
    fs::copy(Folder(), published);
    struct Case {
        const char* name;
        void (*tamper)(const fs::path& folder, const fs::path& older);
        std::vector<const char*> faults;  // a distinctive part of each line, in order
        bool otherKey = false;
    };
    const Case cases[] = {
        {"executable changed",
         [](const fs::path& f, const fs::path&) {
             std::ofstream(f / "QMSteamLauncher.exe", std::ios::app) << "x";
         },
         {"gives the size", "MD5", ".sig is no signature", "names size", "names SHA-256"}},
        {"digest upper case",
         [](const fs::path& f, const fs::path&) {
             std::string d = qmtest::ReadFile(f / "QMSteamLauncher.exe.MD5");
             for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             qmtest::WriteFile(f / "QMSteamLauncher.exe.MD5", d);
         },
         {"MD5"}},
        {"digest with a line break",
         [](const fs::path& f, const fs::path&) {
             std::ofstream(f / "QMSteamLauncher.exe.MD5", std::ios::app) << "\n";
         },
         {"MD5"}},
        {"signature missing",
         [](const fs::path& f, const fs::path&) { fs::remove(f / "QMSteamLauncher.exe.sig"); },
         {".sig is missing"}},
        {"signature short",
         [](const fs::path& f, const fs::path&) {
             fs::resize_file(f / "QMSteamLauncher.exe.sig", 63);
         },
         {"63 bytes"}},
        {"other version named",
         [](const fs::path& f, const fs::path&) {
             qmtest::WriteFile(f / "QMSteamLauncher.cfg", "9.9.9.9\r\n1\r\n");
         },
         {"version \"9.9.9.9\"", "gives the size \"1\"", "but the descriptor 9.9.9.9",
          "but the descriptor 1"}},
        {"descriptor's version with a leading zero",
         [](const fs::path& f, const fs::path&) {
             qmtest::WriteFile(f / "QMSteamLauncher.cfg",
                               "1.0.0.03\r\n" +
                                   std::to_string(fs::file_size(f / "QMSteamLauncher.exe")) +
                                   "\r\n");
         },
         {"version \"1.0.0.03\" is no version a launcher reads", "but the descriptor 1.0.0.03"}},
        {"signed by another key",
         [](const fs::path&, const fs::path&) {},
         {".sig is no signature", "signed by none of these keys"},
         true},
        {"statement missing",
         [](const fs::path& f, const fs::path&) {
             fs::remove(f / "QMSteamLauncher.exe.statement");
         },
         {".statement is missing"}},
        {"statement altered after signing",
         [](const fs::path& f, const fs::path&) {
             std::string st = qmtest::ReadFile(f / "QMSteamLauncher.exe.statement");
             st.replace(st.find("version=1.0.0.3"), 15, "version=1.0.0.4");
             qmtest::WriteFile(f / "QMSteamLauncher.exe.statement", st);
         },
         {"signature does not hold"}},
        // A mirror that serves one file of the release before: each file on its own is genuine.
        {"statement of the older release",
         [](const fs::path& f, const fs::path& o) {
             fs::copy_file(o / "QMSteamLauncher.exe.statement", f / "QMSteamLauncher.exe.statement",
                           fs::copy_options::overwrite_existing);
         },
         {"names version 1.0.0.2 but QMSteamLauncher.exe is 1.0.0.3", "names SHA-256",
          "names version 1.0.0.2 but the descriptor 1.0.0.3"}},
        {"executable of the older release",
         [](const fs::path& f, const fs::path& o) {
             fs::copy_file(o / "QMSteamLauncher.exe", f / "QMSteamLauncher.exe",
                           fs::copy_options::overwrite_existing);
         },
         {"descriptor names version \"1.0.0.3\"", "MD5", ".sig is no signature",
          "names version 1.0.0.3 but QMSteamLauncher.exe is 1.0.0.2", "names SHA-256"}},
        {"executable without a version block",
         [](const fs::path& f, const fs::path&) {
             qmtest::WriteFile(f / "QMSteamLauncher.exe", "text");
         },
         {"no version block", "gives the size", "MD5", ".sig is no signature", "names version",
          "names size", "names SHA-256", "no trusted-key record"}},
        {"empty folder",
         [](const fs::path& f, const fs::path&) {
             for (const auto& e : fs::directory_iterator(f)) fs::remove(e.path());
         },
         {".exe is missing", ".cfg is missing", ".MD5 is missing", ".sig is missing",
          ".statement is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::copy(published, Folder());
        c.tamper(Folder(), older);
        std::vector<std::string> faults =
            publish::Check(c.otherKey ? m_otherKey : m_publicKey, Folder().string());
        ASSERT_EQ(faults.size(), c.faults.size()) << Joined(faults);
        for (size_t i = 0; i < faults.size(); ++i)
            EXPECT_NE(faults[i].find(c.faults[i]), std::string::npos) << faults[i];
    }
    // A launcher trusting either key takes it; one trusting the other alone does not.
    fs::remove_all(Folder());
    fs::copy(published, Folder());
    EXPECT_EQ(Joined(publish::Check(m_otherKey + "," + m_publicKey, Folder().string())), "");
    EXPECT_NE(Joined(publish::Check(m_publicKey + ",zz", Folder().string())), "");
}

TEST_F(PublishTool, CheckNamesAReleaseThatWouldNotTrustItsOwnSigner) {
    std::string error;
    ASSERT_TRUE(PublishLauncher(&error)) << error;
    // Put in place behind the tool's back: a build that trusts only another key.
    fs::copy_file(Launcher("1.0.0.2", {m_otherKey}), Folder() / "QMSteamLauncher.exe",
                  fs::copy_options::overwrite_existing);
    const std::string faults = Joined(publish::Check(m_publicKey, Folder().string()));
    EXPECT_NE(faults.find("does not trust key " + KeyId(*ed25519::PublicKeyFromHex(m_publicKey))),
              std::string::npos)
        << faults;
}

// A PE file with a trust record and a version resource, as the tool reads a Windows build; for
// x86-64 unless another machine is given.
std::string WindowsExecutable(const unsigned (&version)[4], const std::string& trustRecord,
                              unsigned machine = 0x8664);

TEST_F(PublishTool, PublishRefusesAReleaseThatWouldStrandPlayersAndChangesNothing) {
    struct Case {
        const char* name;
        // Prepares the folder and gives the executable to publish.
        std::string (*prepare)(PublishTool& t);
        const char* error;
        const char* key = "key";
        publish::PublishOptions options = {};
    };
    const publish::PublishOptions downgrade{true, {}};
    const Case cases[] = {
        {"not an Ed25519 key",
         [](PublishTool& t) {
             qmtest::WriteFile(t.KeyPath("not-a-key"), "-----BEGIN PRIVATE KEY-----\n");
             return t.Launcher("1.0.0.2");
         },
         "no Ed25519 private key", "not-a-key"},
        {"no version block",
         [](PublishTool& t) {
             qmtest::WriteFile(t.m_dir.Path() / "text.exe", "no version block here");
             return (t.m_dir.Path() / "text.exe").string();
         },
         "no version block"},
        {"no trust record",
         [](PublishTool& t) {
             const unsigned v[4] = {1, 0, 0, 2};
             qmtest::WriteFile(t.m_dir.Path() / "plain.exe", WindowsExecutable(v, ""));
             return (t.m_dir.Path() / "plain.exe").string();
         },
         "carries no trusted-key record"},
        {"a build with unsigned updates",
         [](PublishTool& t) {
             std::string exe = t.Launcher("1.0.0.2");
             std::string why;
             EXPECT_TRUE(StampSection(
                 exe, kTrustSection,
                 [](std::string& bytes, std::string*) {
                     TrustRecord r{};
                     std::memcpy(&r, bytes.data(), sizeof r);
                     r.keyCount = 0;
                     r.unsignedUpdates = 1;
                     std::memcpy(bytes.data(), &r, sizeof r);
                     return true;
                 },
                 &why))
                 << why;
             return exe;
         },
         "trusts no update key"},
        {"does not trust its signing key",
         [](PublishTool& t) { return t.Launcher("1.0.0.2", {t.m_otherKey}); },
         "does not trust key"},
        {"the served release does not trust the signing key",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.0.2", {t.m_otherKey}), &error, {}, "other"))
                 << error;
             return t.Launcher("1.0.0.3", {t.m_publicKey, t.m_otherKey});
         },
         "players running it could not take this release"},
        {"the same version again, other bytes",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             return t.Launcher("1.0.0.2", {t.m_publicKey, t.m_otherKey});
         },
         "not newer than the 1.0.0.2"},
        {"an older version",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.1.0"), &error)) << error;
             return t.Launcher("1.0.0.9");
         },
         "not newer than the 1.0.1.0"},
        {"older than the descriptor of a folder from before the statement",
         [](PublishTool& t) {
             qmtest::WriteFile(t.Folder() / "QMSteamLauncher.cfg", "1.0.0.5\r\n100\r\n");
             return t.Launcher("1.0.0.2");
         },
         "not newer than the 1.0.0.5"},
        {"a downgrade not older than the served release",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             return t.Launcher("1.0.0.3");
         },
         "not older than the 1.0.0.2", "key", downgrade},
        {"a downgrade to the served version",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             return t.Launcher("1.0.0.2", {t.m_publicKey, t.m_otherKey});
         },
         "not older than the 1.0.0.2", "key", downgrade},
        {"a downgrade with nothing served", [](PublishTool& t) { return t.Launcher("1.0.0.2"); },
         "serves no release", "key", downgrade},
        {"a downgrade from a descriptor version no launcher reads",
         [](PublishTool& t) {
             qmtest::WriteFile(t.Folder() / "QMSteamLauncher.cfg", "1.0.0.05\r\n100\r\n");
             return t.Launcher("1.0.0.2");
         },
         "serves no release", "key", downgrade},
        {"what a downgrade replaces, without a downgrade",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             return t.Launcher("1.0.0.3");
         },
         "pass --downgrade too",
         "key",
         {false, {"1.0.0.4"}}},
        {"a downgrade replacing a version not newer than it",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.0.3"), &error)) << error;
             return t.Launcher("1.0.0.2");
         },
         "\"1.0.0.1\" is no version newer than 1.0.0.2",
         "key",
         {true, {"1.0.0.4", "1.0.0.1"}}},
        {"a downgrade replacing a version written otherwise",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.0.3"), &error)) << error;
             return t.Launcher("1.0.0.2");
         },
         "\"1.0.0.04\" is no version",
         "key",
         {true, {"1.0.0.04"}}},
        {"a downgrade replacing more than a statement holds",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.0.3"), &error)) << error;
             return t.Launcher("1.0.0.2");
         },
         "at most 8 versions, not 9",
         "key",
         {true,
          {"1.0.0.4", "1.0.0.5", "1.0.0.6", "1.0.0.7", "1.0.0.8", "1.0.0.9", "1.0.0.10",
           "1.0.0.11"}}},
        {"another platform than the folder's",
         [](PublishTool& t) {
             TrustRecord r{};
             std::memcpy(r.magic, kTrustMagic, sizeof r.magic);
             std::strcpy(r.platform, "windows-x64");
             r.keyCount = 1;
             std::memcpy(r.keys[0], RawKeys({t.m_publicKey})[0].data(), 32);
             const unsigned v[4] = {1, 0, 0, 2};
             qmtest::WriteFile(
                 t.m_dir.Path() / "w.exe",
                 WindowsExecutable(v, std::string(reinterpret_cast<char*>(&r), sizeof r)));
             std::string error;
             EXPECT_TRUE(t.PublishFile((t.m_dir.Path() / "w.exe").string(), &error)) << error;
             return t.Launcher("1.0.0.3");
         },
         "one patch folder serves one platform"},
        {"a final name that is a link",
         [](PublishTool& t) {
             qmtest::WriteFile(t.m_dir.Path() / "elsewhere", "someone else's file");
             fs::create_symlink(t.m_dir.Path() / "elsewhere",
                                t.Folder() / "QMSteamLauncher.exe.statement");
             return t.Launcher("1.0.0.2");
         },
         "is a symbolic link"},
        {"a folder every user may write",
         [](PublishTool& t) {
             fs::permissions(t.Folder(), fs::perms(0777));
             return t.Launcher("1.0.0.2");
         },
         "writable by every user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms(0755));
        const std::string exe = c.prepare(*this);
        const auto before = Snapshot(Folder());
        std::string error;
        EXPECT_FALSE(PublishFile(exe, &error, c.options, c.key));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(Snapshot(Folder()) == before);
    }
    EXPECT_EQ(qmtest::ReadFile(m_dir.Path() / "elsewhere"), "someone else's file");
}

TEST_F(PublishTool, ADowngradeNamesWhatItReplacesAndTheSameReleaseMayBePublishedAgain) {
    std::string error;
    const std::string newer = Launcher("1.0.0.3");
    ASSERT_TRUE(PublishFile(newer, &error)) << error;
    // A folder damaged on the server is made whole by the same executable.
    fs::remove(Folder() / "QMSteamLauncher.exe");
    ASSERT_TRUE(PublishFile(newer, &error)) << error;
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");

    const std::string older = Launcher("1.0.0.2");
    ASSERT_FALSE(PublishFile(older, &error));
    ASSERT_TRUE(PublishFile(older, &error, {true, {}})) << error;
    UpdateStatement s = Served();
    EXPECT_EQ(s.version, "1.0.0.2");
    EXPECT_EQ(Joined(s.downgrade), "1.0.0.3\n");
    // Only a launcher of the version it replaces goes back; an older one takes it as an update.
    const std::string size = std::to_string(qmtest::ReadFile(older).size());
    struct Judged {
        const char* own;
        StatementVerdict verdict;
    };
    for (const Judged& j : {Judged{"1.0.0.3", StatementVerdict::kInstall},
                            Judged{"1.0.0.4", StatementVerdict::kIgnore},
                            Judged{"1.0.0.1", StatementVerdict::kInstall}}) {
        SCOPED_TRACE(j.own);
        EXPECT_EQ(JudgeStatement(s, kBuildPlatform, j.own, "1.0.0.2", size).verdict, j.verdict);
    }
    // The check names the rollback, and as a launcher of another version what that one makes of
    // it.
    std::vector<std::string> notes;
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string(), {}, &notes)), "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("a downgrade to 1.0.0.2 from 1.0.0.3"), std::string::npos) << notes[0];
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string(), {"1.0.0.3"})), "");
    const std::string ignored = Joined(publish::Check(m_publicKey, Folder().string(), {"1.0.0.4"}));
    EXPECT_NE(ignored.find("a launcher of version 1.0.0.4 ignores this release"), std::string::npos)
        << ignored;

    // Rolled back once more: the players still on 1.0.0.3 go back too, with those named.
    const std::string oldest = Launcher("1.0.0.1");
    ASSERT_TRUE(PublishFile(oldest, &error, {true, {"1.0.0.10", "1.0.0.4"}})) << error;
    EXPECT_EQ(Joined(Served().downgrade), "1.0.0.2\n1.0.0.3\n1.0.0.4\n1.0.0.10\n");
    // Published again to repair the folder, it keeps what it replaces.
    fs::remove(Folder() / "QMSteamLauncher.exe.MD5");
    ASSERT_TRUE(PublishFile(oldest, &error)) << error;
    EXPECT_EQ(Joined(Served().downgrade), "1.0.0.2\n1.0.0.3\n1.0.0.4\n1.0.0.10\n");
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
    // The next release is an update for everyone and rolls nobody back.
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.11"), &error)) << error;
    EXPECT_TRUE(Served().downgrade.empty());
}

TEST_F(PublishTool, CheckOfALiveServerFindsAMixedSet) {
    std::string error;
    ASSERT_TRUE(PublishLauncher(&error)) << error;
    const fs::path older = m_dir.Path() / "older";
    fs::copy(Folder(), older);
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.3"), &error)) << error;
    fs::create_directories(m_dir.Path() / "www/Game/QuillMire");
    fs::create_directory_symlink(Folder(), m_dir.Path() / "www/Game/QuillMire/Launcher");
    qmtest::NginxServer server((m_dir.Path() / "www").string());
    ASSERT_TRUE(server.Start()) << server.Error();
    const std::string base = server.Url("Game/QuillMire/Launcher/");
    // The downloads' temporary folders land here, where no other run makes any.
    fs::create_directory(m_dir.Path() / "tmp");
    qmtest::ScopedEnvVar tmpdir("TMPDIR", (m_dir.Path() / "tmp").string());

    EXPECT_EQ(Joined(publish::CheckUrl(m_publicKey, base)), "");

    // A mirror still serving the older release's executable beside the new statement.
    fs::copy_file(older / "QMSteamLauncher.exe", Folder() / "QMSteamLauncher.exe",
                  fs::copy_options::overwrite_existing);
    fs::remove(Folder() / "QMSteamLauncher.exe.sig");
    std::vector<std::string> faults = publish::CheckUrl(m_publicKey, base);
    const std::string all = Joined(faults);
    EXPECT_NE(all.find("QMSteamLauncher.exe.sig: a launcher from before the statement"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("\"Internet http status failed! (404)\""), std::string::npos) << all;
    EXPECT_EQ(all.find(".sig is missing"), std::string::npos) << all;
    EXPECT_NE(all.find("names version 1.0.0.3 but QMSteamLauncher.exe is 1.0.0.2"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("names SHA-256"), std::string::npos) << all;

    // The folder rolled back as it should be: served whole, named as a rollback, as the folder
    // check names it.
    fs::remove_all(Folder());
    fs::copy(older, Folder());
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.3"), &error)) << error;
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.2"), &error, {true, {}})) << error;
    std::vector<std::string> notes;
    EXPECT_EQ(Joined(publish::CheckUrl(m_publicKey, base, &notes)), "");
    EXPECT_NE(Joined(notes).find("a downgrade to 1.0.0.2 from 1.0.0.3"), std::string::npos)
        << Joined(notes);

    // Nothing is left of the downloads.
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "tmp"));
}

// A trust record for the platform, trusting the key (hexadecimal), as it lies in the file.
std::string RecordBytes(const std::string& platform, const std::string& keyHex) {
    TrustRecord r{};
    std::memcpy(r.magic, kTrustMagic, sizeof r.magic);
    std::strncpy(r.platform, platform.c_str(), sizeof r.platform - 1);
    r.keyCount = 1;
    std::memcpy(r.keys[0], RawKeys({keyHex})[0].data(), 32);
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST_F(PublishTool, ThePlatformComesFromTheExecutablesOwnHeader) {
    std::string error;
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.2"), &error)) << error;
    const fs::path published = m_dir.Path() / "published";
    fs::copy(Folder(), published);
    struct Case {
        const char* name;
        std::string (*make)(PublishTool& t);
        const char* error;
    };
    const Case cases[] = {
        {"a Linux build for AArch64",
         [](PublishTool& t) {
             std::string exe = t.Launcher("1.0.0.3");
             std::string bytes = qmtest::ReadFile(exe);
             bytes[18] = static_cast<char>(183);  // e_machine, little-endian: EM_AARCH64
             bytes[19] = 0;
             qmtest::WriteFile(exe, bytes);
             return exe;
         },
         "is a 64-bit ELF file for machine AArch64 (0xb7), for which no launcher is built"},
        {"a Windows build for ARM64",
         [](PublishTool& t) {
             const unsigned v[4] = {1, 0, 0, 3};
             const fs::path exe = t.m_dir.Path() / "arm64.exe";
             qmtest::WriteFile(
                 exe, WindowsExecutable(v, RecordBytes("windows-x64", t.m_publicKey), 0xAA64));
             return exe.string();
         },
         "is a PE file for machine ARM64 (0xaa64), for which no launcher is built"},
        {"a Windows build whose record names Linux",
         [](PublishTool& t) {
             const unsigned v[4] = {1, 0, 0, 3};
             const fs::path exe = t.m_dir.Path() / "x64.exe";
             qmtest::WriteFile(exe, WindowsExecutable(v, RecordBytes("linux-x64", t.m_publicKey)));
             return exe.string();
         },
         "is built for windows-x64 but its trusted-key record names linux-x64"},
        {"a Linux build whose record names Windows",
         [](PublishTool& t) {
             std::string exe = t.Launcher("1.0.0.3");
             std::string why;
             EXPECT_TRUE(StampSection(
                 exe, kTrustSection,
                 [](std::string& bytes, std::string*) {
                     std::memset(bytes.data() + 8, 0, kTrustPlatformBytes);
                     std::memcpy(bytes.data() + 8, "windows-x64", 11);
                     return true;
                 },
                 &why))
                 << why;
             return exe;
         },
         "is built for linux-x64 but its trusted-key record names windows-x64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::copy(published, Folder());
        const std::string exe = c.make(*this);
        const auto before = Snapshot(Folder());
        EXPECT_FALSE(PublishFile(exe, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(Snapshot(Folder()) == before);

        // Put in place behind the tool's back, the check names the same fault.
        fs::copy_file(exe, Folder() / "QMSteamLauncher.exe", fs::copy_options::overwrite_existing);
        const std::string faults = Joined(publish::Check(m_publicKey, Folder().string()));
        EXPECT_NE(faults.find(c.error), std::string::npos) << faults;
    }

    // A 32-bit Windows build goes out as one.
    const unsigned v[4] = {1, 0, 0, 3};
    const fs::path x86 = m_dir.Path() / "x86.exe";
    qmtest::WriteFile(x86, WindowsExecutable(v, RecordBytes("windows-x86", m_publicKey), 0x14C));
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms(0755));
    ASSERT_TRUE(PublishFile(x86.string(), &error)) << error;
    EXPECT_NE(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.statement")
                  .find("\nplatform=windows-x86\n"),
              std::string::npos);
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
}

// The request's path, from its head's first line.
std::string RequestPath(const std::string& head) {
    std::size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

TEST_F(PublishTool, CheckOfALiveServerJudgesEachReplyAsTheLauncherDoes) {
    std::string error;
    ASSERT_TRUE(PublishLauncher(&error)) << error;
    fs::create_directory(m_dir.Path() / "tmp");
    qmtest::ScopedEnvVar tmpdir("TMPDIR", (m_dir.Path() / "tmp").string());
    // How the server answers for a file of the folder, given its bytes and the path asked for.
    using Reply = std::string (*)(const std::string& path, const std::string& body);
    struct Case {
        const char* name;
        Reply reply;
        std::size_t faults;            // how many lines the check gives
        std::vector<const char*> has;  // parts of them
    };
    const Case cases[] = {
        {"no Content-Length",
         [](const std::string&, const std::string& body) {
             return qmtest::RawHttpServer::Head(200, {"Connection: close"}) + body;
         },
         5,
         {"QMSteamLauncher.cfg: the launcher would show \"Failed to download QMSteamLauncher.cfg - "
          "(4)\" and go no further (no Content-Length; its log: \"Internet http query info "
          "failed!\")",
          "QMSteamLauncher.exe.statement: a launcher offered the update would refuse it",
          "QMSteamLauncher.exe: the launcher would show \"Failed to download QMSteamLauncher.exe - "
          "(4)\"",
          "QMSteamLauncher.exe.MD5: the launcher would show \"Failed to download "
          "QMSteamLauncher.exe.MD5 - (4)\"",
          "QMSteamLauncher.exe.sig: a launcher from before the statement"}},
        {"an error status",
         [](const std::string&, const std::string&) {
             return qmtest::RawHttpServer::Head(503, {"Content-Length: 0"});
         },
         5,
         {"QMSteamLauncher.cfg - (9)\" and go no further (a status outside 2xx; its log: "
          "\"Internet http status failed! (503)\")"}},
        {"bodies cut short",
         [](const std::string&, const std::string& body) {
             return qmtest::RawHttpServer::Head(
                        200, {"Content-Length: " + std::to_string(body.size())}) +
                    body.substr(0, body.size() - 1);
         },
         5,
         {"QMSteamLauncher.cfg - (10)", "Download file incomplete!"}},
        {"a descriptor longer than the launcher reads",
         [](const std::string& path, const std::string& body) {
             std::string sent = path.ends_with(".cfg") ? body + std::string(64 * 1024, ' ') : body;
             return qmtest::RawHttpServer::Head(
                        200, {"Content-Length: " + std::to_string(sent.size())}) +
                    sent;
         },
         1,
         {"QMSteamLauncher.cfg - (12)", "Download file too large! (more than 65536 bytes)"}},
        // The launcher follows a redirect within HTTP: a moved folder is still a good one.
        {"every file moved",
         [](const std::string& path, const std::string& body) {
             if (path.starts_with("/moved/"))
                 return qmtest::RawHttpServer::Head(
                            200, {"Content-Length: " + std::to_string(body.size())}) +
                        body;
             return qmtest::RawHttpServer::Head(302,
                                                {"Location: /moved" + path, "Content-Length: 0"});
         },
         0,
         {}},
        {"a redirect off HTTP",
         [](const std::string&, const std::string&) {
             return qmtest::RawHttpServer::Head(
                 302, {"Location: file:///etc/passwd", "Content-Length: 0"});
         },
         5,
         {"QMSteamLauncher.cfg - (3)", "Internet http open failed!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Folder();
        qmtest::RawHttpServer server([&](qmtest::RawHttpServer::Connection& connection) {
            const std::string path = RequestPath(connection.RequestHead());
            const std::string name = path.substr(path.rfind('/') + 1);
            connection.Send(c.reply(path, qmtest::ReadFile(folder / name)));
        });
        ASSERT_TRUE(server.Start());
        const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/Launcher/";
        const std::vector<std::string> faults = publish::CheckUrl(m_publicKey, base);
        const std::string all = Joined(faults);
        EXPECT_EQ(faults.size(), c.faults) << all;
        for (const char* part : c.has) EXPECT_NE(all.find(part), std::string::npos) << part;
        server.Stop();
        if (c.faults == 0) {
            std::string heads;
            for (const std::string& head : server.RequestHeads()) heads += head;
            EXPECT_NE(heads.find("GET /moved/Launcher/QMSteamLauncher.exe "), std::string::npos)
                << heads;
        }
    }
    // The downloads logged in the private folder, which went with the rest of them; the
    // publisher's folder is as it was.
    EXPECT_EQ(fs::current_path(), m_dir.Path());
    EXPECT_FALSE(fs::exists(m_dir.Path() / "QMSteamLauncher.log"));
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "tmp"));
}

// The smallest Windows executable the tool must read: a PE header naming the machine, with a
// resource section that holds a version resource of VERSION (four numbers) and, when given, a
// ".qmkeys" section with the trust record; everything else zero.
std::string WindowsExecutable(const unsigned (&version)[4], const std::string& trustRecord,
                              unsigned machine) {
    std::string file(0x600, '\0');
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
    put16(0x44, machine);
    put16(0x46, trustRecord.empty() ? 1 : 2);  // the number of sections
    put16(0x54, 0);                            // no optional header
    file.replace(0x58, 5, ".rsrc");            // the section table: name, then raw size and offset
    put32(0x58 + 16, 0x200);
    put32(0x58 + 20, 0x200);
    if (!trustRecord.empty()) {
        file.replace(0x58 + 40, 7, ".qmkeys");
        put32(0x58 + 40 + 16, 0x200);
        put32(0x58 + 40 + 20, 0x400);
        file.replace(0x400, trustRecord.size(), trustRecord);
    }
    // VS_VERSIONINFO: length, value length, type, the key, padding, then the fixed part.
    const std::size_t block = 0x200;
    const char16_t key[] = u"VS_VERSION_INFO";
    for (std::size_t i = 0; i < sizeof key / 2; ++i) put16(block + 6 + 2 * i, key[i]);
    const std::size_t fixed = block + 40;  // 6 + 32 key bytes, padded to 32 bits
    put32(fixed, 0xFEEF04BD);
    put32(fixed + 16, version[0] << 16 | version[1]);  // the product version
    put32(fixed + 20, version[2] << 16 | version[3]);
    if (trustRecord.empty()) file.resize(0x400);
    return file;
}

TEST_F(PublishTool, PublishesAWindowsBuildUnderItsOwnVersionAndPlatform) {
    TrustRecord r{};
    std::memcpy(r.magic, kTrustMagic, sizeof r.magic);
    std::strcpy(r.platform, "windows-x64");
    r.keyCount = 1;
    std::memcpy(r.keys[0], RawKeys({m_publicKey})[0].data(), 32);
    const std::string record(reinterpret_cast<const char*>(&r), sizeof r);
    const unsigned version[4] = {1, 2, 3, 4};
    const fs::path exe = m_dir.Path() / "windows.exe";
    qmtest::WriteFile(exe, WindowsExecutable(version, record));
    std::string error;
    ASSERT_TRUE(PublishFile(exe.string(), &error)) << error;
    EXPECT_EQ(qmtest::ReadFile(Folder() / "QMSteamLauncher.cfg"), "1.2.3.4\r\n1536\r\n");
    EXPECT_NE(qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.statement")
                  .find("\nplatform=windows-x64\n"),
              std::string::npos);
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");

    // A file that only looks like one is refused as before.
    std::string broken = WindowsExecutable(version, record);
    broken[0x200 + 40] = 0;  // the fixed part's signature
    qmtest::WriteFile(exe, broken);
    EXPECT_FALSE(publish::Publish(KeyPath(), exe.string(), (m_dir.Path() / "other").string(),
                                  &error, Quick()));
    EXPECT_NE(error.find("no version block"), std::string::npos) << error;
}

// Every file below a folder, by its path there, with its bytes (a link: where it points).
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).string();
        if (fs::is_symlink(e.symlink_status()))
            all[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            all[name] = qmtest::ReadFile(e.path());
        else
            all[name] = "(folder)";
    }
    return all;
}

std::string Sha16(const std::string& bytes) {
    return sha256::ToHex(*sha256::Of(bytes.data(), bytes.size())).substr(0, 16);
}

// Publishes into folders of their own with a history, as a publisher serving several folders (or
// one over time) would, and judges a folder against it.
class PublishHistory : public PublishTool {
  public:
    fs::path History() const { return m_dir.Path() / "history"; }
    publish::PublishOptions Keep(bool force = false) const {
        publish::PublishOptions options;
        options.history = History().string();
        options.force = force;
        return options;
    }
    // Publishes the executable into a folder of its own, signed with the key, keeping it
    // whomever it strands: the tests lay out histories so.
    void Ship(const std::string& exe, const std::string& key = "key") {
        const fs::path folder = m_dir.Path() / ("shipped-" + std::to_string(m_shipped++));
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0755));
        std::string error;
        EXPECT_TRUE(publish::Publish(KeyPath(key), exe, folder.string(), &error, Quick(Keep(true))))
            << error;
    }
    // The entry the executable is kept as.
    fs::path Entry(const std::string& version, const std::string& exe) const {
        return History() / (version + "-" + Sha16(qmtest::ReadFile(exe)));
    }
    // The folder's statement with more lines before its signature, signed again.
    void Resign(const fs::path& folder, const std::string& lines) const {
        const fs::path path = folder / "QMSteamLauncher.exe.statement";
        std::string body = qmtest::ReadFile(path);
        body.erase(body.find("signature="));
        body += lines;
        std::optional<std::string> signature =
            ed25519::Sign(qmtest::ReadFile(KeyPath()), body.data(), body.size());
        ASSERT_TRUE(signature);
        qmtest::WriteFile(path, StatementFile(body, *signature));
    }
    int m_shipped = 0;
};

// The patches come from the newest releases kept for the platform, as many as asked for; each is
// named after its base, bound with its base's digest, and decodes on that base (and on no other)
// to the very executable published.
TEST_F(PublishHistory, PublishesPatchesFromTheNewestKeptReleases) {
    std::vector<std::string> kept;
    for (const char* version : {"1.0.0.1", "1.0.0.2", "1.0.0.3", "1.0.0.4"}) {
        kept.push_back(Launcher(version));
        Ship(kept.back());
    }
    const std::string release = Launcher("1.0.0.5");
    const std::string bytes = qmtest::ReadFile(release);
    auto sha = [](const std::string& b) { return sha256::ToHex(*sha256::Of(b.data(), b.size())); };
    struct Case {
        const char* name;
        unsigned patches;
        bool fullOnly;
        std::vector<int> bases;  // indexes into `kept`, newest first
    };
    const Case cases[] = {
        {"the default three", publish::PublishOptions::kDefaultPatches, false, {3, 2, 1}},
        {"one", 1, false, {3}},
        {"more than are kept", 8, false, {3, 2, 1, 0}},
        {"none", 0, false, {}},
        {"the full file only", 3, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(Folder())) fs::remove(e.path());
        publish::PublishOptions options = Keep();
        options.patches = c.patches;
        options.fullOnly = c.fullOnly;
        std::string error;
        ASSERT_TRUE(PublishFile(release, &error, options)) << error;
        const UpdateStatement s = Served();
        EXPECT_EQ(s.compressed.has_value(), !c.fullOnly);
        ASSERT_EQ(s.patches.size(), c.bases.size());
        for (std::size_t i = 0; i < c.bases.size(); ++i) {
            const std::string base = qmtest::ReadFile(kept[c.bases[i]]);
            const LauncherFormFile& patch = s.patches[i];
            EXPECT_EQ(patch.baseSha256, sha(base));
            EXPECT_EQ(patch.name, PatchLauncherName(sha(base)));
            const std::string frame = qmtest::ReadFile(Folder() / patch.name);
            EXPECT_EQ(patch.size, frame.size());
            EXPECT_EQ(patch.sha256, sha(frame));
            EXPECT_LT(frame.size(), s.compressed->size);
            EXPECT_TRUE(Decoded(frame, bytes.size(), base) == bytes);
            // (The kept releases differ only in their version blocks, so a patch from one of
            // them decodes on any other as well: only another program is another base.)
            const std::string other(base.rbegin(), base.rend());
            EXPECT_TRUE(Decoded(frame, bytes.size(), other).empty()) << "decoded on another base";
        }
        EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
    }
}

// A smaller form the folder serves broken is no fault (the launcher takes the next form), but the
// check names it and what players then download.
TEST_F(PublishHistory, CheckNamesABrokenSmallerForm) {
    Ship(Launcher("1.0.0.1"));
    const std::string release = Launcher("1.0.0.2");
    std::string error;
    ASSERT_TRUE(PublishFile(release, &error, Keep())) << error;
    const UpdateStatement s = Served();
    ASSERT_TRUE(s.compressed);
    ASSERT_EQ(s.patches.size(), 1u);
    const fs::path zst = Folder() / s.compressed->name, patch = Folder() / s.patches[0].name;
    const std::string zstBytes = qmtest::ReadFile(zst), patchBytes = qmtest::ReadFile(patch);
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& zst, const fs::path& patch);
        const char* note;  // empty: none
    };
    const Case cases[] = {
        {"all well", [](const fs::path&, const fs::path&) {}, ""},
        {"the compressed file missing", [](const fs::path& z, const fs::path&) { fs::remove(z); },
         "QMSteamLauncher.exe.zst is missing: launchers take the full file instead"},
        {"a patch cut",
         [](const fs::path&, const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); },
         "is not the file the statement names: launchers take the compressed file or the full "
         "file instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::WriteFile(zst, zstBytes);
        qmtest::WriteFile(patch, patchBytes);
        c.spoil(zst, patch);
        std::vector<std::string> notes;
        EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string(), {}, &notes)), "");
        if (*c.note == '\0') {
            EXPECT_EQ(Joined(notes), "");
        } else {
            ASSERT_EQ(notes.size(), 1u) << Joined(notes);
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        }
    }
}

TEST_F(PublishHistory, KeepsEachReleaseOnceAndRefusesAPlantedLink) {
    std::string error;
    const std::string first = Launcher("1.0.0.2");
    ASSERT_TRUE(PublishFile(first, &error, Keep())) << error;
    const fs::path entry = Entry("1.0.0.2", first);
    const std::string statement = qmtest::ReadFile(Folder() / "QMSteamLauncher.exe.statement");
    EXPECT_TRUE(Tree(History()) ==
                (std::map<std::string, std::string>{
                    {entry.filename().string(), "(folder)"},
                    {(entry.filename() / "QMSteamLauncher.exe").string(), qmtest::ReadFile(first)},
                    {(entry.filename() / "QMSteamLauncher.exe.statement").string(), statement}}));

    // Published again to repair the folder: the history keeps the statement it first went out
    // with, and nothing more.
    const auto kept = Tree(History());
    fs::remove(Folder() / "QMSteamLauncher.exe.MD5");
    ASSERT_TRUE(PublishFile(first, &error, Keep())) << error;
    EXPECT_TRUE(Tree(History()) == kept);
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");

    // The next release gets an entry of its own.
    const std::string second = Launcher("1.0.0.3");
    ASSERT_TRUE(PublishFile(second, &error, Keep())) << error;
    EXPECT_EQ(qmtest::ReadFile(Entry("1.0.0.3", second) / "QMSteamLauncher.exe"),
              qmtest::ReadFile(second));
    EXPECT_EQ(Tree(History()).size(), 6u);

    // A link in the place of the next entry's name, a folder holding another executable there, a
    // history anyone may plant launchers in: refused, the patch folder and the history as they
    // were.
    const std::string third = Launcher("1.0.0.4");
    fs::create_directory(m_dir.Path() / "elsewhere");
    struct Case {
        const char* name;
        void (*plant)(const fs::path& entry, const fs::path& elsewhere);
        const char* error;
    };
    const Case cases[] = {
        {"a link",
         [](const fs::path& e, const fs::path& elsewhere) {
             fs::create_directory_symlink(elsewhere, e);
         },
         "is a symbolic link holds no copy of this release"},
        {"another executable",
         [](const fs::path& e, const fs::path&) {
             fs::create_directory(e);
             qmtest::WriteFile(e / "QMSteamLauncher.exe", "another");
         },
         "holds no copy of this release"},
        {"a history every user may write",
         [](const fs::path& e, const fs::path&) {
             fs::permissions(e.parent_path(), fs::perms(0777));
         },
         "writable by every user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path planted = Entry("1.0.0.4", third);
        fs::remove_all(planted);
        c.plant(planted, m_dir.Path() / "elsewhere");
        const auto folder = Snapshot(Folder());
        const auto history = Tree(History());
        EXPECT_FALSE(PublishFile(third, &error, Keep()));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(Snapshot(Folder()) == folder);
        EXPECT_TRUE(Tree(History()) == history);
        EXPECT_TRUE(fs::is_empty(m_dir.Path() / "elsewhere"));
    }
}

TEST_F(PublishHistory, CheckNamesEveryLauncherItWouldStrand) {
    // What players may still run: one that trusts another key only, two that trust the key, one
    // for Windows, one newer than the release the folder will serve.
    const std::string otherOnly = Launcher("1.0.0.2", {m_otherKey});
    const std::string oldest = Launcher("1.0.0.1");
    const std::string both = Launcher("1.0.0.3", {m_publicKey, m_otherKey});
    const unsigned v[4] = {1, 0, 0, 4};
    const std::string windows = (m_dir.Path() / "windows.exe").string();
    qmtest::WriteFile(windows, WindowsExecutable(v, RecordBytes("windows-x64", m_publicKey)));
    const std::string newer = Launcher("1.0.0.9");
    Ship(otherOnly, "other");
    for (const std::string& exe : {oldest, both, windows, newer}) Ship(exe);
    const std::string offer = Launcher("1.0.0.5");
    std::string error;
    ASSERT_TRUE(PublishFile(offer, &error, Keep())) << error;
    const fs::path baseHistory = m_dir.Path() / "base-history";
    const fs::path baseFolder = m_dir.Path() / "base-folder";
    fs::copy(History(), baseHistory, fs::copy_options::recursive);
    fs::copy(Folder(), baseFolder);

    const std::string key = KeyId(*ed25519::PublicKeyFromHex(m_publicKey));
    auto who = [](const char* version, const std::string& exe) {
        return std::string(version) + " (" + Sha16(qmtest::ReadFile(exe)) + "): ";
    };
    const std::string lines[] = {who("1.0.0.1", oldest), who("1.0.0.2", otherOnly),
                                 who("1.0.0.3", both),   who("1.0.0.4", windows),
                                 who("1.0.0.5", offer),  who("1.0.0.9", newer)};
    struct Case {
        const char* name;
        // Changes what the folder serves, or the statements the history's releases went out with.
        std::function<void()> change;
        std::vector<std::string> verdicts;  // what follows each launcher's name, oldest first
    };
    const std::string ninth = Entry("1.0.0.9", newer).string();
    const std::string third = Entry("1.0.0.3", both).string();
    auto addToKept = [](const std::string& entry, const std::string& lines) {
        const fs::path path = fs::path(entry) / "QMSteamLauncher.exe.statement";
        std::string text = qmtest::ReadFile(path);
        text.insert(text.find("signature="), lines);
        qmtest::WriteFile(path, text);
    };
    const std::string otherPlatform =
        "not its platform: it runs on windows-x64, the folder serves linux-x64 (one folder "
        "serves one platform)";
    const Case cases[] = {
        {"an update",
         [] {},
         {"takes it", "stranded: it does not trust key " + key, "takes it", otherPlatform,
          "ignores it: it is this version", "ignores it: not newer"}},
        // The newest goes back; so do the older ones, taking it as an update.
        {"a rollback replacing the newest",
         [&] { Resign(Folder(), "downgrade=1.0.0.9\n"); },
         {"takes it", "stranded: it does not trust key " + key, "takes it", otherPlatform,
          "ignores it: it is this version", "takes it: goes back to 1.0.0.5"}},
        {"a rollback among launchers from before its list form",
         [&] {
             Resign(Folder(), "downgrade=1.0.0.9\n");
             addToKept(third, "downgrade=1\n");
         },
         {"stranded: it predates the list form of downgrade= (the statement of 1.0.0.3 still "
          "wrote \"downgrade=1\") and refuses a list",
          "stranded: it predates the list form of downgrade= (the statement of 1.0.0.3 still "
          "wrote \"downgrade=1\") and refuses a list",
          "stranded: it predates the list form of downgrade= (the statement of 1.0.0.3 still "
          "wrote \"downgrade=1\") and refuses a list",
          otherPlatform, "ignores it: it is this version", "takes it: goes back to 1.0.0.5"}},
        {"a required field first written by a later release",
         [&] {
             Resign(Folder(), "rollout=10000\ncohort=0123456789abcdef\nrequires=rollout,cohort\n");
             addToKept(third, "rollout=10000\ncohort=fedcba9876543210\nrequires=rollout,cohort\n");
         },
         {"stranded: it may not read the required field requires (first written by 1.0.0.3 in "
          "the history)",
          "stranded: it may not read the required field requires (first written by 1.0.0.3 in "
          "the history)",
          "takes it", otherPlatform, "ignores it: it is this version", "ignores it: not newer"}},
        {"a required field no release wrote",
         [&] {
             Resign(Folder(), "requires=frobnicate\n");
             addToKept(third, "requires=cohort\n");
         },
         {"stranded: it may not read the required field requires (first written by 1.0.0.3 in "
          "the history)",
          "stranded: it may not read the required field requires (first written by 1.0.0.3 in "
          "the history)",
          "stranded: it may not read the required field frobnicate (written by no release in the "
          "history)",
          otherPlatform, "ignores it: it is this version", "ignores it: not newer"}},
        {"another statement format",
         [&] {
             std::string st = qmtest::ReadFile(ninth + "/QMSteamLauncher.exe.statement");
             qmtest::WriteFile(ninth + "/QMSteamLauncher.exe.statement",
                               "QMUPDATE 2" + st.substr(st.find('\n')));
             Resign(Folder(), "downgrade=1.0.0.9\n");
         },
         {"takes it", "stranded: it does not trust key " + key, "takes it", otherPlatform,
          "ignores it: it is this version",
          "stranded: it reads statements of the format \"QMUPDATE 2\", not \"QMUPDATE 1\""}},
        // The descriptor names another release: the launchers that would act on it take no update.
        {"a descriptor naming another version",
         [&] { qmtest::WriteFile(Folder() / "QMSteamLauncher.cfg", "1.0.0.6\r\n1\r\n"); },
         {"stranded: the update descriptor names version 1.0.0.6 but the signed statement "
          "1.0.0.5: no update",
          "stranded: it does not trust key " + key,
          "stranded: the update descriptor names version 1.0.0.6 but the signed statement "
          "1.0.0.5: no update",
          otherPlatform, "ignores it: it is this version", "ignores it: not newer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(History());
        fs::remove_all(Folder());
        fs::copy(baseHistory, History(), fs::copy_options::recursive);
        fs::copy(baseFolder, Folder());
        c.change();
        publish::HistoryReport report =
            publish::CheckHistory(History().string(), Folder().string());
        EXPECT_EQ(report.error, "");
        ASSERT_EQ(report.lines.size(), c.verdicts.size()) << Joined(report.lines);
        bool stranded = false;
        for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
            EXPECT_EQ(report.lines[i], lines[i] + c.verdicts[i]);
            stranded = stranded || c.verdicts[i].starts_with("stranded");
        }
        EXPECT_EQ(report.stranded, stranded);
    }

    // An entry whose files do not say what it is cannot be vouched for; a folder serving no
    // statement, or no history, is an error.
    fs::create_directory(History() / "1.0.0.7-0000000000000000");
    qmtest::WriteFile(History() / "1.0.0.7-0000000000000000" / "QMSteamLauncher.exe", "text");
    publish::HistoryReport report = publish::CheckHistory(History().string(), Folder().string());
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(),
              "1.0.0.7-0000000000000000: cannot tell: QMSteamLauncher.exe.statement is missing or "
              "not a plain file");
    EXPECT_TRUE(report.stranded);
    fs::remove(Folder() / "QMSteamLauncher.exe.statement");
    EXPECT_NE(publish::CheckHistory(History().string(), Folder().string()).error.find("serves no"),
              std::string::npos);
    EXPECT_NE(publish::CheckHistory((m_dir.Path() / "none").string(), baseFolder.string())
                  .error.find("holds no launcher"),
              std::string::npos);
}

TEST_F(PublishHistory, PublishRefusesAReleaseThatStrandsTheNewestLauncherUnlessForced) {
    // The newest launcher for this platform trusts another key only; a newer Windows one and an
    // older Linux one do not decide.
    const std::string newest = Launcher("1.0.0.3", {m_otherKey});
    Ship(Launcher("1.0.0.1", {m_otherKey}), "other");
    Ship(newest, "other");
    const unsigned v[4] = {1, 0, 0, 9};
    const std::string windows = (m_dir.Path() / "windows.exe").string();
    qmtest::WriteFile(windows, WindowsExecutable(v, RecordBytes("windows-x64", m_otherKey)));
    Ship(windows, "other");

    // Served from a new folder, so only the history knows who runs what.
    const std::string release = Launcher("1.0.0.4");
    const auto history = Tree(History());
    std::string error;
    EXPECT_FALSE(PublishFile(release, &error, Keep()));
    EXPECT_EQ(error, "the newest launcher in " + History().string() + ", 1.0.0.3 (" +
                         Sha16(qmtest::ReadFile(newest)) + "): stranded: it does not trust key " +
                         KeyId(*ed25519::PublicKeyFromHex(m_publicKey)) +
                         " (--force publishes it all the same)");
    EXPECT_TRUE(fs::is_empty(Folder()));
    EXPECT_TRUE(Tree(History()) == history);
    publish::PublishOptions forceAlone;
    forceAlone.force = true;
    EXPECT_FALSE(PublishFile(release, &error, forceAlone));
    EXPECT_NE(error.find("pass --history"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(Folder()));

    // Forced, it goes out and is kept; the next release is judged against it, the newest now.
    ASSERT_TRUE(PublishFile(release, &error, Keep(true))) << error;
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string())), "");
    EXPECT_TRUE(fs::exists(Entry("1.0.0.4", release) / "QMSteamLauncher.exe"));
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.5"), &error, Keep())) << error;
    // The launchers left behind are still named.
    EXPECT_TRUE(publish::CheckHistory(History().string(), Folder().string()).stranded);
}

// A staged release: the statement carries the share and a cohort of its own and requires its
// reader to know them; the rollout command signs the same release again with another share,
// changing nothing else a launcher acts on.
TEST_F(PublishTool, AStagedReleaseIsSignedWithItsShareAndTheRolloutCommandResignsOnlyThat) {
    std::string error;
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.2"), &error)) << error;
    const std::string exe = Launcher("1.0.0.3");
    ASSERT_TRUE(publish::PublishStaged(KeyPath(), exe, Folder().string(), 1000, &error, Quick()))
        << error;
    const UpdateStatement staged = Served();
    EXPECT_EQ(staged.rollout, 1000u);
    ASSERT_EQ(staged.cohort.size(), 16u);
    EXPECT_EQ(staged.cohort.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(staged.required, (std::vector<std::string>{"rollout", "cohort"}));
    std::vector<std::string> notes;
    EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string(), {}, &notes)), "");
    EXPECT_NE(Joined(notes).find("goes to 10% of installs (rollout 1000 of 10000, cohort " +
                                 staged.cohort + ")"),
              std::string::npos)
        << Joined(notes);

    // Widened, halted, then for everyone: the statement alone is written again, under its own
    // name (no temporary file left), the release and its draw kept.
    for (unsigned points : {5000u, 0u, 10000u}) {
        SCOPED_TRACE(points);
        std::map<std::string, std::string> before = Snapshot(Folder());
        ASSERT_TRUE(publish::Rollout(KeyPath(), points, Folder().string(), &error)) << error;
        std::map<std::string, std::string> after = Snapshot(Folder());
        const UpdateStatement now = Served();
        EXPECT_EQ(now.rollout, points);
        EXPECT_EQ(now.cohort, staged.cohort);
        EXPECT_EQ(now.required, staged.required);
        EXPECT_EQ(now.version, staged.version);
        EXPECT_EQ(now.size, staged.size);
        EXPECT_EQ(now.sha256, staged.sha256);
        EXPECT_NE(after["QMSteamLauncher.exe.statement"], before["QMSteamLauncher.exe.statement"]);
        after.erase("QMSteamLauncher.exe.statement");
        before.erase("QMSteamLauncher.exe.statement");
        EXPECT_EQ(after, before);
        notes.clear();
        EXPECT_EQ(Joined(publish::Check(m_publicKey, Folder().string(), {}, &notes)), "");
        EXPECT_EQ(Joined(notes).find(", halted") != std::string::npos, points == 0)
            << Joined(notes);
    }

    // Repairing the folder with the same executable keeps the share; the next release draws anew.
    ASSERT_TRUE(publish::Rollout(KeyPath(), 2500, Folder().string(), &error)) << error;
    ASSERT_TRUE(PublishFile(exe, &error)) << error;
    EXPECT_EQ(Served().rollout, 2500u);
    EXPECT_EQ(Served().cohort, staged.cohort);
    ASSERT_TRUE(publish::PublishStaged(KeyPath(), Launcher("1.0.0.4"), Folder().string(), 2500,
                                       &error, Quick()))
        << error;
    EXPECT_NE(Served().cohort, staged.cohort);
    // A release published for everyone names no rollout at all.
    ASSERT_TRUE(PublishFile(Launcher("1.0.0.5"), &error)) << error;
    EXPECT_EQ(Served().cohort, "");
    EXPECT_EQ(Served().required, std::vector<std::string>{});
}

TEST_F(PublishTool, TheRolloutCommandRefusesWhatItCannotResignAndChangesNothing) {
    struct Case {
        const char* name;
        void (*prepare)(PublishTool& t);
        const char* error;
        const char* key = "key";
        unsigned points = 5000;
    };
    const Case cases[] = {
        {"no statement served", [](PublishTool&) {}, "serves no QMSteamLauncher.exe.statement"},
        {"signed by another key",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishFile(t.Launcher("1.0.0.2", {t.m_otherKey}), &error, {}, "other"))
                 << error;
         },
         "is not signed by key"},
        {"the executable swapped under the statement",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             fs::copy_file(t.Launcher("1.0.0.3"), t.Folder() / "QMSteamLauncher.exe",
                           fs::copy_options::overwrite_existing);
         },
         "is not the executable its statement names"},
        {"a statement no launcher reads",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             qmtest::WriteFile(t.Folder() / "QMSteamLauncher.exe.statement", "QMUPDATE 1\n");
         },
         "no update statement a launcher reads"},
        {"not a key",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             qmtest::WriteFile(t.KeyPath("not-a-key"), "-----BEGIN PRIVATE KEY-----\n");
         },
         "no Ed25519 private key", "not-a-key"},
        {"past 100%",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
         },
         "100% of installs at most", "key", 10001},
        {"a folder every user may write",
         [](PublishTool& t) {
             std::string error;
             EXPECT_TRUE(t.PublishLauncher(&error)) << error;
             fs::permissions(t.Folder(), fs::perms(0777));
         },
         "writable by every user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        fs::create_directory(Folder());
        fs::permissions(Folder(), fs::perms(0755));
        c.prepare(*this);
        const std::map<std::string, std::string> before = Snapshot(Folder());
        std::string error;
        EXPECT_FALSE(publish::Rollout(KeyPath(c.key), c.points, Folder().string(), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(Snapshot(Folder()), before);
    }
}

TEST(ParseRolloutPercent, TakesAPercentageWithAtMostTwoDecimals) {
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        {"10%", 1000u},           {"0.5%", 50u},
        {"100%", 10000u},         {"0%", 0u},
        {"12.34%", 1234u},        {"0.01%", 1u},
        {"100.00%", 10000u},      {"100.01%", std::nullopt},
        {"101%", std::nullopt},   {"10", std::nullopt},
        {"10 %", std::nullopt},   {"%", std::nullopt},
        {".5%", std::nullopt},    {"5.%", std::nullopt},
        {"0.125%", std::nullopt}, {"010%", std::nullopt},
        {"-1%", std::nullopt},    {"1e1%", std::nullopt},
        {"", std::nullopt},       {"10%%", std::nullopt},
    };
    for (const auto& [text, points] : cases)
        EXPECT_EQ(publish::ParseRolloutPercent(text), points) << text;
}

}  // namespace
