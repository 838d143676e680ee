// The decision taken when the launcher window is shown: the web gate with the ticket, or, in the
// EU edition, the account lookup followed by a direct game start or the sign-up page.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LauncherSettings.h"
#include "SigninTestSupport.h"
#include "tests/support/LauncherWindowPeer.h"
#include "tests/support/RawHttpServer.h"

namespace signin {
namespace {

// Calls the window's show handler and checks what it leaves behind: page navigations, Steam calls,
// log lines, message boxes and whether the window ended. SetUp makes the browser, OpenSteam then
// selects the edition by app id, and EU tests point the lookup at a local address before showing
// the window. Most tests clear the log just before that call, so the lines compared are the
// handler's own. Two editions go straight to the gate with this ticket; in the EU one the lookup's
// reply decides between game, sign-up page and error box.
constexpr wchar_t kTicketHex[] = L"0a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr wchar_t kOwnSteamId[] = L"76561197999990001";  // the harness's QM_STEAM_ID
// No history, no cache read, no cache write.
constexpr long kGateNavigationFlags = 14;

class GateStartTest : public LauncherHarness {
  protected:
    void SetUp() override { MakeBrowser(); }

    // The text is kept in the fixture so that the pointer given to the window stays valid after
    // the caller's temporary string is gone.
    void UseLookup(const std::wstring& url) {
        m_lookupUrl = url;
        LauncherWindowPeer::LookupUrl(*m_dlg) = m_lookupUrl.c_str();
    }

    void ExpectOnePageNavigation(const std::wstring& url) {
        auto pages = PageNavigations();
        // Stops the helper before the first entry is indexed, and rules out a second navigation.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(std::wstring(pages[0].url), url);
        // The value 14 is 2 + 4 + 8, one bit for each of the three options, and is compared whole,
        // so a dropped or added flag fails.
        EXPECT_EQ(pages[0].flags, kGateNavigationFlags);
        // A silent browser control shows no dialogs of its own, such as script errors.
        EXPECT_TRUE(m_browser->GetSilent());
    }

    std::wstring m_lookupUrl;
};

// Compares whole lines; a line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

TEST_F(GateStartTest, DuringSelfUpdateNeitherNavigatesNorAsksSteam) {
    ASSERT_TRUE(OpenSteam(QM_APPID_NA));
    // Set after the session is open, so the update flag is what holds the handler back and not a
    // missing session.
    LauncherWindowPeer::SelfUpdate(*m_dlg) = true;
    // Opening the session may leave calls in the trace, so it is compared with this snapshot and
    // not with an empty list.
    auto traceBefore = SteamTrace();

    m_dlg->OnShowWindow(TRUE, 0);

    EXPECT_TRUE(PageNavigations().empty());
    EXPECT_EQ(SteamTrace(), traceBefore);
    EXPECT_FALSE(Contains(Log(), "web connect success"));
}

TEST_F(GateStartTest, WithoutSteamSessionDoesNothing) {
    // A start-up that failed before the session still has whatever it set; only the missing
    // session may hold the handler back.
    LauncherWindowPeer::GateUrl(*m_dlg) =
        L"https://gate.invalid/member/steam/Gate?SteamSessionTicket=";
    m_dlg->OnShowWindow(TRUE, 0);
    EXPECT_TRUE(PageNavigations().empty());
    EXPECT_TRUE(SteamTrace().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(GateStartTest, AfterCloseDialogDoesNothing) {
    ASSERT_TRUE(OpenSteam(QM_APPID_NA));
    m_dlg->CloseDialog();
    auto traceBefore = SteamTrace();
    // Closing writes a "CloseDialog" line itself; without clearing, the empty-log check below
    // would fail.
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    EXPECT_TRUE(PageNavigations().empty());
    EXPECT_EQ(SteamTrace(), traceBefore);
    EXPECT_TRUE(Log().empty());
}

class GateEditions : public GateStartTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(GateEditions, NavigatesOnceToGateWithTicket) {
    ASSERT_TRUE(OpenSteam(GetParam()));
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    const std::wstring gate = LauncherWindowPeer::GateUrl(*m_dlg);
    // The address is read back from the window and just its ending is fixed here. It must end at
    // the equals sign, because the ticket is appended directly, as in
    // "SteamSessionTicket=0a1b2c3d...".
    ASSERT_TRUE(gate.ends_with(L"/member/steam/Gate?SteamSessionTicket=")) << ToUtf8(gate);
    ExpectOnePageNavigation(gate + kTicketHex);
    EXPECT_EQ(Log(), std::vector<std::string>{"web connect success"});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(WindowEnded());
}

// The EU app id is left out because that edition asks the lookup first and does not send the
// ticket to the gate page.
INSTANTIATE_TEST_SUITE_P(NorthAmericanAndThird, GateEditions,
                         ::testing::Values(QM_APPID_NA, QM_APPID_THIRD));

TEST_F(GateStartTest, EuAccountFoundStartsGameWithoutNavigation) {
    WebService service(
        {"--lookup", "found", "--user", "secret-user-4410", "--otp", "SECRET-OTP-9920"});
    ASSERT_TRUE(service.ok());
    // This fixture does not install the launcher in SetUp, so each test that could start a game
    // does it itself.
    InstallGameLauncher();
    ASSERT_TRUE(OpenSteam(QM_APPID_EU));
    UseLookup(service.LookupUrl());
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    qmtools::GameRecord record;
    ASSERT_TRUE(WaitForGameRecord(record));
    EXPECT_EQ(record.args, (std::vector<std::string>{"/id:secret-user-4410",
                                                     "/pass:SECRET-OTP-9920", "/steam"}));
    // One entry with the ticket in hex shows that the service was asked exactly once.
    EXPECT_EQ(service.Record(), std::vector<std::string>{"lookup " + ToUtf8(kTicketHex)});
    EXPECT_TRUE(PageNavigations().empty());
    // The game start and the closing happen inside the handler, before its last line. That line is
    // logged even though no page was opened.
    EXPECT_EQ(Log(), (std::vector<std::string>{"execute game launcher start", "CloseDialog",
                                               "web connect success"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(WindowEnded());
    for (const std::string& text : {RawLog(), DebugOutput()}) {
        EXPECT_EQ(text.find("secret-user-4410"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET-OTP-9920"), std::string::npos) << text;
    }
}

// The launcher is deliberately not installed. The account is found, the start fails without a box,
// and the window stays open with no navigation to replace the page it shows.
TEST_F(GateStartTest, EuAccountFoundWithoutGameLauncherStaysOnWaitingPage) {
    WebService service({"--lookup", "found"});
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(OpenSteam(QM_APPID_EU));
    UseLookup(service.LookupUrl());
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    EXPECT_TRUE(PageNavigations().empty());
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"execute game launcher start", "web connect success"}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(WindowEnded());
}

struct SignUpCase {
    const char* mode;
    const wchar_t* steamId;
};

void PrintTo(const SignUpCase& c, std::ostream* os) {
    *os << c.mode;
}

class EuSignUp : public GateStartTest, public ::testing::WithParamInterface<SignUpCase> {};

TEST_P(EuSignUp, NoAccountOpensSignUpPageForSteamId) {
    // The service's id differs from the player's own, so the address opened below shows which of
    // the two was used: with "noresult" the player's own, with "noaccount" the one in the reply.
    WebService service({"--lookup", GetParam().mode, "--steamid", "76561198011112222"});
    ASSERT_TRUE(service.ok());
    InstallGameLauncher();
    ASSERT_TRUE(OpenSteam(QM_APPID_EU));
    UseLookup(service.LookupUrl());
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    ExpectOnePageNavigation(std::wstring(LauncherWindowPeer::GateUrl(*m_dlg)) + GetParam().steamId);
    EXPECT_EQ(Log(), std::vector<std::string>{"web connect success"});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(WindowEnded());
    // The launcher was installed above, so this shows a decision not to start it and not a missing
    // file.
    EXPECT_FALSE(GameLauncherStarted());
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, EuSignUp,
    ::testing::Values(SignUpCase{"noresult", kOwnSteamId},  // the player's own, in decimal
                      SignUpCase{"noaccount", L"76561198011112222"}),  // the service's
    [](const auto& info) { return std::string(info.param.mode); });

// A value with a control character would reach the game cut at a NUL (the game would see
// "/id:alice" and neither "/pass:" nor "/steam") or split at a line break: the reply is taken as
// one that is not JSON, and the game is not started.
class EuControlCharacter : public GateStartTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(EuControlCharacter, ReplyTellsUserEndsWindowAndStartsNoGame) {
    // Declared before the server, whose callback refers to it, so it is destroyed after the
    // server.
    const std::string body = GetParam();
    qmtest::RawHttpServer server([&](qmtest::RawHttpServer::Connection& connection) {
        connection.Send(qmtest::RawHttpServer::Head(
            200, {"Content-Type: application/json",
                  "Content-Length: " + std::to_string(body.size()), "Connection: close"}));
        connection.Send(body);
    });
    ASSERT_TRUE(server.Start());
    InstallGameLauncher();
    ASSERT_TRUE(OpenSteam(QM_APPID_EU));
    UseLookup(server.WideUrl("api/steam?ticket="));
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::wstring(boxes[0].text), kAuthResultFailText);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    EXPECT_TRUE(WindowEnded());
    // The window is closed before the handler's final line, and no start line appears, so the
    // account route was not entered.
    EXPECT_EQ(Log(), (std::vector<std::string>{"CloseDialog", "web connect success"}));
    EXPECT_NE(DebugOutput().find("GetUserInfo json parsing err"), std::string::npos);
    // The stub writes its record as soon as it runs; give a wrongly started one time to.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(GameLauncherStarted());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EuControlCharacter,
    ::testing::Values(
        R"({"result":{"steamid":"76561198011112222"},"UserName":"alice\u0000 x","otp":"p"})",
        R"({"result":{"steamid":"76561198011112222"},"UserName":"alice","otp":"p\r\n/x"})",
        R"({"result":{"steamid":"7656\t1198011112222"},"UserName":"alice","otp":"p"})"));

TEST_F(GateStartTest, EuLookupFailureTellsUserEndsWindowAndStillLogs) {
    ASSERT_TRUE(OpenSteam(QM_APPID_EU));
    // Nothing is expected to listen on this free port, so the lookup fails on connecting and there
    // is no reply to read.
    UseLookup(L"http://127.0.0.1:" + std::to_wstring(qmtest::FreeLoopbackPort()) +
              L"/api/steam?ticket=");
    ClearLog();

    m_dlg->OnShowWindow(TRUE, 0);

    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(std::wstring(boxes[0].text), kAuthResultFailText);
    EXPECT_TRUE(WindowEnded());
    auto log = Log();
    ASSERT_FALSE(log.empty());
    // Just the first and last lines are fixed: the closing comes first, and the handler still
    // reaches its final line after the failure.
    EXPECT_EQ(log.front(), "CloseDialog");
    EXPECT_EQ(log.back(), "web connect success");
}

}  // namespace
}  // namespace signin
