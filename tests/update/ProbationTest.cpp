// The new launcher's probation: the sign it is started with, its proof and the record of a bad
// release (files in the install folder that only their own bytes make count), and the watch's
// verdict on every way a watched start can go.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/util/ModulePathEnv.h"
#include "update/Probation.h"

namespace {

namespace fs = std::filesystem;

const std::string kNonce = "0123456789abcdef0123456789abcdef";
const std::string kSha(64, 'a');

TEST(Probation, TheSignIsOneWholeArgumentOfItsOwn) {
    struct Case {
        const char* commandLine;
        bool probation;
    };
    const Case cases[] = {
        {"QMSteamLauncher.exe -probation:0123456789abcdef0123456789abcdef", true},
        {"-probation:0123456789abcdef0123456789abcdef QMSteamLauncher.exe", true},
        {"QMSteamLauncher.exe", false},
        {"-probation:0123456789ABCDEF0123456789ABCDEF", false},
        {"-probation:0123456789abcdef0123456789abcde", false},
        {"-probation:0123456789abcdef0123456789abcdef0", false},
        {"x-probation:0123456789abcdef0123456789abcdef", false},
        {"\"a -probation:0123456789abcdef0123456789abcdef\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        std::optional<std::string> nonce = ProbationNonceOf(FromUtf8(c.commandLine));
        EXPECT_EQ(nonce.has_value(), c.probation);
        if (c.probation && nonce) {
            EXPECT_EQ(*nonce, kNonce);
        }
    }
    std::optional<std::string> drawn = MakeProbationNonce();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(ProbationNonceOf(ProbationArgument(*drawn)), drawn);
    EXPECT_NE(MakeProbationNonce(), drawn);
}

class ProbationFiles : public ::testing::Test {
  protected:
    ProbationFiles()
        : m_env(NativeToPath((m_install.Path() / "QMSteamLauncher.exe").string())),
          m_scoped(&m_env) {}

    fs::path File(const char* name) const { return m_install.Path() / name; }

    qmtest::TempDir m_install;
    ModulePathEnv m_env;
    ScopedEnv m_scoped;
};

TEST_F(ProbationFiles, AProofHoldsOnlyItsOwnNonce) {
    EXPECT_FALSE(HasStartProof(kNonce));
    ASSERT_TRUE(WriteStartProof(kNonce));
    EXPECT_TRUE(HasStartProof(kNonce));
    EXPECT_FALSE(HasStartProof(std::string(32, 'f')));
    // A proof left by an earlier hand-over, or bytes of anyone's choice, prove nothing.
    qmtest::WriteFile(File("QMSteamLauncher.proof"), kNonce + "\nmore");
    EXPECT_FALSE(HasStartProof(kNonce));
    RemoveStartProof();
    EXPECT_FALSE(fs::exists(File("QMSteamLauncher.proof")));
}

TEST_F(ProbationFiles, TheBadRecordNamesTheLastBadReleaseOnly) {
    EXPECT_FALSE(IsRecordedBadRelease(kSha));
    ASSERT_TRUE(RecordBadRelease(kSha));
    EXPECT_TRUE(IsRecordedBadRelease(kSha));
    const std::string other(64, 'b');
    EXPECT_FALSE(IsRecordedBadRelease(other));
    ASSERT_TRUE(RecordBadRelease(other));
    EXPECT_TRUE(IsRecordedBadRelease(other));
    EXPECT_FALSE(IsRecordedBadRelease(kSha));
    EXPECT_FALSE(RecordBadRelease("not a digest"));
    EXPECT_TRUE(IsRecordedBadRelease(other));
}

#ifndef _WIN32
TEST_F(ProbationFiles, ALinkPlantedAtEitherNameIsReadAsNothingAndNeverWrittenThrough) {
    const fs::path outside = m_install.Path() / "outside";
    for (const char* name : {"QMSteamLauncher.proof", "QMSteamLauncher.bad"}) {
        SCOPED_TRACE(name);
        const std::string bytes = std::string(name) == "QMSteamLauncher.bad" ? kSha : kNonce;
        qmtest::WriteFile(outside, bytes + "\n");
        fs::create_symlink(outside, File(name));
        EXPECT_FALSE(std::string(name) == "QMSteamLauncher.bad" ? IsRecordedBadRelease(kSha)
                                                                : HasStartProof(kNonce));
        ASSERT_TRUE(std::string(name) == "QMSteamLauncher.bad" ? RecordBadRelease(kSha)
                                                               : WriteStartProof(kNonce));
        EXPECT_FALSE(fs::is_symlink(File(name)));
        EXPECT_EQ(qmtest::ReadFile(outside), bytes + "\n");
        fs::remove(File(name));
    }
}
#endif

// A child that runs for `endAfter` polls and then ends as `end` says (never, when endAfter < 0),
// writing its proof at poll `proveAt` (never, when < 0); the clock moves 50 ms a sleep.
class ScriptedChildEnv : public ModulePathEnv {
  public:
    ScriptedChildEnv(CString module, int proveAt, int endAfter, ChildEnd end, std::string nonce)
        : ModulePathEnv(std::move(module)),
          m_proveAt(proveAt),
          m_endAfter(endAfter),
          m_end(end),
          m_nonce(std::move(nonce)) {}

    int StartChild(const std::vector<std::string>&, const std::string&,
                   WatchedChild* child) override {
        child->pid = 4242;
        return 0;
    }
    bool PollChild(WatchedChild*, ChildEnd* end) override {
        if (m_polls == m_proveAt) WriteStartProof(m_nonce);
        *end = m_ended || (m_endAfter >= 0 && m_polls >= m_endAfter) ? m_end : ChildEnd();
        ++m_polls;
        return true;
    }
    bool EndChild(WatchedChild*) override {
        m_ended = true;
        m_end = {ChildEnd::Kind::kEndedFromOutside, 9};
        ++m_endCalls;
        return true;
    }
    void CloseChild(WatchedChild* child) override { *child = WatchedChild(); }
    DWORD GetTickCount() override { return m_now; }
    void Sleep(DWORD ms) override { m_now += ms; }

    int m_endCalls = 0;

  private:
    int m_proveAt, m_endAfter;
    ChildEnd m_end;
    std::string m_nonce;
    int m_polls = 0;
    bool m_ended = false;
    DWORD m_now = 0xFFFFF000;  // the watch spans the clock's wrap
};

TEST(WatchProbation, EveryWayAStartCanGo) {
    using Kind = ProbationOutcome::Kind;
    using End = ChildEnd::Kind;
    struct Case {
        const char* name;
        int proveAt, endAfter;
        ChildEnd end;
        bool stop;
        Kind kind;
        const char* why;
        bool ended;  // whether the watch ended the child
    };
    const Case cases[] = {
        {"proves while it runs", 3, -1, {}, false, Kind::kProved, "", false},
        {"proves, then ends at once",
         2,
         3,
         {End::kEndedFromOutside, 0},
         false,
         Kind::kProved,
         "",
         false},
        {"ends with a failure code",
         -1,
         2,
         {End::kExited, 3},
         false,
         Kind::kFailed,
         "it ended with code 3",
         false},
        {"crashes (Linux)",
         -1,
         0,
         {End::kCrashed, 11},
         false,
         Kind::kFailed,
         "it crashed: signal 11",
         false},
        {"crashes (Windows)",
         -1,
         1,
         {End::kCrashed, 0xC0000005},
         false,
         Kind::kFailed,
         "it crashed: exception 0xc0000005",
         false},
        {"is ended from outside",
         -1,
         4,
         {End::kEndedFromOutside, 15},
         false,
         Kind::kEndedFromOutside,
         "signal 15",
         false},
        {"ends with success before its proof",
         -1,
         4,
         {End::kEndedFromOutside, 0},
         false,
         Kind::kEndedFromOutside,
         "exit code 0",
         false},
        {"hangs", -1, -1, {}, false, Kind::kFailed, "no proof of its start within 3000 ms", true},
        {"the watch is asked to stop", -1, -1, {}, true, Kind::kStopped, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempDir install;
        ScriptedChildEnv env(NativeToPath((install.Path() / "QMSteamLauncher.exe").string()),
                             c.proveAt, c.endAfter, c.end, kNonce);
        ScopedEnv scoped(&env);
        WatchedProcess child;
        ASSERT_EQ(child.Start(L"QMSteamLauncher.new", {}), 0);
        ProbationOutcome outcome = WatchProbation(child, kNonce, 3000, [&c] { return c.stop; });
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.why, c.why);
        EXPECT_EQ(env.m_endCalls > 0, c.ended);
    }
}

TEST(WatchProbation, AProofOfAnotherHandOverIsNoProof) {
    qmtest::TempDir install;
    ScriptedChildEnv env(NativeToPath((install.Path() / "QMSteamLauncher.exe").string()), 1, -1, {},
                         std::string(32, 'e'));
    ScopedEnv scoped(&env);
    WatchedProcess child;
    ASSERT_EQ(child.Start(L"QMSteamLauncher.new", {}), 0);
    ProbationOutcome outcome = WatchProbation(child, kNonce, 1000, nullptr);
    EXPECT_EQ(outcome.kind, ProbationOutcome::Kind::kFailed);
    EXPECT_EQ(env.m_endCalls, 1);
}

}  // namespace
