// The script bridge's rule and the test double, without a display.
#include <gtest/gtest.h>

#include "platform/browser/ExternalScript.h"
#include "platform/browser/OriginPolicy.h"
#include "platform/browser/fake/FakeBrowser.h"
#include "platform/text/Ansi.h"

namespace {

struct OriginCase {
    const wchar_t* url;
    const wchar_t* origin;
};

TEST(OriginOfUrl, ReducesAddressesAsDocumentsSpellTheirOrigin) {
    const OriginCase cases[] = {
        {L"res:/104", L"res://"},
        {L"res:/IMAGE/#130", L"res://"},
        {L"http://127.0.0.1:8080/member/steam/Gate?x=1", L"http://127.0.0.1:8080"},
        {L"HTTP://Gate.Example.COM/Member/", L"http://gate.example.com"},
        {L"http://gate.example.com:80/", L"http://gate.example.com"},
        {L"https://gate.example.com:443#top", L"https://gate.example.com"},
        {L"https://gate.example.com:8443?q", L"https://gate.example.com:8443"},
        {L"http://user:pw@evil.example@gate.example.com/", L"http://gate.example.com"},
        {L"http://[::1]:9000/x", L"http://[::1]:9000"},
        {L"http://[::1]/x", L"http://[::1]"},
        {L"no scheme here", L""},
        {L"", L""},
        {L"1http://x/", L""},
    };
    for (const OriginCase& c : cases) {
        EXPECT_EQ(OriginOfUrl(c.url), CString(c.origin)) << "url: " << ToUtf8(c.url);
    }
}

// Method names end up inside quotes in the page script, so a quote, bracket or space in one could
// change that script. Letters outside ASCII are refused too.
TEST(IsScriptIdentifier, AcceptsOnlyPlainNames) {
    EXPECT_TRUE(IsScriptIdentifier(L"ExecuteGameLauncher"));
    EXPECT_TRUE(IsScriptIdentifier(L"_x9"));
    for (const wchar_t* bad :
         {L"", L"9lives", L"a-b", L"a'b", L"a b", L"x);alert(1);//", L"\u00e9t\u00e9"}) {
        EXPECT_FALSE(IsScriptIdentifier(bad)) << ToUtf8(bad);
    }
}

TEST(ExternalScript, CarriesOnlyTheValidMethodNames) {
    ExternalCallGate gate;
    // Four names go in and two come out: the malformed one and the second LauncherHidden are
    // dropped, and the rest keep their order.
    gate.SetMethods(
        {L"LauncherHidden", L"x');alert(1);//", L"ExecuteGameLauncher", L"LauncherHidden"});
    ASSERT_EQ(gate.Methods(), (std::vector<CString>{L"LauncherHidden", L"ExecuteGameLauncher"}));
    std::string page = ExternalPageScript(gate.Methods());
    // This pins the generated list's exact form: single quotes, and commas without spaces.
    EXPECT_NE(page.find("'LauncherHidden','ExecuteGameLauncher'"), std::string::npos) << page;
    // The word could come from the rejected name, so finding it would mean the name leaked into
    // the script.
    EXPECT_EQ(page.find("alert"), std::string::npos);
    // Both worlds must agree on the event they meet at.
    std::string bridge = ExternalBridgeScript();
    EXPECT_NE(bridge.find("qm-launcher-external"), std::string::npos);
    EXPECT_NE(page.find("qm-launcher-external"), std::string::npos);
    // The handler name in the script text has to match the constant, or the bridge would post to a
    // handler under another name.
    EXPECT_NE(bridge.find(std::string("messageHandlers.") + kBridgeHandler), std::string::npos);
}

// Gives each test a fresh gate with three methods and two allowed addresses, and gathers its
// refusal lines in m_refused.
class GateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_gate.SetRefusalReporter(
            [this](const CString& line) { m_refused += ToUtf8(line) + "\n"; });
        m_gate.SetMethods({L"LauncherHidden", L"LauncherClose", L"ExecuteGameLauncher"});
        // Full addresses are passed, but their origins decide: the table below admits a page at /m
        // although the allowed address ends in /member/.
        m_gate.SetAllowedOrigins({L"res:/104", L"http://127.0.0.1:8080/member/"});
    }
    ExternalCallGate m_gate;
    std::string m_refused;  // the reported lines, one a line
};

// One call and the verdict expected for it. A row with admitted true leaves logged null, and the
// loop reads logged only for refused rows.
struct AdmitCase {
    const char* name;
    // The rows fill this in order: method, argument, origin, href, and whether the call came from
    // the top-level frame.
    ExternalCall call;
    const wchar_t* shownUrl;
    bool admitted;
    const char* logged;  // what the reported line says after "Script call refused: "
};

// A call passes when its method is known, it comes from the top-level frame, its origin is allowed
// and the shown page has that origin too. The refused rows each break one of these. An unknown
// method is reported as "(unknown method)", so a line break in its name cannot forge a second log
// line.
TEST_F(GateTest, AdmitsOnlyTopLevelCallsFromAllowedShownOrigins) {
    const AdmitCase cases[] = {
        {"local page",
         {L"LauncherClose", L"", L"res://", L"res:/104", true},
         L"res:/104",
         true,
         nullptr},
        {"gate page",
         {L"ExecuteGameLauncher", L"KEY-1", L"http://127.0.0.1:8080", L"http://127.0.0.1:8080/m",
          true},
         L"http://127.0.0.1:8080/m",
         true,
         nullptr},
        {"iframe of the gate",
         {L"ExecuteGameLauncher", L"KEY-2", L"http://127.0.0.1:8080", L"http://127.0.0.1:8080/f",
          false},
         L"http://127.0.0.1:8080/m",
         false,
         "ExecuteGameLauncher from http://127.0.0.1:8080 (frame)"},
        {"other port",
         {L"ExecuteGameLauncher", L"KEY-3", L"http://127.0.0.1:9090", L"http://127.0.0.1:9090/",
          true},
         L"http://127.0.0.1:9090/",
         false,
         "ExecuteGameLauncher from http://127.0.0.1:9090"},
        {"allowed origin but another page shown",
         {L"ExecuteGameLauncher", L"KEY-4", L"http://127.0.0.1:8080", L"http://127.0.0.1:8080/",
          true},
         L"http://evil.example/",
         false,
         "ExecuteGameLauncher from http://127.0.0.1:8080"},
        {"opaque origin",
         {L"LauncherClose", L"", L"null", L"data:text/html,x", true},
         L"data:text/html,x",
         false,
         "LauncherClose from null"},
        {"method not in the map",
         {L"KEY-5\nforged line", L"KEY-6", L"res://", L"res:/104", true},
         L"res:/104",
         false,
         "(unknown method) from res://"},
    };
    for (const AdmitCase& c : cases) {
        // The rows share one gate and one growing string, so the length before the call marks
        // where this row's report starts.
        std::string before = m_refused;
        EXPECT_EQ(m_gate.Admit(c.call, c.shownUrl), c.admitted) << c.name;
        std::string added = m_refused.substr(before.size());
        if (c.admitted) {
            EXPECT_EQ(added, "") << c.name;
        } else {
            // The closing line break pins the end of the report, so an unexpected " (frame)" after
            // the origin would fail the match.
            EXPECT_NE(added.find(std::string("Script call refused: ") + c.logged + "\n"),
                      std::string::npos)
                << c.name << ": " << added;
            // The arguments, and the unknown method's name, carry this marker, so finding it would
            // show that a caller's text reached the log.
            EXPECT_EQ(added.find("KEY-"), std::string::npos) << c.name << ": " << added;
        }
    }
}

// Turns each event into one line of text, so a test can compare order and content in a single
// vector.
class RecordingSink : public BrowserEvents {
  public:
    void OnNavigateComplete(BrowserFrame* frame, const CString& url) override {
        log.push_back(L"navigate " + url + (frame ? L"" : L" (no frame)"));
    }
    void OnDocumentComplete(BrowserFrame* frame, const CString& url) override {
        CString text;
        // The frame's text is read during the event. A null frame and a failed read both end up as
        // "(no text)".
        bool read = frame != nullptr && frame->GetRootOuterText(&text);
        log.push_back(L"document " + url + (read ? L" [" + text + L"]" : CString(L" (no text)")));
    }
    void OnExternalCall(const CString& method, const CString& argument, const CString& origin,
                        const CString& href) override {
        log.push_back(L"call " + method + L"(" + argument + L") " + origin + L" " + href);
    }
    std::vector<CString> log;
};

TEST(FakeBrowser, RecordsRequestsAndRefusesUntilCreated) {
    FakeBrowser browser;
    // Calls made before Create fail and leave no record: this navigation is missing from the two
    // counted below.
    EXPECT_FALSE(browser.Navigate2(L"http://x/", 14));
    EXPECT_FALSE(browser.PutSilent(true));

    RecordingSink sink;
    int container = 0;
    ASSERT_TRUE(browser.Create(&container, &sink));
    EXPECT_FALSE(browser.Create(&container, &sink));
    EXPECT_EQ(browser.Container(), &container);
    EXPECT_TRUE(browser.LoadResourcePage(L"res:/104"));
    EXPECT_TRUE(browser.PutSilent(true));
    EXPECT_TRUE(browser.GetSilent());
    // The flags are 2, 4 and 8, which is why the recorded value is checked against 14.
    EXPECT_TRUE(
        browser.Navigate2(L"http://gate/", navNoHistory | navNoReadFromCache | navNoWriteToCache));
    // This attempt fails because canGoForward is still false, yet it counts as a call, so the
    // total below is 2.
    EXPECT_FALSE(browser.GoForward());
    browser.canGoForward = true;
    EXPECT_TRUE(browser.GoForward());
    // The request is recorded although it returns false.
    EXPECT_FALSE(browser.DeleteUrlCacheEntry(L"http://gate/"));

    // Resource pages and ordinary navigations share one list. The assertion stops the test before
    // the indexing below could run past a shorter one.
    ASSERT_EQ(browser.Navigations().size(), 2u);
    EXPECT_EQ(browser.Navigations()[0].url, CString(L"res:/104"));
    EXPECT_TRUE(browser.Navigations()[0].resourcePage);
    EXPECT_EQ(browser.Navigations()[1].flags, 14);
    EXPECT_EQ(browser.GoForwardCalls(), 2);
    EXPECT_EQ(browser.DeletedCacheEntries(), std::vector<CString>{L"http://gate/"});
    EXPECT_EQ(browser.GetLocationURL(), CString(L"http://gate/"));

    // A navigation made to fail is not recorded, so the count stays at 2.
    browser.failNavigate = true;
    EXPECT_FALSE(browser.Navigate2(L"http://other/", 14));
    EXPECT_EQ(browser.Navigations().size(), 2u);
}

TEST(FakeBrowser, RaisesEventsAndFiltersScriptCallsLikeTheRealOne) {
    FakeBrowser browser;
    std::string refused;
    browser.SetRefusalReporter([&](const CString& line) { refused += ToUtf8(line); });
    RecordingSink sink;
    ASSERT_TRUE(browser.Create(nullptr, &sink));
    browser.SetExternalDispatch({L"ExecuteGameLauncher"});
    browser.SetAllowedOrigins({L"http://gate:81/"});

    FakeFrame page(CString(L"Quill Mire"));
    browser.SimulateNavigateComplete(&page, L"http://gate:81/a");
    browser.SimulateDocumentComplete(&page, L"http://gate:81/a");
    browser.SimulateDocumentComplete(nullptr, L"http://gate:81/b");
    // Both calls name an allowed method and origin; the second comes from a sub-frame, so it is
    // refused.
    EXPECT_TRUE(browser.SimulateExternalCall(
        {L"ExecuteGameLauncher", L"k", L"http://gate:81", L"http://gate:81/b", true}));
    EXPECT_FALSE(browser.SimulateExternalCall(
        {L"ExecuteGameLauncher", L"k2", L"http://gate:81", L"http://gate:81/f", false}));

    // Comparing the whole log also proves that the refused call with k2 never reached the sink.
    EXPECT_EQ(sink.log, (std::vector<CString>{
                            L"navigate http://gate:81/a",
                            L"document http://gate:81/a [Quill Mire]",
                            L"document http://gate:81/b (no text)",
                            L"call ExecuteGameLauncher(k) http://gate:81 http://gate:81/b",
                        }));
    // The page was passed to two events, but the sink reads its text in OnDocumentComplete alone.
    EXPECT_EQ(page.TextReads(), 1);
    EXPECT_NE(refused.find("refused"), std::string::npos);

    // A frame without text makes the read fail, and the output is cleared so that the caller does
    // not keep the stale value.
    FakeFrame empty(std::nullopt);
    CString text = L"stale";
    EXPECT_FALSE(empty.GetRootOuterText(&text));
    EXPECT_TRUE(text.empty());

    bool seen = false;
    // With no filter set, input is reported as not handled.
    EXPECT_FALSE(browser.SimulateInput({}));
    // The filter's result comes back through SimulateInput, and seen shows that the filter really
    // ran.
    browser.SetInputFilter([&](const BrowserInputEvent& e) {
        seen = true;
        return e.kind == BrowserInputEvent::Kind::RightDown;
    });
    BrowserInputEvent right;
    right.kind = BrowserInputEvent::Kind::RightDown;
    EXPECT_TRUE(browser.SimulateInput(right));
    EXPECT_TRUE(seen);
}

}  // namespace
