// A watched child, started under a name that is not a program's (the self-update's side name),
// tells how it ended: its own exit code, a crash, an end from outside; and it is ended by its
// own handle.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/process/WatchedProcess.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Polls until the child has ended (a minute at most).
ChildEnd EndOf(WatchedProcess& child) {
    ChildEnd end;
    for (int i = 0; i < 6000; ++i) {
        if (!child.Poll(&end)) {
            ADD_FAILURE() << "the child's state could not be had";
            return end;
        }
        if (end.kind != ChildEnd::Kind::kRunning) return end;
        Env::Current()->Sleep(10);
    }
    ADD_FAILURE() << "the child did not end";
    return end;
}

class WatchedProcessTest : public ::testing::Test {
  protected:
    WatchedProcessTest()
        : m_program(qmtest::CopyProgram(QM_PROBE_PATH, m_dir.Path() / "QMSteamLauncher.new")) {}

    int Start(WatchedProcess& child, const std::vector<CString>& arguments) {
        return child.Start(NativeToPath(m_program.string()), arguments);
    }

    qmtest::TempDir m_dir;
    fs::path m_program;
};

TEST_F(WatchedProcessTest, TellsHowTheChildEnded) {
    using Kind = ChildEnd::Kind;
    struct Case {
        const char* name;
        std::vector<CString> arguments;
        Kind kind;
        DWORD code;  // 0: any
    };
    const Case cases[] = {
        {"a failure code", {L"exit", L"3"}, Kind::kExited, 3},
        {"success before its work", {L"exit", L"0"}, Kind::kEndedFromOutside, 0},
        {"a crash", {L"crash"}, Kind::kCrashed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedProcess child;
        ASSERT_EQ(Start(child, c.arguments), 0);
        EXPECT_NE(child.Pid(), 0u);
        ChildEnd end = EndOf(child);
        EXPECT_EQ(end.kind, c.kind);
        if (c.code) {
            EXPECT_EQ(end.code, c.code);
        }
        // Asked again, the answer stays: the end was collected once.
        ChildEnd again;
        ASSERT_TRUE(child.Poll(&again));
        EXPECT_EQ(again.kind, end.kind);
        EXPECT_EQ(again.code, end.code);
    }
}

TEST_F(WatchedProcessTest, EndsARunningChildByItsOwnHandle) {
    WatchedProcess child;
    ASSERT_EQ(Start(child, {L"sleep"}), 0);
    ChildEnd end;
    ASSERT_TRUE(child.Poll(&end));
    EXPECT_EQ(end.kind, ChildEnd::Kind::kRunning);
    EXPECT_TRUE(child.End());
    ASSERT_TRUE(child.Poll(&end));
    EXPECT_NE(end.kind, ChildEnd::Kind::kRunning);
    // Ending it again reaches nothing.
    EXPECT_TRUE(child.End());
}

TEST_F(WatchedProcessTest, AFileThatIsNoProgramFailsTheStart) {
    qmtest::WriteFile(m_program, "not a program\n");
    WatchedProcess child;
    EXPECT_NE(Start(child, {}), 0);
    ChildEnd end;
    EXPECT_FALSE(child.Poll(&end));
}

#ifndef _WIN32
TEST_F(WatchedProcessTest, ASignalFromOutsideIsNoCrash) {
    for (int sig : {SIGTERM, SIGKILL, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        WatchedProcess child;
        ASSERT_EQ(Start(child, {L"sleep"}), 0);
        ASSERT_EQ(kill(static_cast<pid_t>(child.Pid()), sig), 0);
        ChildEnd end = EndOf(child);
        EXPECT_EQ(end.kind, ChildEnd::Kind::kEndedFromOutside);
        EXPECT_EQ(end.code, static_cast<DWORD>(sig));
    }
}
#endif

}  // namespace
