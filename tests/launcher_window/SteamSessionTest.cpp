// The Steam session of the launcher window: the edition chosen by the application ID, the ticket
// as text, the failures InitSteam reports, CloseDialog's release of the session, and the library
// the launcher loads from its own folder, in either shape of its releases, or none.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/steam/steam_api.h"
#include "tests/launcher_window/WindowTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LauncherWindowPeer.h"

namespace lwtest {
namespace {

const CString kNaFailText =
    CString(L"End programs due to the web launcher connection fail.\nPlease contact ") +
    QM_NA_SUPPORT_ADDRESS + L" if error keep occurred.";
const CString kEuFailText =
    L"End programs due to the web launcher connection fail.\nPlease contact 유럽 1:1문의 메일 if "
    L"error keep occurred.";
const CString kThirdFailText =
    L"End programs due to the web launcher connection fail.\nPlease contact RU 1:1문의 메일 if "
    L"error keep occurred.";
const CString kNaGate = kNaSite + L"/member/steam/Gate?SteamSessionTicket=";
const CString kNaMember = kNaSite + L"/member/";
const CString kEuGate = kEuSite + L"/en/Member/steamsignup/";
const CString kEuLookup = CString(QM_EU_API_SCHEME) + L"://" + QM_EU_API_HOST + L":" +
                          QM_EU_API_PORT + L"/api/steam?ticket=";

CString Text(LPCWSTR field) {
    return field ? CString(field) : CString(L"<null>");
}

class SteamSessionTest : public LauncherWindowTest {
  protected:
    // Each case of a table starts with no log and no trace of its own.
    void ForgetRecords() {
        SteamAPI_Shutdown();
        std::filesystem::remove(m_traceFile);
        std::filesystem::remove("QMSteamLauncher.log");
    }
};

TEST_F(SteamSessionTest, ApplicationIdChoosesTheEditionsAddressesAndMessage) {
    struct Case {
        const char* name;
        unsigned appId;
        bool known;
        CString gate, member, lookup, failText;
    };
    const Case cases[] = {
        {"North-American", QM_APPID_NA, true, kNaGate, kNaMember, L"<null>", kNaFailText},
        {"EU", QM_APPID_EU, true, kEuGate, kEuGate, kEuLookup, kEuFailText},
        {"third", QM_APPID_THIRD, true, kNaGate, kNaMember, L"<null>", kThirdFailText},
        {"unknown", 12345, false, L"<null>", L"<null>", L"<null>", L"<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRecords();
        SetAppId(c.appId);
        size_t boxesBefore = m_ui.Boxes().size();
        CQMSteamLauncherDlg dlg;

        EXPECT_EQ(dlg.InitSteam(), c.known);

        EXPECT_EQ(Text(LauncherWindowPeer::GateUrl(dlg)), c.gate);
        EXPECT_EQ(Text(LauncherWindowPeer::MemberUrl(dlg)), c.member);
        EXPECT_EQ(Text(LauncherWindowPeer::LookupUrl(dlg)), c.lookup);
        EXPECT_EQ(Text(LauncherWindowPeer::GateFailText(dlg)), c.failText);
        auto boxes = m_ui.Boxes();
        auto trace = Trace();
        if (c.known) {
            EXPECT_NE(LauncherWindowPeer::AuthTicket(dlg), 0u);
            EXPECT_EQ(boxes.size(), boxesBefore);
            EXPECT_EQ(Log(), (std::vector<std::string>{"Steam Init start", "Steam Init success"}));
        } else {
            EXPECT_EQ(LauncherWindowPeer::AuthTicket(dlg), 0u);
            EXPECT_TRUE(LauncherWindowPeer::TicketHex(dlg).IsEmpty());
            EXPECT_EQ(Log(),
                      (std::vector<std::string>{"Steam Init start", "GetAppID fail : 12345"}));
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back().text, CString(kLaunchFromSteamText) + L" (-2)");
            EXPECT_EQ(boxes.back().type, MB_ICONERROR);
            // No ticket is asked for an edition the launcher does not know.
            EXPECT_EQ(CountLinesStartingWith(trace, "GetAuthSessionTicket"), 0);
        }
    }
}

TEST_F(SteamSessionTest, TicketBecomesTwoLowercaseHexDigitsPerByte) {
    std::string everyByte;  // the largest ticket there is room for, every byte value in it
    for (int i = 0; i < 1024; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", i % 256);
        everyByte += digits;
    }
    struct Case {
        std::string simulated;  // "" leaves the simulator's own 20-byte ticket
        std::string expected;
    };
    const Case cases[] = {
        {"0a", "0a"}, {"00ff10", "00ff10"}, {"ABCDEF0B", "abcdef0b"}, {everyByte, everyByte},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simulated.substr(0, 16));
        ForgetRecords();
        SetAppId(QM_APPID_NA);
        if (c.simulated.empty())
            UnsetSteamSetting("QM_STEAM_TICKET_HEX");
        else
            SetSteamSetting("QM_STEAM_TICKET_HEX", c.simulated);
        CQMSteamLauncherDlg dlg;

        ASSERT_TRUE(dlg.InitSteam());

        std::string hex = ToUtf8(LauncherWindowPeer::TicketHex(dlg));
        if (!c.expected.empty()) {
            EXPECT_EQ(hex, c.expected);
        } else {
            EXPECT_EQ(hex.size(), 40u);
            EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
        }
        EXPECT_TRUE(Contains(Trace(), "GetAuthSessionTicket handle=" +
                                          std::to_string(LauncherWindowPeer::AuthTicket(dlg)) +
                                          " len=" + std::to_string(hex.size() / 2)));
    }
}

// InitSteam's failures, and CloseDialog run twice after each: the held ticket (if any) is
// cancelled once, Steam is shut down every time, and the window ends every time.
TEST_F(SteamSessionTest, FailuresAreToldOnceAndCloseDialogReleasesWhatIsHeld) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> settings;
        const wchar_t* suffix;  // null: InitSteam succeeds
        std::vector<std::string> log;
        bool editionSet;
        bool ticketHeld;
    };
    const std::string na = std::to_string(QM_APPID_NA);
    const Case cases[] = {
        {"no application ID", {}, L" (-1)", {"Steam Init start"}, false, false},
        {"Steam refuses the session",
         {{"SteamAppId", na}, {"QM_STEAM_INIT_FAIL", "1"}},
         L" (-1)",
         {"Steam Init start"},
         false,
         false},
        {"ticket of no bytes",
         {{"SteamAppId", na}, {"QM_STEAM_TICKET_EMPTY", "1"}},
         L" (-3)",
         {"Steam Init start", "get steam ticket fail ticket Invalid"},
         true,
         true},
        {"ticket handle 0",
         {{"SteamAppId", na}, {"QM_STEAM_TICKET_HANDLE_ZERO", "1"}},
         L" (-3)",
         {"Steam Init start", "get steam ticket fail ticket Invalid"},
         true,
         false},
        {"ticket held",
         {{"SteamAppId", na}},
         nullptr,
         {"Steam Init start", "Steam Init success"},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRecords();
        qmtest::ClearSteamSimulatorSettings();
        SetSteamSetting("QM_STEAM_TRACE", m_traceFile.string());
        for (const auto& [name, value] : c.settings) SetSteamSetting(name, value);
        size_t boxesBefore = m_ui.Boxes().size();
        size_t opsBefore = m_ui.Operations().size();
        HAuthTicket held = 0;

        int result = RunWindow([&](HarnessWindow& w) {
            EXPECT_EQ(w.InitSteam(), c.suffix == nullptr);
            held = LauncherWindowPeer::AuthTicket(w);
            EXPECT_EQ(LauncherWindowPeer::GateUrl(w) != nullptr, c.editionSet);
            EXPECT_EQ(LauncherWindowPeer::GateFailText(w) != nullptr, c.editionSet);
            EXPECT_EQ(held != 0, c.ticketHeld);
            EXPECT_EQ(Log(), c.log);
            w.CloseDialog();
            EXPECT_EQ(LauncherWindowPeer::AuthTicket(w), 0u);
            w.CloseDialog();
        });

        EXPECT_EQ(result, IDCANCEL);
        auto boxes = m_ui.Boxes();
        if (c.suffix) {
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back().text, CString(kLaunchFromSteamText) + c.suffix);
            EXPECT_EQ(boxes.back().type, MB_ICONERROR);
        } else {
            EXPECT_EQ(boxes.size(), boxesBefore);
        }
        std::vector<std::string> closing = c.log;
        closing.insert(closing.end(), {"CloseDialog", "CloseDialog"});
        EXPECT_EQ(Log(), closing);

        auto trace = Trace();
        EXPECT_EQ(CountLinesStartingWith(trace, "CancelAuthTicket"), c.ticketHeld ? 1 : 0);
        if (c.ticketHeld) {
            EXPECT_TRUE(Contains(trace, "CancelAuthTicket " + std::to_string(held)));
        }
        EXPECT_EQ(CountLines(trace, "SteamAPI_Shutdown"), 2);
        std::vector<std::string> ops = m_ui.Operations();
        int ends = 0;
        for (size_t i = opsBefore; i < ops.size(); ++i)
            ends += ops[i].size() >= 5 && ops[i].compare(ops[i].size() - 5, 5, "end 2") == 0;
        EXPECT_EQ(ends, 2);
    }
}

// The launcher fills its table of Steam interfaces once per process, so a Steam that withholds an
// interface can only be met by a process that has not asked before: each case runs in a process
// of its own and reports what it saw on stderr.
TEST_F(SteamSessionTest, MissingSteamInterfaceFailsWithoutTicket) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* setting;
        const char* expected;
    };
    // Without the user interface the table stops filling before the utilities interface, so the
    // application ID cannot be had either.
    const Case cases[] = {
        {"QM_STEAM_NO_UTILS",
         "InitSteam=0 ticket=0 box=\\[ \\(-2\\)\\] log=\\[Steam Init start\\|"
         "GetAppID fail : 0\\]"},
        {"QM_STEAM_NO_USER",
         "InitSteam=0 ticket=0 box=\\[ \\(-2\\)\\] log=\\[Steam Init start\\|"
         "GetAppID fail : 0\\]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SetAppId(QM_APPID_NA);
        SetSteamSetting(c.setting, "1");
        EXPECT_EXIT(
            {
                CQMSteamLauncherDlg dlg;
                bool ok = dlg.InitSteam();
                auto boxes = m_ui.Boxes();
                CString suffix;
                if (!boxes.empty()) {
                    const CString& text = boxes.back().text;
                    size_t open = text.rfind(L" (");
                    suffix = open == CString::npos ? CString(text) : CString(text.substr(open));
                }
                std::string log;
                for (const auto& line : Log()) log += (log.empty() ? "" : "|") + line;
                std::fprintf(stderr, "InitSteam=%d ticket=%u box=[%s] log=[%s]\n", ok ? 1 : 0,
                             static_cast<unsigned>(LauncherWindowPeer::AuthTicket(dlg)),
                             ToUtf8(suffix).c_str(), log.c_str());
                std::error_code ignored;
                std::filesystem::remove_all(m_cwd.Path(), ignored);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.expected);
        UnsetSteamSetting(c.setting);
    }
}

// What a program that holds the launcher's session says after a run in a folder of its own.
struct ProbeRun {
    bool exitedWithZero = false;  // false too for a crash
    std::string result;           // "InitSteam=<0|1> ticket=<hex> ended=<DoModal's result>"
    std::vector<std::string> boxes;
};

// Copies the session probe into folder with `library` beside it under the name the launcher
// looks for (nothing when library is null) and runs it with the current directory and
// environment of the test.
ProbeRun RunProbeBeside(const std::filesystem::path& folder, const char* library) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path probe =
        folder / std::filesystem::path(QM_TEST_SESSION_PROBE).filename();
    std::filesystem::copy_file(QM_TEST_SESSION_PROBE, probe);
    if (library != nullptr) std::filesystem::copy_file(library, folder / kSteamApiLibraryFileName);
    ProbeRun run;
    qmtest::ChildProcess child(qmtest::SpawnOptions({probe.string()}).CaptureStdout());
    if (child.pid() <= 0) return run;
    std::istringstream lines(child.ReadAll());
    const int status = child.Wait();
#ifdef _WIN32
    run.exitedWithZero = status == 0;
#else
    run.exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("box ", 0) == 0)
            run.boxes.push_back(line);
        else if (line.rfind("InitSteam=", 0) == 0)
            run.result = line;
    }
    return run;
}

// The launcher is linked against no Steam library: it loads the library from its own folder
// when it needs it. The releases of the library come in two shapes, and a launcher may find no
// usable library at all; every case ends in the window's normal end, never in the process's.
TEST_F(SteamSessionTest, LibraryBesideTheLauncherInEitherShapeOrNone) {
    const std::string launcherVersions = "versions=SteamUtils008,SteamUser019,SteamFriends015";
    const std::string notALibrary = (m_cwd.Path() / "not-a-library.txt").string();
    std::ofstream(notALibrary) << "not a shared library\n";
    struct Case {
        const char* name;
        const char* library;  // copied beside the launcher; null: none
        std::vector<std::pair<const char*, std::string>> settings;
        // The trace's init line, when the library was usable ("" when it was not).
        std::string initLine;
        // The log line that says why the library is unusable; "" when it was usable. A text that
        // ends with ": " is only the line's start (the rest is the system's own wording).
        std::string libraryFault;
    };
    const std::string na = std::to_string(QM_APPID_NA);
    const std::string lib = ToUtf8(kSteamApiLibraryFileName);
    const Case cases[] = {
        {"older releases: SteamAPI_Init",
         QM_TEST_STEAM_LIBRARY_OLDER,
         {{"SteamAppId", na}},
         "SteamAPI_Init ok",
         ""},
        {"current releases: the newer init entry with the launcher's interface versions",
         QM_TEST_STEAM_LIBRARY_CURRENT,
         {{"SteamAppId", na}},
         "SteamInternal_SteamAPI_Init " + launcherVersions + " ok",
         ""},
        {"current releases, not started by Steam",
         QM_TEST_STEAM_LIBRARY_CURRENT,
         {},
         "SteamInternal_SteamAPI_Init " + launcherVersions + " fail: no SteamAppId",
         ""},
        {"current releases, a client without the user interface's version",
         QM_TEST_STEAM_LIBRARY_CURRENT,
         {{"SteamAppId", na}, {"QM_STEAM_NO_USER", "1"}},
         "SteamInternal_SteamAPI_Init " + launcherVersions + " fail: no interface SteamUser019",
         ""},
        {"no library", nullptr, {{"SteamAppId", na}}, "", lib + ": "},
        {"a file that is no library", notALibrary.c_str(), {{"SteamAppId", na}}, "", lib + ": "},
        {"a library with neither init entry",
         QM_TEST_STEAM_LIBRARY_WITHOUT_INIT,
         {{"SteamAppId", na}},
         "",
         lib + ": lacks SteamAPI_Init, SteamInternal_SteamAPI_Init"},
        {"a library without SteamInternal_CreateInterface",
         QM_TEST_STEAM_LIBRARY_WITHOUT_CREATE_INTERFACE,
         {{"SteamAppId", na}},
         "",
         lib + ": lacks SteamInternal_CreateInterface"},
    };
    int folderNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRecords();
        qmtest::ClearSteamSimulatorSettings();
        SetSteamSetting("QM_STEAM_TRACE", m_traceFile.string());
        for (const auto& [name, value] : c.settings) SetSteamSetting(name, value);
        const std::filesystem::path folder =
            m_cwd.Path() / ("install" + std::to_string(++folderNumber));
        const bool opens = c.initLine.size() > 3 && c.initLine.ends_with(" ok");

        ProbeRun run = RunProbeBeside(folder, c.library);

        ASSERT_TRUE(run.exitedWithZero) << "the process must not end for it";
        auto log = Log();
        auto trace = Trace();
        if (opens) {
            EXPECT_TRUE(run.result.starts_with("InitSteam=1 ticket=")) << run.result;
            EXPECT_EQ(run.result.size(), std::string("InitSteam=1 ticket= ended=2").size() + 40)
                << run.result;
            EXPECT_TRUE(run.boxes.empty());
            EXPECT_EQ(log, (std::vector<std::string>{"Steam Init start", "Steam Init success",
                                                     "CloseDialog"}));
            EXPECT_EQ(CountLines(trace, "CancelAuthTicket 1"), 1);
        } else {
            EXPECT_EQ(run.result, "InitSteam=0 ticket= ended=2");
            EXPECT_EQ(run.boxes, (std::vector<std::string>{
                                     "box type=" + std::to_string(MB_ICONERROR) +
                                     " This application needs to be launched from Steam.\\nPlease, "
                                     "try to launch again from Steam. (-1)"}));
            EXPECT_EQ(CountLinesStartingWith(trace, "CancelAuthTicket"), 0);
        }
        if (!c.initLine.empty()) {
            // The library was used: exactly one init, of the form the library has, and the
            // session is shut down at the end.
            EXPECT_EQ(CountLinesStartingWith(trace, "SteamAPI_Init") +
                          CountLinesStartingWith(trace, "SteamInternal_SteamAPI_Init"),
                      1);
            EXPECT_TRUE(Contains(trace, c.initLine));
            ASSERT_FALSE(trace.empty());
            EXPECT_EQ(trace.back(), "SteamAPI_Shutdown");
            if (!opens) {
                EXPECT_EQ(log, (std::vector<std::string>{"Steam Init start", "CloseDialog"}));
            }
        } else {
            // An unusable library is not called at all.
            EXPECT_TRUE(trace.empty()) << trace.front();
            ASSERT_EQ(log.size(), 3u);
            EXPECT_EQ(log[0], "Steam Init start");
            // The launcher names the file by its folder as the system gives it.
            const std::string expected =
                "Steam library load fail : " + std::filesystem::canonical(folder).string() +
                char(std::filesystem::path::preferred_separator) + c.libraryFault;
            if (c.libraryFault.ends_with(": ")) {
                EXPECT_TRUE(log[1].starts_with(expected) && log[1].size() > expected.size())
                    << log[1];
            } else {
                EXPECT_EQ(log[1], expected);
            }
            EXPECT_EQ(log[2], "CloseDialog");
        }
    }
}

}  // namespace
}  // namespace lwtest
