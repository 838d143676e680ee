// The crash guard: a fault anywhere releases the Steam session (the ticket only when the fault
// happens on the window's own thread) and ends the process at once, silently. Each case crashes a
// child process and reads the simulator's trace and the launcher log once the child is gone.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>

#include "platform/crash/UnhandledException.h"
#include "platform/ui/App.h"
#include "tests/launcher_window/WindowTestSupport.h"

namespace lwtest {
namespace {

constexpr int kSegvExit = 128 + SIGSEGV;

enum class Fault { Raise, WildWrite };

void Crash(Fault fault) {
    if (fault == Fault::Raise) {
        std::raise(SIGSEGV);
    } else {
        // A write into the first page, which is never mapped: the same fault as a null write,
        // without the undefined behaviour a sanitizer would report first.
        // The address goes through a volatile pointer so the optimiser cannot see it is bogus.
        volatile int* volatile target = reinterpret_cast<volatile int*>(std::uintptr_t{16});
        *target = 1;
    }
}

class CrashGuardTest : public LauncherWindowTest {
  protected:
    void SetUp() override {
        LauncherWindowTest::SetUp();
        // The child must share this process's current directory and trace file.
        GTEST_FLAG_SET(death_test_style, "fast");
        SetAppId(QM_APPID_NA);
    }

    // The handle the child's ticket got, from the trace.
    static std::string TicketHandle(const std::vector<std::string>& trace) {
        for (const auto& line : trace) {
            if (line.rfind("GetAuthSessionTicket handle=", 0) != 0) continue;
            std::string rest = line.substr(std::string("GetAuthSessionTicket handle=").size());
            return rest.substr(0, rest.find(' '));
        }
        return "";
    }
};

TEST_F(CrashGuardTest, FaultOnTheWindowsThreadCancelsTheTicketOnceThenShutsDown) {
    for (Fault fault : {Fault::Raise, Fault::WildWrite}) {
        SCOPED_TRACE(fault == Fault::Raise ? "raised signal" : "wild write");
        std::filesystem::remove(m_traceFile);
        std::filesystem::remove("QMSteamLauncher.log");

        EXPECT_EXIT(
            {
                CWinApp app;
                CQMSteamLauncherDlg dlg;
                app.m_pMainWnd = &dlg;
                if (!dlg.InitSteam()) std::_Exit(1);
                Crash(fault);
            },
            ::testing::ExitedWithCode(kSegvExit), "");

        auto trace = Trace();
        std::string handle = TicketHandle(trace);
        ASSERT_NE(handle, "") << "the child got no ticket";
        ASSERT_NE(handle, "0");
        EXPECT_EQ(CountLinesStartingWith(trace, "CancelAuthTicket"), 1);
        EXPECT_EQ(CountLines(trace, "CancelAuthTicket " + handle), 1);
        EXPECT_EQ(CountLines(trace, "SteamAPI_Shutdown"), 1);
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "SteamAPI_Shutdown") << "the cancel must come before the shutdown";
        // The guard writes nothing of its own.
        EXPECT_EQ(Log(), (std::vector<std::string>{"Steam Init start", "Steam Init success"}));
    }
}

TEST_F(CrashGuardTest, FaultOnAnotherThreadOnlyShutsDown) {
    EXPECT_EXIT(
        {
            CQMSteamLauncherDlg dlg;
            if (!dlg.InitSteam()) std::_Exit(1);
            std::thread([] { Crash(Fault::Raise); }).join();
        },
        ::testing::ExitedWithCode(kSegvExit), "");

    auto trace = Trace();
    EXPECT_NE(TicketHandle(trace), "");
    EXPECT_EQ(CountLinesStartingWith(trace, "CancelAuthTicket"), 0);
    EXPECT_EQ(CountLines(trace, "SteamAPI_Shutdown"), 1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Steam Init start", "Steam Init success"}));
}

TEST_F(CrashGuardTest, FaultBeforeAnyTicketOnlyShutsDown) {
    EXPECT_EXIT(
        {
            CQMSteamLauncherDlg dlg;
            Crash(Fault::Raise);
        },
        ::testing::ExitedWithCode(kSegvExit), "");

    EXPECT_EQ(Trace(), (std::vector<std::string>{"SteamAPI_Shutdown"}));
    EXPECT_TRUE(Log().empty());
}

// A Steam client stuck in the guard's shutdown (as one waiting on a lock the fault left held
// would be) cannot hold the process: it ends once the bound has passed, with the fault's exit.
TEST_F(CrashGuardTest, StuckSteamShutdownStillEndsTheProcessWithinTheBound) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            CWinApp app;
            CQMSteamLauncherDlg dlg;
            app.m_pMainWnd = &dlg;
            if (!dlg.InitSteam()) std::_Exit(1);
            SetSteamSetting("QM_STEAM_SHUTDOWN_HANG", "1");
            Crash(Fault::WildWrite);
        },
        ::testing::ExitedWithCode(kSegvExit), "");
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_GE(took, std::chrono::seconds(kCrashFilterBoundSeconds));
    EXPECT_LT(took, std::chrono::seconds(kCrashFilterBoundSeconds + 3));
    // The guard got as far as the shutdown, the ticket released before it.
    auto trace = Trace();
    EXPECT_EQ(CountLinesStartingWith(trace, "CancelAuthTicket"), 1);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "SteamAPI_Shutdown");
}

}  // namespace
}  // namespace lwtest
