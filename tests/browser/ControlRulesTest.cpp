// The system browser control's rules that need no control: address translation, the caller a
// script call is credited to, navigation flags and schemes, and the order of events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/browser/ControlRules.h"
#include "platform/browser/PageRequests.h"
#include "platform/browser/fake/FakeBrowser.h"
#include "platform/text/Ansi.h"

namespace {

// Feeds literal addresses, flags and callers to the rules and compares the answers. The path below
// is the module both translations work with: ControlResAddress expands the program's short res:/
// form into the control's full one, and CanonicalControlUrl turns that back. DescribeControlCall
// fills a script call's href and origin in the short form, and ExternalCallGate then admits or
// refuses the call. Events take another path, from ControlEventTranslator through
// ControlEventQueue to RecordingSink, whose log shows the order of delivery. The queue has to be
// started with a sink before it delivers.
const CString kModule = L"C:\\Games\\QM Launcher\\QMSteamLauncher.exe";

TEST(ControlResAddress, NamesTheExecutablesOwnResources) {
    EXPECT_EQ(ControlResAddress(kModule, L"res:/104"),
              L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/104");
    EXPECT_EQ(ControlResAddress(kModule, L"res:/IMAGE/#130"),
              L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/IMAGE/#130");
    // An empty result means the address is none of the program's resources: no resource named,
    // another module already named, another scheme, or no scheme.
    for (const wchar_t* notOurs : {L"res:/", L"res://C:\\other.dll/1", L"http://x/", L"104"}) {
        EXPECT_EQ(ControlResAddress(kModule, notOurs), L"") << ToUtf8(notOurs);
    }
    // Without a module path there is nothing to put before the resource, so the answer is empty
    // here too.
    EXPECT_EQ(ControlResAddress(L"", L"res:/104"), L"");
}

// One address as the control reports it and as the window should see it. Equal strings mean the
// address must pass unchanged.
struct CanonicalCase {
    const wchar_t* reported;
    const wchar_t* canonical;
};

// The module path has to match whole, up to the slash before the resource, and a resource must
// follow. So "QMSteamLauncher.exe.evil/104" stays as it is although it begins with our path, and
// so does our own path with nothing after the slash. Case, %20 and the direction of the slashes
// make no difference to the match.
TEST(CanonicalControlUrl, GivesOurResourcesTheProgramsFormAndLeavesTheRest) {
    const CanonicalCase cases[] = {
        {L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/104", L"res:/104"},
        // The control may escape the space, change the case or the separators.
        {L"res://c:\\games\\QM%20Launcher\\qmsteamlauncher.EXE/104", L"res:/104"},
        {L"res://C:/Games/QM Launcher/QMSteamLauncher.exe/IMAGE/#130", L"res:/IMAGE/#130"},
        {L"RES://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/104", L"res:/104"},
        // Another module's pages (the control's own error pages) keep their own address.
        {L"res://ieframe.dll/navcancl.htm", L"res://ieframe.dll/navcancl.htm"},
        {L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe.evil/104",
         L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe.evil/104"},
        {L"res://C:\\Games\\QMSteamLauncher.exe/104", L"res://C:\\Games\\QMSteamLauncher.exe/104"},
        {L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/",
         L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/"},
        {L"http://127.0.0.1:8080/gate", L"http://127.0.0.1:8080/gate"},
        {L"about:blank", L"about:blank"},
    };
    for (const CanonicalCase& c : cases) {
        EXPECT_EQ(CanonicalControlUrl(kModule, c.reported), c.canonical) << ToUtf8(c.reported);
    }
    // What the backend asks for comes back as the window asked for it.
    for (const wchar_t* url : {L"res:/104", L"res:/IMAGE/#133"}) {
        EXPECT_EQ(CanonicalControlUrl(kModule, ControlResAddress(kModule, url)), url);
    }
    // A foreign module's page never gets the program's origin.
    EXPECT_NE(OriginOfUrl(CanonicalControlUrl(kModule, L"res://C:\\x\\evil.dll/104")),
              OriginOfUrl(L"res:/104"));
}

// The answer has three outcomes: the flags to pass on, 0 for a plain navigation, and nullopt for a
// request that must not be made at all. A caller must not treat nullopt as 0.
TEST(ControlNavigation, KeepsHistoryAndCacheFlagsAndNeverOpensAWindow) {
    const long all = navNoHistory | navNoReadFromCache | navNoWriteToCache;
    EXPECT_EQ(ControlNavigateFlags(all), all);
    EXPECT_EQ(ControlNavigateFlags(0), 0);
    EXPECT_EQ(ControlNavigateFlags(all | 0x400), all);  // flags of no meaning here are dropped
    // The new-window flag refuses the whole request; it is not merely masked out like 0x400 above.
    EXPECT_EQ(ControlNavigateFlags(navOpenInNewWindow | navNoHistory), std::nullopt);
}

// The one rule of both backends: web and resource pages in the window, no window of a page's own.
TEST(PageRequests, OnlyWebAndResourcePagesAndNeverAWindowOfItsOwn) {
    // The upper-case HTTPS shows that the scheme is compared without regard to case.
    for (const wchar_t* url : {L"http://127.0.0.1/", L"HTTPS://gate/", L"res:/104", L"about:blank",
                               L"javascript:void(0)"}) {
        EXPECT_TRUE(IsPageRequestAllowed(PageRequest::Navigate, url)) << ToUtf8(url);
        EXPECT_FALSE(IsPageRequestAllowed(PageRequest::NewWindow, url)) << ToUtf8(url);
    }
    // An address without a scheme is refused, as is an empty one; neither is taken for a relative
    // address.
    for (const wchar_t* url : {L"steam://run/1", L"file:///C:/x", L"mailto:a@b", L"ms-settings:",
                               L"vbscript:x", L"data:text/html,x", L"no scheme", L""}) {
        EXPECT_FALSE(IsPageRequestAllowed(PageRequest::Navigate, url)) << ToUtf8(url);
        EXPECT_FALSE(IsPageRequestAllowed(PageRequest::NewWindow, url)) << ToUtf8(url);
    }
}

// The caller's values are, in order: whether the control named the calling window, that window's
// address, whether it is the top one, the top page's address, and the number of frames in it.
struct CallerCase {
    const char* what;
    ControlCaller caller;
    bool admitted;
};

// When the control names the window, that window's address and position decide. When it names
// none, the top page gets the credit only if it has no frames: with frame count 0 no other window
// could have called, with 1 the call may be the frame's, so it is refused.
TEST(DescribeControlCall, CreditsTheCallToTheWindowTheControlNamesElseAFramelessTop) {
    const CString ours = L"res://C:\\Games\\QM Launcher\\QMSteamLauncher.exe/104";
    const CString gate = L"http://127.0.0.1:25443/member/steam/gate";
    const CString evil = L"http://evil.example/";
    const CallerCase cases[] = {
        {"our page, named as top", {true, ours, true, ours, 1}, true},
        {"the gate, named as top", {true, gate, true, gate, 0}, true},
        {"a frame of our page", {true, ours, false, ours, 1}, false},
        {"a foreign frame in our page", {true, evil, false, ours, 1}, false},
        {"a foreign page named as top", {true, evil, true, evil, 0}, false},
        {"unnamed, our page without frames", {false, L"", false, ours, 0}, true},
        {"unnamed, our page with a frame", {false, L"", false, ours, 1}, false},
        {"unnamed, foreign page", {false, L"", false, evil, 0}, false},
        {"another module's res page",
         {true, L"res://C:\\x\\evil.dll/1", true, L"res://C:\\x\\evil.dll/1", 0},
         false},
    };
    for (const CallerCase& c : cases) {
        // A fresh gate for each case keeps the refusals of one case out of the next.
        ExternalCallGate gate_;
        gate_.SetMethods({L"LauncherHidden"});
        gate_.SetAllowedOrigins({L"res:/", gate});
        std::vector<CString> refusals;
        gate_.SetRefusalReporter([&](const CString& line) { refusals.push_back(line); });
        ExternalCall call = DescribeControlCall(kModule, L"LauncherHidden", L"key", c.caller);
        // The page shown is translated like the caller's address, so that both reach the gate in
        // the same form.
        CString shown = CanonicalControlUrl(kModule, c.caller.topUrl);
        EXPECT_EQ(gate_.Admit(call, shown), c.admitted) << c.what;
        // A refusal is reported exactly once, and an admitted call leaves no line.
        EXPECT_EQ(refusals.size(), c.admitted ? 0u : 1u) << c.what;
        // The argument may be a key, so a refusal line must not repeat it.
        for (const CString& line : refusals) EXPECT_EQ(line.find(L"key"), CString::npos);
    }
    ExternalCall call = DescribeControlCall(kModule, L"M", L"a", {true, ours, true, ours, 0});
    EXPECT_EQ(call.href, L"res:/104");
    EXPECT_EQ(call.origin, L"res://");
}

// Writes each event as one line of text, then runs the test's hook while the event is still being
// delivered. The hook stands in for a window that navigates or closes from inside its own handler.
class RecordingSink : public BrowserEvents {
  public:
    std::vector<std::string> log;
    std::function<void(const std::string&)> onEvent;
    void Record(const std::string& line) {
        // Logged before the hook runs, so inside the hook log.back() is the event now being
        // delivered.
        log.push_back(line);
        if (onEvent) onEvent(line);
    }
    void OnNavigateComplete(BrowserFrame* frame, const CString& url) override {
        Record("navigate " + Frame(frame) + ToUtf8(url));
    }
    void OnDocumentComplete(BrowserFrame* frame, const CString& url) override {
        Record("complete " + Frame(frame) + ToUtf8(url));
    }
    void OnExternalCall(const CString& method, const CString&, const CString&,
                        const CString&) override {
        Record("call " + ToUtf8(method));
    }

  private:
    static std::string Frame(BrowserFrame* frame) {
        return frame == nullptr ? "null " : frame->IsTopLevel() ? "top " : "frame ";
    }
};

TEST(ControlEventQueue, DeliversEventsRaisedInsideAnEventAfterItInOrder) {
    ControlEventQueue queue;
    ControlEventTranslator events(&queue);
    RecordingSink sink;
    auto top = std::make_shared<FakeFrame>(std::nullopt, true);
    // The window navigates from inside the first event; the control answers at once.
    sink.onEvent = [&](const std::string& line) {
        // Only the first event answers with new ones; the events for b must not raise more.
        if (line == "complete top a") {
            events.NavigateComplete(top, L"b");
            events.DocumentComplete(top, L"b");
            EXPECT_EQ(sink.log.back(), "complete top a") << "delivered inside another event";
        }
    };
    events.DocumentComplete(top, L"a");  // not started: dropped
    queue.Start(&sink);
    events.DocumentComplete(top, L"a");
    // Raised after a's delivery has returned, so c has to come behind both events for b.
    events.NavigateComplete(std::make_shared<FakeFrame>(std::nullopt, false), L"c");
    EXPECT_EQ(sink.log, (std::vector<std::string>{"complete top a", "navigate top b",
                                                  "complete top b", "navigate frame c"}));

    // Stopped from inside an event (the window closed): nothing more arrives.
    sink.log.clear();
    // "late" is already waiting when Stop is called, so the expected log also proves that Stop
    // discards what is queued.
    sink.onEvent = [&](const std::string&) {
        events.DocumentComplete(top, L"late");
        queue.Stop();
    };
    events.DocumentComplete(top, L"last");
    // After Stop the queue drops events, as it did before Start.
    events.DocumentComplete(top, L"after");
    EXPECT_EQ(sink.log, (std::vector<std::string>{"complete top last"}));
}

TEST(ControlEventTranslator, CompletesAFailedTopLevelLoadWithNoFrameAndItsAddress) {
    ControlEventQueue queue;
    ControlEventTranslator events(&queue);
    RecordingSink sink;
    queue.Start(&sink);
    // Silent: the control's error page is cancelled, so the failure is the load's completion.
    EXPECT_TRUE(events.NavigateError(true, L"http://down/", true));
    // The result says whether to cancel the control's error page. With silent mode off it is not
    // cancelled, yet the window still gets the completion.
    EXPECT_FALSE(events.NavigateError(true, L"http://down2/", false));
    // A frame's failure leaves the page as it is.
    EXPECT_FALSE(events.NavigateError(false, L"http://ad/", true));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"complete null http://down/",
                                                  "complete null http://down2/"}));
}

}  // namespace
