// A staged rollout as an install meets it: its bucket for a release, whether it takes the release,
// and the install id that its bucket is drawn from, kept in the install folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/env/Env.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "update/Rollout.h"

namespace {

namespace fs = std::filesystem;
using qmtest::ReadFile;
using qmtest::TempDir;
using qmtest::WriteFile;

constexpr char kCohort[] = "0123456789abcdef";

// Install ids that differ as random ones do, the same at every run.
std::string IdNumber(unsigned n) {
    const std::string seed = "install " + std::to_string(n);
    return sha256::ToHex(*sha256::Of(seed.data(), seed.size())).substr(0, 32);
}

// The first id from n on whose bucket for the cohort is inside (or outside) the rollout.
std::string IdWhere(bool inside, unsigned rollout) {
    for (unsigned n = 0;; ++n)
        if ((*RolloutBucket(kCohort, IdNumber(n)) < rollout) == inside) return IdNumber(n);
}

TEST(RolloutBucket, SharesOutInstallsAsTheRolloutSaysAndKeepsEachWhereItWas) {
    // Pinned so that anyone can work a bucket out with sha256sum: the first 16 digits of
    // SHA-256("0123456789abcdef" "000102030405060708090a0b0c0d0e0f") are b7a1d0e515914786.
    EXPECT_EQ(RolloutBucket(kCohort, "000102030405060708090a0b0c0d0e0f"),
              0xb7a1d0e515914786ull % 10000);
    constexpr unsigned kInstalls = 20000;
    for (unsigned rollout : {50u, 1000u, 5000u, 9000u}) {
        SCOPED_TRACE(rollout);
        unsigned inside = 0;
        for (unsigned n = 0; n < kInstalls; ++n)
            inside += *RolloutBucket(kCohort, IdNumber(n)) < rollout;
        // Within two points of a hundred of the share asked for (the draw's spread at 20,000
        // installs is a third of a point at most).
        EXPECT_NEAR(100.0 * inside / kInstalls, rollout / 100.0, 2.0);
    }
    // The same install and release: the same bucket. Another release: another draw.
    unsigned moved = 0;
    for (unsigned n = 0; n < 100; ++n) {
        EXPECT_EQ(RolloutBucket(kCohort, IdNumber(n)), RolloutBucket(kCohort, IdNumber(n)));
        moved +=
            RolloutBucket(kCohort, IdNumber(n)) != RolloutBucket("fedcba9876543210", IdNumber(n));
    }
    EXPECT_GT(moved, 90u);
    for (const auto& [cohort, id] :
         std::vector<std::pair<std::string, std::string>>{{"0123456789abcde", IdNumber(0)},
                                                          {"0123456789ABCDEF", IdNumber(0)},
                                                          {kCohort, IdNumber(0).substr(1)},
                                                          {kCohort, IdNumber(0) + "0"},
                                                          {kCohort, std::string(32, 'G')}}) {
        EXPECT_FALSE(RolloutBucket(cohort, id)) << cohort << " " << id;
    }
}

TEST(RolloutPercent, WritesBasisPointsAsPeopleWriteAShare) {
    EXPECT_EQ(RolloutPercent(0), "0%");
    EXPECT_EQ(RolloutPercent(50), "0.5%");
    EXPECT_EQ(RolloutPercent(1), "0.01%");
    EXPECT_EQ(RolloutPercent(1234), "12.34%");
    EXPECT_EQ(RolloutPercent(1000), "10%");
    EXPECT_EQ(RolloutPercent(10000), "100%");
}

TEST(JudgeRollout, TakesTheReleaseInsideTheRolloutAndEveryRollbackOfItsVersion) {
    using V = StatementVerdict;
    const std::string inside = IdWhere(true, 5000), outside = IdWhere(false, 5000);
    struct Case {
        const char* name;
        unsigned rollout;
        std::optional<std::string> id;
        V verdict;
        bool asksForId;
        std::vector<std::string> downgrade = {};
        const char* own = "1.0.0.5";
    };
    const Case cases[] = {
        {"for everyone: no id asked", kFullRollout, std::nullopt, V::kInstall, false},
        {"inside half", 5000, inside, V::kInstall, true},
        {"outside half", 5000, outside, V::kIgnore, true},
        {"no id of its own, staged", 5000, std::nullopt, V::kIgnore, true},
        {"halted: no id asked", 0, inside, V::kIgnore, false},
        {"a rollback of the running version, halted",
         0,
         std::nullopt,
         V::kInstall,
         false,
         {"1.0.0.5"}},
        {"a rollback of the running version, staged",
         5000,
         outside,
         V::kInstall,
         false,
         {"1.0.0.3", "1.0.0.5"}},
        {"a rollback of others, taken as an update",
         5000,
         outside,
         V::kIgnore,
         true,
         {"1.0.0.7"},
         "1.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateStatement s;
        s.version = "1.0.0.2";
        s.rollout = c.rollout;
        s.cohort = c.rollout == kFullRollout ? "" : kCohort;
        s.downgrade = c.downgrade;
        bool asked = false;
        StatementJudgement judged = JudgeRollout(s, c.own, [&] {
            asked = true;
            return c.id;
        });
        EXPECT_EQ(judged.verdict, c.verdict) << judged.why;
        EXPECT_EQ(asked, c.asksForId);
        EXPECT_EQ(judged.why.empty(), c.verdict == V::kInstall) << judged.why;
    }
}

// The executable in a folder of the test's own, so the install folder is that folder.
class InstallIn : public EnvWrapper {
  public:
    explicit InstallIn(const fs::path& folder)
        : EnvWrapper(Env::Default()),
          m_exe(NativeToPath((folder / "QMSteamLauncher.exe").string())) {}
    CString GetModuleFileName(size_t) override { return m_exe; }

  private:
    CString m_exe;
};

// Random bytes the test chooses: the byte `next` and its followers, then `next` moves on.
struct CountingRandom {
    unsigned char next = 0;
    int calls = 0;
    bool fail = false;
    RandomSource Source() {
        return [this](void* out, std::size_t size) {
            ++calls;
            if (fail) return false;
            for (std::size_t i = 0; i < size; ++i)
                static_cast<unsigned char*>(out)[i] = static_cast<unsigned char>(next + i);
            next = static_cast<unsigned char>(next + 0x10);
            return true;
        };
    }
};

class InstallId : public ::testing::Test {
  protected:
    std::optional<std::string> Load() { return LoadInstallId(m_random.Source()); }
    fs::path IdFile() const { return m_install.Path() / "QMSteamLauncher.id"; }
    static bool IsPlainFileOfOneName(const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(fs::symlink_status(path, ec)) &&
               fs::hard_link_count(path, ec) == 1;
    }

    // The install folder is the current folder too, so the launcher log goes with it.
    qmtest::TempCwd m_install;
    TempDir m_outside;
    InstallIn m_env{m_install.Path()};
    ScopedEnv m_scoped{&m_env};
    CountingRandom m_random;
};

constexpr char kFirstId[] = "000102030405060708090a0b0c0d0e0f";
constexpr char kSecondId[] = "101112131415161718191a1b1c1d1e1f";
// An id the test's random bytes never make.
constexpr char kPlantedId[] = "fedcba9876543210fedcba9876543210";

TEST_F(InstallId, IsMadeOnceAndKeptAcrossStartsThenRemadeWhenMissing) {
    EXPECT_EQ(Load(), kFirstId);
    EXPECT_EQ(ReadFile(IdFile()), kFirstId);
    EXPECT_TRUE(IsPlainFileOfOneName(IdFile()));
    // The next starts read it; no new draw.
    EXPECT_EQ(Load(), kFirstId);
    EXPECT_EQ(Load(), kFirstId);
    EXPECT_EQ(m_random.calls, 1);

    fs::remove(IdFile());
    EXPECT_EQ(Load(), kSecondId);
    EXPECT_EQ(ReadFile(IdFile()), kSecondId);
    EXPECT_EQ(m_random.calls, 2);
}

TEST_F(InstallId, AFileOfAnotherFormIsNoIdAndIsMadeAfresh) {
    // A hand-made id may end with a line end; nothing else is an id.
    WriteFile(IdFile(), std::string(kPlantedId) + "\n");
    EXPECT_EQ(Load(), kPlantedId);
    EXPECT_EQ(m_random.calls, 0);
    for (const std::string& bytes :
         {std::string(), std::string(kPlantedId).substr(0, 31), std::string(kPlantedId) + "0",
          std::string(kPlantedId) + "\r\n", std::string("FEDCBA9876543210FEDCBA9876543210"),
          std::string(kPlantedId) + "\n\n", std::string(4096, '0')}) {
        SCOPED_TRACE(bytes);
        WriteFile(IdFile(), bytes);
        std::optional<std::string> id = Load();
        ASSERT_TRUE(id);
        EXPECT_NE(*id, kPlantedId);
        EXPECT_EQ(ReadFile(IdFile()), *id);
    }
}

// A link planted at the name, to a file holding a well-formed id: read through, it would choose
// the install's bucket; written through, it would change the file it leads to. (A symbolic link
// needs a privilege on Windows: there the second name stands for it.)
TEST_F(InstallId, APlantedLinkIsNeitherReadNorWrittenThrough) {
    const fs::path outside = m_outside.Path() / "chosen";
#ifdef _WIN32
    for (bool hard : {true}) {
#else
    for (bool hard : {false, true}) {
#endif
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        WriteFile(outside, kPlantedId);
        fs::remove(IdFile());
        if (hard)
            fs::create_hard_link(outside, IdFile());
        else
            fs::create_symlink(outside, IdFile());
        std::optional<std::string> id = Load();
        ASSERT_TRUE(id);
        EXPECT_NE(*id, kPlantedId);
        EXPECT_TRUE(IsPlainFileOfOneName(IdFile()));
        EXPECT_EQ(ReadFile(IdFile()), *id);
        EXPECT_EQ(ReadFile(outside), kPlantedId);
    }
}

TEST_F(InstallId, WithoutRandomBytesThereIsNone) {
    m_random.fail = true;
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(IdFile())));
}

}  // namespace
