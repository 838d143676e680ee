// The simulated Steam client, called the way the launcher calls it: through the exported functions
// and the interfaces the client hands out by version text.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/steam/steam_api.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/SteamSettings.h"
#include "tests/support/TempDir.h"

namespace {

using Env = std::vector<std::pair<const char*, const char*>>;

// Gives each test cleared simulator settings, a valid app ID and a trace file in a folder of its
// own. The session belongs to the library and not to the fixture object, so it has to be closed
// between tests, or one test's session would leak into the next.
class SteamApiTest : public ::testing::Test {
  protected:
    // Clearing comes first, so that it cannot wipe the two values set after it.
    void SetUp() override {
        ClearSettings();
        qmtest::SetEnvVar("QM_STEAM_TRACE", m_tracePath.string());
        qmtest::SetEnvVar("SteamAppId", "480001");
    }

    // Runs after a failed ASSERT too, which may have left the session open. Shutdown comes before
    // the clearing, so it still sees the settings of the test.
    void TearDown() override {
        SteamAPI_Shutdown();
        ClearSettings();
    }

    static void ClearSettings() { qmtest::ClearSteamSimulatorSettings(); }

    // A null value removes the variable instead of setting it to an empty text, since the tests
    // treat the two as separate cases. Variables that the list does not name keep their values, so
    // a caller has to undo them itself.
    static void Apply(const Env& env) {
        for (const auto& [name, value] : env) {
            if (value != nullptr) {
                qmtest::SetEnvVar(name, value);
            } else {
                qmtest::UnsetEnvVar(name);
            }
        }
    }

    // The client of an open session, as the launcher's interface table gets it.
    static ISteamClient* OpenClient() {
        // A refused session ends here, so a null result means either that Init failed or that the
        // client was not given. The session stays open for the caller or TearDown to close.
        if (!SteamAPI_Init()) return nullptr;
        return static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    }

    // The handles are asked for only after OpenClient has opened the session, because they are
    // zero before that.
    static ISteamUser* OpenUser() {
        ISteamClient* client = OpenClient();
        if (client == nullptr) return nullptr;
        return client->GetISteamUser(SteamAPI_GetHSteamUser(), SteamAPI_GetHSteamPipe(),
                                     kSteamUserVersion);
    }

    std::vector<std::string> TraceLines() const { return qmtest::ReadLines(m_tracePath); }

    // Starts the trace afresh, so a test can look at the lines of the calls it is about.
    void ClearTrace() const { std::filesystem::remove(m_tracePath); }

    // Must stay declared before m_tracePath: members are initialised in the order of declaration,
    // and the path is built from this folder.
    qmtest::TempDir m_folder{"steam-api-"};
    const std::filesystem::path m_tracePath = m_folder.Path() / "trace.txt";
};

// Besides the result of Init, each case checks that the handles and the client agree with it, so a
// refused Init cannot leave half a session behind.
TEST_F(SteamApiTest, InitNeedsANonZeroDecimalAppIdFromSteam) {
    struct Case {
        const char* appId;
        const char* forceFail;
        bool opens;
    };
    // 4294967295 is the largest 32-bit value and passes, while one more is refused instead of
    // wrapping to 0. A leading space, a sign or a trailing letter spoils the whole text; "48x" is
    // not read as 48. The forced failure reacts to "1" but not to "0".
    const Case cases[] = {
        {"480001", nullptr, true}, {"4294967295", nullptr, true},  {"480001", "1", false},
        {"480001", "0", true},     {nullptr, nullptr, false},      {"", nullptr, false},
        {"0", nullptr, false},     {"4294967296", nullptr, false}, {"-1", nullptr, false},
        {"48x", nullptr, false},   {" 480001", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SteamAppId=") + (c.appId ? c.appId : "(unset)") +
                     " QM_STEAM_INIT_FAIL=" + (c.forceFail ? c.forceFail : "(unset)"));
        // Sets or removes both variables in every round, so nothing from the previous case
        // remains.
        Apply({{"SteamAppId", c.appId}, {"QM_STEAM_INIT_FAIL", c.forceFail}});
        EXPECT_EQ(SteamAPI_Init(), c.opens);
        EXPECT_EQ(SteamAPI_GetHSteamPipe() != 0, c.opens);
        EXPECT_EQ(SteamAPI_GetHSteamUser() != 0, c.opens);
        EXPECT_EQ(SteamInternal_CreateInterface(kSteamClientVersion) != nullptr, c.opens);
        // Closes the session before the next case, which could otherwise find the handles of this
        // one and seem to have opened.
        SteamAPI_Shutdown();
    }
}

TEST_F(SteamApiTest, HandlesAndClientExistOnlyWhileTheSessionIsOpen) {
    // SetUp has set a valid app ID by now, so these zeros show that the setting alone opens
    // nothing.
    EXPECT_EQ(SteamAPI_GetHSteamPipe(), 0);
    EXPECT_EQ(SteamAPI_GetHSteamUser(), 0);
    EXPECT_EQ(SteamInternal_CreateInterface(kSteamClientVersion), nullptr);

    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_NE(SteamAPI_GetHSteamPipe(), 0);
    EXPECT_NE(SteamAPI_GetHSteamUser(), 0);
    EXPECT_NE(SteamInternal_CreateInterface(kSteamClientVersion), nullptr);

    SteamAPI_Shutdown();
    EXPECT_EQ(SteamAPI_GetHSteamPipe(), 0);
    EXPECT_EQ(SteamAPI_GetHSteamUser(), 0);
    EXPECT_EQ(SteamInternal_CreateInterface(kSteamClientVersion), nullptr);

    // A session can be opened again after a shutdown.
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_NE(SteamAPI_GetHSteamPipe(), 0);
}

TEST_F(SteamApiTest, InterfacesAreGivenOnlyForTheirVersionTextAndSessionHandles) {
    EXPECT_EQ(SteamAPI_Init(), true);
    // The version text has to match exactly: an older number, an empty text and null are each
    // refused, even though the session is open.
    EXPECT_EQ(SteamInternal_CreateInterface("SteamClient016"), nullptr);
    EXPECT_EQ(SteamInternal_CreateInterface(""), nullptr);
    EXPECT_EQ(SteamInternal_CreateInterface(nullptr), nullptr);
    auto* client = static_cast<ISteamClient*>(SteamInternal_CreateInterface("SteamClient017"));
    ASSERT_NE(client, nullptr);

    const HSteamUser user = SteamAPI_GetHSteamUser();
    const HSteamPipe pipe = SteamAPI_GetHSteamPipe();
    EXPECT_NE(client->GetISteamUser(user, pipe, "SteamUser019"), nullptr);
    EXPECT_NE(client->GetISteamFriends(user, pipe, "SteamFriends015"), nullptr);
    ISteamUtils* utils = client->GetISteamUtils(pipe, "SteamUtils008");
    ASSERT_NE(utils, nullptr);
    EXPECT_EQ(utils->GetAppID(), 480001u);

    // Another interface's version text, an older one, none, or handles swapped or missing.
    EXPECT_EQ(client->GetISteamUser(user, pipe, "SteamUtils008"), nullptr);
    EXPECT_EQ(client->GetISteamUser(user, pipe, "SteamUser018"), nullptr);
    EXPECT_EQ(client->GetISteamUser(user, pipe, nullptr), nullptr);
    EXPECT_EQ(client->GetISteamFriends(user, pipe, "SteamFriends014"), nullptr);
    EXPECT_EQ(client->GetISteamUtils(pipe, "SteamUtils007"), nullptr);
    // The trace test below shows 5 for the user and 3 for the pipe. As the two differ, a swapped
    // pair is wrong in both places and must be refused.
    EXPECT_EQ(client->GetISteamUser(pipe, user, "SteamUser019"), nullptr);
    EXPECT_EQ(client->GetISteamUser(user, 0, "SteamUser019"), nullptr);
    EXPECT_EQ(client->GetISteamUtils(0, "SteamUtils008"), nullptr);

    // Once the session is closed the client gives nothing, though the pointer stays usable.
    SteamAPI_Shutdown();
    // Uses the handles saved before the shutdown, which were good until then, so the refusal comes
    // from the closed session.
    EXPECT_EQ(client->GetISteamUser(user, pipe, "SteamUser019"), nullptr);
    EXPECT_EQ(client->GetISteamUtils(pipe, "SteamUtils008"), nullptr);
}

TEST_F(SteamApiTest, SwitchesWithholdOneInterfaceEach) {
    struct Case {
        const char* offSwitch;
        bool user, friends, utils;
    };
    const Case cases[] = {
        {"QM_STEAM_NO_USER", false, true, true},
        {"QM_STEAM_NO_FRIENDS", true, false, true},
        {"QM_STEAM_NO_UTILS", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offSwitch);
        qmtest::SetEnvVar(c.offSwitch, "1");
        ISteamClient* client = OpenClient();
        ASSERT_NE(client, nullptr);
        const HSteamUser user = SteamAPI_GetHSteamUser();
        const HSteamPipe pipe = SteamAPI_GetHSteamPipe();
        EXPECT_EQ(client->GetISteamUser(user, pipe, kSteamUserVersion) != nullptr, c.user);
        EXPECT_EQ(client->GetISteamFriends(user, pipe, kSteamFriendsVersion) != nullptr, c.friends);
        EXPECT_EQ(client->GetISteamUtils(pipe, kSteamUtilsVersion) != nullptr, c.utils);

        // Only "1" switches an interface off.
        qmtest::SetEnvVar(c.offSwitch, "yes");
        // The same client, in the same session, now gives what it withheld a moment ago. The
        // switches are therefore read at each request and not once in Init.
        EXPECT_NE(client->GetISteamUser(user, pipe, kSteamUserVersion), nullptr);
        EXPECT_NE(client->GetISteamUtils(pipe, kSteamUtilsVersion), nullptr);
        qmtest::UnsetEnvVar(c.offSwitch);
        SteamAPI_Shutdown();
    }
}

// The handle and the bytes are checked apart because they can disagree: an empty ticket still has
// a valid handle, and the zero-handle case still delivers its two bytes.
TEST_F(SteamApiTest, TicketComesFromTheSettingsAndStaysInsideTheBuffer) {
    struct Case {
        const char* name;
        Env env;
        int capacity;
        bool handle;
        // An absent value accepts the default ticket, whatever its bytes. A vector that is present
        // but has no elements demands a length of exactly 0.
        std::optional<std::vector<unsigned char>> bytes;  // empty: any bytes, at least 16
    };
    // Four bytes into a capacity of 4 is the limit that still fits. Five bytes into 4 are not cut
    // short: the handle is invalid, the length is 0 and nothing is written. Malformed hex, such as
    // an odd digit count, fails in the same way.
    const Case cases[] = {
        {"default", {}, 1024, true, std::nullopt},
        {"hex",
         {{"QM_STEAM_TICKET_HEX", "00ff0a7f"}},
         1024,
         true,
         std::vector<unsigned char>{0x00, 0xff, 0x0a, 0x7f}},
        {"upper-case hex",
         {{"QM_STEAM_TICKET_HEX", "ABcd"}},
         1024,
         true,
         std::vector<unsigned char>{0xab, 0xcd}},
        {"exactly fills the buffer",
         {{"QM_STEAM_TICKET_HEX", "01020304"}},
         4,
         true,
         std::vector<unsigned char>{1, 2, 3, 4}},
        {"empty", {{"QM_STEAM_TICKET_EMPTY", "1"}}, 1024, true, std::vector<unsigned char>{}},
        {"empty wins over hex",
         {{"QM_STEAM_TICKET_EMPTY", "1"}, {"QM_STEAM_TICKET_HEX", "0102"}},
         1024,
         true,
         std::vector<unsigned char>{}},
        {"handle zero",
         {{"QM_STEAM_TICKET_HANDLE_ZERO", "1"}, {"QM_STEAM_TICKET_HEX", "0102"}},
         1024,
         false,
         std::vector<unsigned char>{1, 2}},
        {"longer than the buffer",
         {{"QM_STEAM_TICKET_HEX", "0102030405"}},
         4,
         false,
         std::vector<unsigned char>{}},
        {"default longer than the buffer", {}, 8, false, std::vector<unsigned char>{}},
        {"odd number of digits",
         {{"QM_STEAM_TICKET_HEX", "abc"}},
         1024,
         false,
         std::vector<unsigned char>{}},
        {"not hexadecimal",
         {{"QM_STEAM_TICKET_HEX", "0g"}},
         1024,
         false,
         std::vector<unsigned char>{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.env);
        ISteamUser* user = OpenUser();
        ASSERT_NE(user, nullptr);

        // Bytes past the capacity are a fence the call must not touch.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.capacity) + 64, 0xEE);
        // A starting value that no case expects, so a refused call has to store the 0 itself.
        uint32 length = 0xDEAD;
        const HAuthTicket handle = user->GetAuthSessionTicket(buffer.data(), c.capacity, &length);

        EXPECT_EQ(handle != k_HAuthTicketInvalid, c.handle);
        // These are ASSERTs because length bounds the iterators below. If it were still 0xDEAD,
        // which is 57005, they would run far past the buffer, whose largest size is 1024 + 64 =
        // 1088 bytes.
        if (c.bytes) {
            ASSERT_EQ(length, c.bytes->size());
        } else {
            ASSERT_GE(length, 16u);
            ASSERT_LE(length, static_cast<uint32>(c.capacity));
        }
        const std::vector<unsigned char> ticket(buffer.begin(), buffer.begin() + length);
        if (c.bytes) {
            EXPECT_EQ(ticket, *c.bytes);
        }
        // The check starts at length and not at the capacity, so unused room must stay untouched
        // as well. In the "hex" case 4 bytes are written and the other 1084 must still be 0xEE.
        EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(),
                                [](unsigned char b) { return b == 0xEE; }));
        SteamAPI_Shutdown();
        // Apply leaves unnamed variables alone, so without this the hex text of one case would
        // reach the next.
        for (const auto& [name, value] : c.env) qmtest::UnsetEnvVar(name);
    }
}

TEST_F(SteamApiTest, EveryTicketGetsItsOwnHandleAndTheSameBytes) {
    ISteamUser* user = OpenUser();
    ASSERT_NE(user, nullptr);
    unsigned char first[1024] = {};
    unsigned char second[1024] = {};
    uint32 firstLength = 0, secondLength = 0;
    const HAuthTicket a = user->GetAuthSessionTicket(first, sizeof(first), &firstLength);
    const HAuthTicket b = user->GetAuthSessionTicket(second, sizeof(second), &secondLength);
    // Overwrites the second ticket, so the comparison below is between the first and the third.
    const HAuthTicket c = user->GetAuthSessionTicket(second, sizeof(second), &secondLength);
    EXPECT_NE(a, k_HAuthTicketInvalid);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // The lengths must agree before the bytes are compared, since std::equal reads firstLength
    // bytes from both buffers.
    ASSERT_EQ(firstLength, secondLength);
    EXPECT_TRUE(std::equal(first, first + firstLength, second));
}

TEST_F(SteamApiTest, SteamIdComesFromTheSettings) {
    struct Case {
        const char* value;
        uint64 id;
    };
    // Covers the default for an unset variable and the limit of 64 bits: 18446744073709551615 is
    // accepted, and one more gives 0. Trailing text also gives 0, not the digits before it.
    const Case cases[] = {
        {nullptr, 76561197960287930ull},
        {"76561198000000001", 76561198000000001ull},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"7656119x", 0},
    };
    ISteamUser* user = OpenUser();
    ASSERT_NE(user, nullptr);
    // One user pointer serves all cases without a new session, so the ID must be read from the
    // setting at each call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        Apply({{"QM_STEAM_ID", c.value}});
        EXPECT_EQ(user->GetSteamID().ConvertToUint64(), c.id);
    }
}

TEST_F(SteamApiTest, TraceHasOneLinePerCall) {
    // Forty digits make 20 bytes, which is the len=20 expected in the trace.
    qmtest::SetEnvVar("QM_STEAM_TICKET_HEX", "000102030405060708090a0b0c0d0e0f10111213");
    ASSERT_TRUE(SteamAPI_Init());
    // The handles are fetched in separate statements to fix the order of their trace lines.
    // OpenUser asks for them inside an argument list, where C++ leaves the order of evaluation
    // open.
    const HSteamUser hUser = SteamAPI_GetHSteamUser();
    const HSteamPipe hPipe = SteamAPI_GetHSteamPipe();
    auto* client = static_cast<ISteamClient*>(SteamInternal_CreateInterface(kSteamClientVersion));
    ASSERT_NE(client, nullptr);
    ISteamUser* user = client->GetISteamUser(hUser, hPipe, kSteamUserVersion);
    ISteamUtils* utils = client->GetISteamUtils(hPipe, kSteamUtilsVersion);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(utils, nullptr);
    utils->GetAppID();
    unsigned char buffer[1024];
    uint32 length = 0;
    const HAuthTicket ticket = user->GetAuthSessionTicket(buffer, sizeof(buffer), &length);
    user->CancelAuthTicket(ticket);
    // A caller-supplied text cannot break a line.
    EXPECT_EQ(SteamInternal_CreateInterface("Steam\nClient017"), nullptr);
    SteamAPI_Shutdown();

    // Compares the whole trace, so a missing, extra or misplaced line fails. The line break in the
    // version text appears as a question mark, which keeps that call on one line.
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{
                  "SteamAPI_Init ok",
                  "SteamAPI_GetHSteamUser 5",
                  "SteamAPI_GetHSteamPipe 3",
                  "SteamInternal_CreateInterface SteamClient017 ok",
                  "GetISteamUser SteamUser019 ok",
                  "GetISteamUtils SteamUtils008 ok",
                  "GetAppID 480001",
                  "GetAuthSessionTicket handle=1 len=20",
                  "CancelAuthTicket 1",
                  "SteamInternal_CreateInterface Steam?Client017 null: unknown version",
                  "SteamAPI_Shutdown",
              }));

    // Failures say why, so a test reading the trace can tell its set-up from the launcher's fault.
    ClearTrace();
    // The app ID is taken away for the first failure and put back for the second, so each line can
    // name only its own cause.
    qmtest::UnsetEnvVar("SteamAppId");
    EXPECT_FALSE(SteamAPI_Init());
    qmtest::SetEnvVar("SteamAppId", "480001");
    qmtest::SetEnvVar("QM_STEAM_INIT_FAIL", "1");
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                                "SteamAPI_Init fail: no SteamAppId",
                                "SteamAPI_Init fail: QM_STEAM_INIT_FAIL",
                            }));
}

TEST_F(SteamApiTest, ShutdownIsHarmlessWithoutInitAndWhenRepeated) {
    SteamAPI_Shutdown();
    SteamAPI_Shutdown();
    EXPECT_EQ(SteamAPI_GetHSteamPipe(), 0);

    ISteamUser* user = OpenUser();
    ASSERT_NE(user, nullptr);
    unsigned char buffer[64];
    uint32 length = 0;
    const HAuthTicket ticket = user->GetAuthSessionTicket(buffer, sizeof(buffer), &length);
    SteamAPI_Shutdown();
    SteamAPI_Shutdown();
    // The crash guard may cancel through a pointer it got before the session closed.
    user->CancelAuthTicket(ticket);
    // A stale pointer must be refused in full: no handle, and the length set back to 0 from
    // whatever the first ticket left there.
    EXPECT_EQ(user->GetAuthSessionTicket(buffer, sizeof(buffer), &length), k_HAuthTicketInvalid);
    EXPECT_EQ(length, 0u);

    const auto lines = TraceLines();
    // Two calls before the session and two after it make four, so a shutdown that has nothing to
    // close is traced too. The one in TearDown comes after the lines were read.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SteamAPI_Shutdown"), 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CancelAuthTicket 1"), 1);
}

// Another process calling SteamAPI_Shutdown `count` times into the trace this one writes: on Linux
// a forked copy of this threaded process (only the library's calls are safe in it), on Windows,
// which has no fork, the probe started afresh with the trace's setting inherited.
class OtherProcess {
  public:
#ifdef _WIN32
    explicit OtherProcess(int count)
        : m_child(qmtest::SpawnOptions({qmtest::SiblingProgram("steam_api_probe.exe"),
                                        "--shutdowns", std::to_string(count)})) {}
    bool Started() const {
        return m_child.pid() != -1;
    }
    int ExitCode() {
        return m_child.Wait();
    }

  private:
    qmtest::ChildProcess m_child;
#else
    // fork returns 0 in the child, which makes its calls and ends inside this constructor, never
    // returning to the test. The parent, or a failed fork with -1, leaves at once. _exit skips the
    // exit handlers and the flushing of stdio buffers copied from the parent, which could
    // otherwise print test output twice.
    explicit OtherProcess(int count) : m_pid(fork()) {
        if (m_pid != 0) return;
        for (int i = 0; i < count; ++i) SteamAPI_Shutdown();
        _exit(0);
    }
    bool Started() const {
        return m_pid != -1;
    }
    // Blocks until the child ends and collects it, so it works once: a second waitpid would find
    // no such child and give -1. A child killed by a signal also gives -1, which cannot be
    // mistaken for an exit code.
    int ExitCode() {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    pid_t m_pid;
#endif
};

// Several threads and a second process append to the same trace at once, and afterwards every line
// must be there exactly once and whole.
TEST_F(SteamApiTest, ThreadsAndAnotherProcessShareOneTraceWithoutLosingLines) {
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 300;
    ISteamUser* user = OpenUser();
    ASSERT_NE(user, nullptr);
    // Drops the lines written while opening the session, so that only those of the concurrent
    // callers are counted.
    ClearTrace();

    // Started before the threads and waited for after them, so that its writing can overlap
    // theirs.
    OtherProcess other(kCallsEach);
    ASSERT_TRUE(other.Started());
    // Each thread cancels handles of its own range, so every line can be told apart.
    std::vector<std::thread> threads;
    // Thread 0 cancels 1 to 300, thread 1 cancels 301 to 600, and so on up to 1200. The session
    // issued none of these handles, yet each call must leave its line.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, user] {
            for (int i = 0; i < kCallsEach; ++i)
                user->CancelAuthTicket(static_cast<HAuthTicket>(t * kCallsEach + i + 1));
        });
    }
    // Both the threads and the other process must have finished before the trace is read, or lines
    // still to come would count as lost.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(other.ExitCode(), 0);

    std::vector<std::string> expected;
    // 1200 cancel lines and 300 shutdown lines make 1500 in all.
    for (int h = 1; h <= kThreads * kCallsEach; ++h)
        expected.push_back("CancelAuthTicket " + std::to_string(h));
    for (int i = 0; i < kCallsEach; ++i) expected.push_back("SteamAPI_Shutdown");
    std::vector<std::string> lines = TraceLines();
    // The writers interleave differently in each run, so both lists are sorted before they are
    // compared. The order is that of text, with "10" ahead of "2", which does no harm as long as
    // both sides use it.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

}  // namespace
