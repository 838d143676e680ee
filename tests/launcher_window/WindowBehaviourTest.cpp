// The window's behaviour once it is up: its input filter, the check of member-area pages, the
// close prompt and minimising.
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/OriginPolicy.h"
#include "platform/env/Env.h"
#include "tests/launcher_window/WindowTestSupport.h"
#include "tests/support/LauncherWindowPeer.h"

namespace lwtest {
namespace {

// Adds helpers for reading the UI double's recorded operations. The recording grows over a whole
// test, so a test notes its length before a step and counts from there on, which keeps earlier
// steps and windows out of the result.
class WindowBehaviourTest : public LauncherWindowTest {
  protected:
    // The length check has to come first: for a text shorter than the tail, the unsigned
    // subtraction would wrap and compare would throw. An empty tail matches any text.
    static bool EndsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    // The operations recorded since `from` that end with `tail`.
    int OperationsSince(size_t from, const std::string& tail) const {
        auto ops = m_ui.Operations();
        int n = 0;
        // Each match adds 1, as the bool converts to int. A `from` at or past the end gives 0.
        for (size_t i = from; i < ops.size(); ++i) n += EndsWith(ops[i], tail);
        return n;
    }
};

TEST_F(WindowBehaviourTest, InputFilterKeepsKeysAndClicksFromThePage) {
    // The window sits away from the screen's origin, so a filter that took screen coordinates for
    // window ones would fail the press cases.
    constexpr LONG kLeft = 100, kTop = 200;
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        LONG below;  // a press's distance below the window's top edge
        BOOL consumed;
        // Whether the press must start a window move. This is separate from `consumed`: a press
        // near the top starts the move and still goes on to the page.
        bool armsMove;
        // The text of the message box the input must raise, or null when it must raise none.
        const wchar_t* box;
    };
    // The presses at 36 and 37 px pin the edge of the strip that moves the window: 36 is the last
    // distance that arms a move. Alt+F4 is the one Alt combination here that the filter lets
    // through, since it is a way to close the window.
    const Case cases[] = {
        {"F12", WM_KEYDOWN, VK_F12, 0, TRUE, false, nullptr},
        {"menu key", WM_KEYDOWN, VK_APPS, 0, TRUE, false, L"Not able to use keyboard 'MENU KEY'"},
        {"plain key", WM_KEYDOWN, 'A', 0, FALSE, false, nullptr},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, 0, FALSE, false, nullptr},
        {"Alt+F5", WM_SYSKEYDOWN, VK_F5, 0, TRUE, false, nullptr},
        {"Alt+Space", WM_SYSKEYDOWN, VK_SPACE, 0, TRUE, false, nullptr},
        {"right press", WM_RBUTTONDOWN, 0, 100, TRUE, false, nullptr},
        {"right double-click", WM_RBUTTONDBLCLK, 0, 100, TRUE, false, nullptr},
        {"left double-click", WM_LBUTTONDBLCLK, 0, 10, TRUE, false, nullptr},
        {"left press 30 px below the top", WM_LBUTTONDOWN, 0, 30, FALSE, true, nullptr},
        {"left press 36 px below the top", WM_LBUTTONDOWN, 0, 36, FALSE, true, nullptr},
        {"left press 37 px below the top", WM_LBUTTONDOWN, 0, 37, FALSE, false, nullptr},
        {"left press 40 px below the top", WM_LBUTTONDOWN, 0, 40, FALSE, false, nullptr},
    };
    RunWindow([&](HarnessWindow& w) {
        w.MoveWindow(kLeft, kTop, 468, 558);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // All cases share one window, so each takes its own starting counts and checks only
            // what it added.
            size_t boxes = m_ui.Boxes().size();
            size_t ops = m_ui.Operations().size();
            MSG msg;
            msg.hwnd = w.m_hWnd;
            msg.message = c.message;
            msg.wParam = c.key;
            // The point is in screen coordinates. For the press 30 px below the top it is 150,230,
            // from 100 + 50 and 200 + 30.
            msg.pt.x = kLeft + 50;
            msg.pt.y = kTop + c.below;

            EXPECT_EQ(w.PreTranslateMessage(&msg), c.consumed);
            m_ui.RunPending();  // the posted caption press, if any

            // The move must start from the press's own point, so the 30 px case looks for an
            // operation ending in "begin move 150,230".
            std::string move =
                "begin move " + std::to_string(msg.pt.x) + "," + std::to_string(msg.pt.y);
            EXPECT_EQ(OperationsSince(ops, move), c.armsMove ? 1 : 0);
            auto shown = m_ui.Boxes();
            // An assertion rather than an expectation, because back() below needs a box to be
            // there. A failure returns from the body, skipping the remaining cases, and the
            // harness then ends the window.
            ASSERT_EQ(shown.size(), boxes + (c.box ? 1 : 0));
            if (c.box) {
                EXPECT_EQ(shown.back().text, CString(c.box));
                EXPECT_EQ(shown.back().type, MB_ICONINFORMATION);
            }
        }
        EXPECT_FALSE(w.Ended());
    });
}

// A dialog normally turns Enter into IDOK and Escape into IDCANCEL, and either would end it. The
// keys therefore go through the window's whole input route here, not just its filter.
TEST_F(WindowBehaviourTest, EnterAndEscapeLeaveTheWindowOpen) {
    int result = RunWindow([&](HarnessWindow& w) {
        for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
            MSG msg;
            msg.hwnd = w.m_hWnd;
            msg.message = WM_KEYDOWN;
            msg.wParam = key;
            w.RouteInputMessage(msg);
            // Anything the key posted has to run before the check, or a close still waiting in the
            // queue would go unnoticed.
            m_ui.RunPending();
            EXPECT_FALSE(w.Ended()) << "key " << key;
        }
    });
    // This value comes from the harness alone, so it shows that neither key ended the window.
    EXPECT_EQ(result, HarnessWindow::kLeftOpen);
    EXPECT_TRUE(m_ui.Boxes().empty());
}

// Each way of closing is tried twice in one window, answered first with No and then with Yes. The
// two answers together show that the prompt decides and that a refused close can be asked for
// again.
TEST_F(WindowBehaviourTest, EveryWayToCloseAsksFirstAndOnlyYesCloses) {
    struct Way {
        const char* name;
        std::function<void(HarnessWindow&)> ask;
    };
    const Way ways[] = {
        {"system close command", [](HarnessWindow& w) { w.SendMessage(WM_SYSCOMMAND, SC_CLOSE); }},
        // The low four bits of a system command carry no meaning of their own.
        {"system close command with low bits",
         [](HarnessWindow& w) { w.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 0x2); }},
        {"Alt+F4",
         [](HarnessWindow& w) {
             MSG msg;
             msg.hwnd = w.m_hWnd;
             msg.message = WM_SYSKEYDOWN;
             msg.wParam = VK_F4;
             w.RouteInputMessage(msg);
         }},
        {"window manager's close button", [this](HarnessWindow& w) { m_ui.Close(&w); }},
        {"page's close button", [](HarnessWindow& w) { w.LauncherClose(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Log() reads the whole file, so the previous way's "CloseDialog" line has to go before
        // this way's log is compared. Removing a missing file is no error.
        std::filesystem::remove("QMSteamLauncher.log");
        size_t boxes = m_ui.Boxes().size();

        int result = RunWindow([&](HarnessWindow& w) {
            // The answer is queued before the request because the box is shown and answered while
            // `ask` runs.
            m_ui.QueueAnswers({IDNO});
            way.ask(w);
            EXPECT_FALSE(w.Ended()) << "No must leave the window open";
            // The log line belongs to the actual close, so a refused one must leave no trace.
            EXPECT_TRUE(Log().empty());

            m_ui.QueueAnswers({IDYES});
            way.ask(w);
        });

        // The window ended itself on Yes, so the harness did not put kLeftOpen in place of this
        // result.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(Log(), (std::vector<std::string>{"CloseDialog"}));
        auto shown = m_ui.Boxes();
        // One box for No and one for Yes: a way that asked twice for one request, or closed
        // without asking, would change the count.
        ASSERT_EQ(shown.size(), boxes + 2);
        for (size_t i = boxes; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, CString(L"Exit Launcher?"));
            EXPECT_EQ(shown[i].type, MB_ICONQUESTION | MB_YESNO);
        }
    }
}

// Minimising arrives as the same message as the system close command, so this guards against a
// handler that prompts for every system command.
TEST_F(WindowBehaviourTest, OtherSystemCommandsAskNothing) {
    int result = RunWindow([&](HarnessWindow& w) { w.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); });
    EXPECT_EQ(result, HarnessWindow::kLeftOpen);
    EXPECT_TRUE(m_ui.Boxes().empty());
}

// The page's hide button must only minimise: the window stays in its modal run and no exit prompt
// appears.
TEST_F(WindowBehaviourTest, HideButtonMinimisesAndKeepsTheWindow) {
    size_t ops = m_ui.Operations().size();
    int result = RunWindow([&](HarnessWindow& w) {
        // The window is shown first so that minimising starts from a visible window.
        w.ShowWindow(SW_SHOW);
        w.LauncherHidden();
        EXPECT_TRUE(w.IsIconic());
        EXPECT_FALSE(w.Ended());
    });
    EXPECT_EQ(result, HarnessWindow::kLeftOpen);
    EXPECT_EQ(OperationsSince(ops, ": minimise"), 1);
    EXPECT_TRUE(m_ui.Boxes().empty());
}

// A page may call the window only from the edition's own site in the site's own scheme: the same
// host in the other scheme is another origin (over plain http anyone on the way could write it).
TEST_F(WindowBehaviourTest, ScriptCallsComeOnlyFromTheEditionsSiteInItsScheme) {
    // Swaps the scheme whichever one the build uses. The search from position 0 is a prefix test,
    // and the cut is 8 characters for the https prefix and 7 for the http one.
    auto otherScheme = [](const CString& site) {
        return site.rfind(L"https://", 0) == 0 ? L"http://" + site.substr(8)
                                               : L"https://" + site.substr(7);
    };
    struct Case {
        const char* name;
        unsigned appId;
        CString page;
        bool admitted;
    };
    // The last case depends on the build: where both editions are set to the same site, the NA
    // page is also the EU edition's own page and must be admitted.
    const Case cases[] = {
        {"NA gate", QM_APPID_NA, kNaSite + L"/member/steam/Gate?SteamSessionTicket=0a", true},
        {"NA host, other scheme", QM_APPID_NA, otherScheme(kNaSite) + L"/member/", false},
        {"EU sign-up page", QM_APPID_EU, kEuSite + L"/en/Member/steamsignup/1", true},
        {"EU host, other scheme", QM_APPID_EU, otherScheme(kEuSite) + L"/en/Member/steamsignup/1",
         false},
        {"NA site in the EU edition", QM_APPID_EU, kNaSite + L"/member/", kNaSite == kEuSite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's Steam session first, so that InitSteam below starts one under
        // this case's application ID.
        SteamAPI_Shutdown();
        SetAppId(c.appId);
        bool admitted = false;
        RunWindow([&](HarnessWindow& w) {
            ASSERT_TRUE(w.InitSteam());
            w.EnableAutomation();
            w.SetExternalDispatch(true);
            ASSERT_TRUE(w.Navigate2(c.page, 0));
            ExternalCall call;
            // A harmless method to admit: it minimises the window without a prompt and without
            // ending it.
            call.method = L"LauncherHidden";
            // The origin is derived from the page's address, so a case with the other scheme
            // differs from the edition's site in its origin as well as its address.
            call.origin = OriginOfUrl(c.page);
            call.href = c.page;
            call.topLevel = true;
            // The call has to be made inside the body, since m_browser points to a browser that
            // lives only as long as this window.
            admitted = m_browser->SimulateExternalCall(call);
        });
        EXPECT_EQ(admitted, c.admitted);
    }
}

// Every completed document of the member area must be a page of the game; anything else ends the
// launcher with the edition's message.
TEST_F(WindowBehaviourTest, MemberAreaDocumentsMustCarryTheGameTitle) {
    // None means the browser reports no frame at all, while WithoutText is a frame that has no
    // document text to give. Both must be rejected within the member area.
    enum class Frame { WithText, WithoutText, None };
    // Passed means the address is not checked, so its cache entry stays. Accepted means the title
    // was found and the cache entry is deleted. Rejected means an error box and the window's end.
    enum class Outcome { Passed, Accepted, Rejected };
    struct Case {
        const char* name;
        CString url;
        Frame frame;
        CString text;
        Outcome outcome;
        // How many times the browser must be told to go forward: once after the local page, and
        // not at all for the web pages.
        int goForward;
    };
    const CString gate = kNaSite + L"/member/steam/Gate?SteamSessionTicket=0a1b";
    // Upper-cases the scheme and uses a capital M in the path, so the member area must be
    // recognised whatever the address's case. The title, by contrast, must match in case, as the
    // "quill mire" case shows.
    CString scheme = QM_NA_WEB_SCHEME;
    for (wchar_t& ch : scheme) ch = static_cast<wchar_t>(std::towupper(ch));
    const CString capitals = scheme + L"://" + QM_NA_WEB_HOST + L"/Member/Home";
    const CString page = L"<html><head><title>Quill Mire</title></head><body>Welcome</body></html>";
    const Case cases[] = {
        {"local page", L"res:/104", Frame::WithText, page, Outcome::Passed, 1},
        {"gate page with the title", gate, Frame::WithText, page, Outcome::Accepted, 0},
        {"member area spelled with capitals", capitals, Frame::WithText, page, Outcome::Accepted,
         0},
        {"capitals, without the title", capitals, Frame::WithText, L"<html>Error</html>",
         Outcome::Rejected, 0},
        {"title in other case", gate, Frame::WithText, L"<html>quill mire</html>",
         Outcome::Rejected, 0},
        {"document without text", gate, Frame::WithoutText, L"", Outcome::Rejected, 0},
        {"no frame object", gate, Frame::None, L"", Outcome::Rejected, 0},
        {"outside the member area", kNaSite + L"/news/today", Frame::WithText,
         L"<html>Error</html>", Outcome::Passed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteamAPI_Shutdown();
        SetAppId(QM_APPID_NA);
        size_t boxesBefore = m_ui.Boxes().size();
        std::vector<CString> deleted;
        // Starts at a count no case expects, so a body that stops early cannot pass this check by
        // accident.
        int goForward = -1;
        CString failText;

        int result = RunWindow([&](HarnessWindow& w) {
            ASSERT_TRUE(w.InitSteam());
            // Read from the window once Steam is up, because the message depends on the edition.
            failText = LauncherWindowPeer::GateFailText(w);
            std::optional<FakeFrame> frame;
            if (c.frame == Frame::WithText) frame.emplace(c.text);
            if (c.frame == Frame::WithoutText) frame.emplace(std::nullopt);
            m_browser->SimulateDocumentComplete(frame ? &*frame : nullptr, c.url);
            // The browser's records are copied out here because the browser is gone once RunWindow
            // returns.
            deleted = m_browser->DeletedCacheEntries();
            goForward = m_browser->GoForwardCalls();
        });

        EXPECT_EQ(goForward, c.goForward);
        auto boxes = m_ui.Boxes();
        if (c.outcome == Outcome::Rejected) {
            EXPECT_EQ(result, IDCANCEL);
            // Exactly one new box: the error is shown and the window ends without the exit prompt.
            ASSERT_EQ(boxes.size(), boxesBefore + 1);
            EXPECT_EQ(boxes.back().text, failText);
            EXPECT_EQ(boxes.back().type, MB_ICONERROR);
            EXPECT_TRUE(deleted.empty());
        } else {
            EXPECT_EQ(result, HarnessWindow::kLeftOpen);
            EXPECT_EQ(boxes.size(), boxesBefore);
            // The cache entry goes by the address exactly as the browser gave it.
            EXPECT_EQ(deleted, c.outcome == Outcome::Accepted ? std::vector<CString>{c.url}
                                                              : std::vector<CString>{});
        }
    }
}

// A clock a test moves by hand, for the refusal count's once-a-second line.
class ManualClockEnv : public EnvWrapper {
  public:
    ManualClockEnv() : EnvWrapper(Env::Default()) {}
    DWORD GetTickCount() override { return m_now; }
    void Advance(DWORD ms) { m_now += ms; }

  private:
    // Near the wrap, so a count that measures its second as a plain difference is caught.
    DWORD m_now = 0xFFFFF000u;
};

std::string MoreRefusedLine(unsigned long long n) {
    return "... " + std::to_string(n) + " more refused script calls not logged";
}

// A frame of another site that calls the bridge in a loop, on a page that reloads itself, must
// not fill the log: the window logs its first refusals in full, then at most one count a second
// while they go on, and what is left when it ends. No navigation, of a frame or of the whole
// page, gives the budget back.
TEST_F(WindowBehaviourTest, RefusedCallsLogAFewLinesThenACountASecondForTheWindowsLife) {
    constexpr int kCalls = 1000;
    constexpr int kPageLoads = 50;
    const int lines = HarnessWindow::kRefusedCallLinesPerWindow;
    const DWORD second = HarnessWindow::kRefusedCallCountIntervalMs;
    const std::string refused =
        "Script call refused: ExecuteGameLauncher from "
        "https://partner.example (frame)";
    SetAppId(QM_APPID_NA);
    ManualClockEnv clock;
    ScopedEnv scopedClock(&clock);
    size_t base = 0;  // the session's own lines
    auto logSince = [&] {
        auto log = Log();
        return std::vector<std::string>(log.begin() + static_cast<long>(base), log.end());
    };
    std::vector<std::string> withinASecond, afterASecond, afterQuiet;
    RunWindow([&](HarnessWindow& w) {
        ASSERT_TRUE(w.InitSteam());
        w.SetExternalDispatch(true);
        base = Log().size();
        FakeFrame top(std::nullopt, true), frame(std::nullopt, false);
        ExternalCall call;
        call.method = L"ExecuteGameLauncher";
        call.argument = L"FRAME-KEY";
        call.origin = L"https://partner.example";
        call.href = L"https://partner.example/ad";
        auto callInALoop = [&] {
            for (int i = 0; i < kCalls; ++i) EXPECT_FALSE(m_browser->SimulateExternalCall(call));
        };

        // Page after page within the same second: the lines of the first load and nothing else.
        for (int load = 0; load < kPageLoads; ++load) {
            m_browser->SimulateNavigateComplete(&top, kNaSite + L"/member/steam/Gate?x=0a1b");
            m_browser->SimulateNavigateComplete(&frame, call.href);
            callInALoop();
        }
        withinASecond = logSince();
        // A second on, the next refusal brings the count of all before it, and starts the next.
        clock.Advance(second);
        m_browser->SimulateNavigateComplete(&top, kNaSite + L"/member/Home");
        callInALoop();
        afterASecond = logSince();
        // Quiet for a while: no refusal, no line; the window's end counts what is left.
        clock.Advance(10 * second);
        afterQuiet = logSince();
        clock.Advance(second - 1);
    });
    const std::vector<std::string> all = logSince();

    EXPECT_EQ(withinASecond, std::vector<std::string>(static_cast<size_t>(lines), refused));
    ASSERT_EQ(afterASecond.size(), static_cast<size_t>(lines + 1));
    EXPECT_EQ(afterASecond.back(), MoreRefusedLine(kPageLoads * kCalls - lines + 1ull));
    EXPECT_EQ(afterQuiet, afterASecond);
    ASSERT_EQ(all.size(), static_cast<size_t>(lines + 2));
    EXPECT_EQ(CountLines(all, refused), lines);
    EXPECT_EQ(all.back(), MoreRefusedLine(kCalls - 1ull));
    EXPECT_LT(std::filesystem::file_size("QMSteamLauncher.log"), 4096u);
    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.log").find("FRAME-KEY"), std::string::npos);
}

// While refusals go on, the count comes at most once a second, however many seconds they last.
TEST_F(WindowBehaviourTest, RefusedCallsGoingOnLogOneCountASecond) {
    constexpr int kSeconds = 30;
    constexpr int kCallsASecond = 200;
    const int lines = HarnessWindow::kRefusedCallLinesPerWindow;
    SetAppId(QM_APPID_NA);
    ManualClockEnv clock;
    ScopedEnv scopedClock(&clock);
    size_t base = 0;
    RunWindow([&](HarnessWindow& w) {
        ASSERT_TRUE(w.InitSteam());
        w.SetExternalDispatch(true);
        base = Log().size();
        FakeFrame top(std::nullopt, true);
        ExternalCall call;
        call.method = L"LauncherClose";
        call.origin = L"https://partner.example";
        call.topLevel = true;
        // Ten calls in each tenth of a second, a page load in each.
        for (int tenth = 0; tenth < kSeconds * 10; ++tenth) {
            m_browser->SimulateNavigateComplete(&top, kNaSite + L"/member/Home");
            for (int i = 0; i < kCallsASecond / 10; ++i) m_browser->SimulateExternalCall(call);
            clock.Advance(HarnessWindow::kRefusedCallCountIntervalMs / 10);
        }
    });
    auto log = Log();
    std::vector<std::string> since(log.begin() + static_cast<long>(base), log.end());
    unsigned long long counted = 0;
    int countLines = 0;
    for (const std::string& line : since) {
        if (line.rfind("... ", 0) != 0) continue;
        ++countLines;
        counted += std::stoull(line.substr(4));
    }
    EXPECT_EQ(CountLinesStartingWith(since, "Script call refused: "), lines);
    // One a second while they went on, and the last at the end: never more.
    EXPECT_GE(countLines, kSeconds - 1);
    EXPECT_LE(countLines, kSeconds + 1);
    EXPECT_EQ(counted, static_cast<unsigned long long>(kSeconds) * kCallsASecond - lines);
}

TEST_F(WindowBehaviourTest, RefusedCallsWithinTheLimitLogNoCount) {
    SetAppId(QM_APPID_NA);
    std::vector<std::string> before;
    RunWindow([&](HarnessWindow& w) {
        ASSERT_TRUE(w.InitSteam());
        before = Log();
        FakeFrame top(std::nullopt, true);
        m_browser->SimulateNavigateComplete(&top, kNaSite + L"/member/Home");
        ExternalCall call;
        call.method = L"LauncherClose";
        call.origin = L"https://partner.example";
        call.topLevel = true;
        for (int i = 0; i < HarnessWindow::kRefusedCallLinesPerWindow; ++i)
            m_browser->SimulateExternalCall(call);
        m_browser->SimulateNavigateComplete(&top, kNaSite + L"/member/Other");
    });
    auto log = Log();
    EXPECT_EQ(log.size() - before.size(),
              static_cast<size_t>(HarnessWindow::kRefusedCallLinesPerWindow));
    EXPECT_EQ(CountLinesStartingWith(log, "... "), 0);
}

// A page's origin reaches the log as a short excerpt, whatever its length or characters.
TEST_F(WindowBehaviourTest, RefusedCallLinesKeepThePagesTextShort) {
    SetAppId(QM_APPID_NA);
    size_t base = 0;
    RunWindow([&](HarnessWindow& w) {
        ASSERT_TRUE(w.InitSteam());
        w.SetExternalDispatch(true);
        base = Log().size();
        ExternalCall call;
        call.method = L"LauncherClose";
        call.origin = L"https://" + CString(60000, L'a') + L".example";
        call.topLevel = true;
        m_browser->SimulateExternalCall(call);
    });
    auto log = Log();
    ASSERT_EQ(log.size(), base + 1);
    EXPECT_EQ(log.back().rfind("Script call refused: LauncherClose from https://aaa", 0), 0u);
    EXPECT_LT(log.back().size(), 200u);
    EXPECT_NE(log.back().find("characters)"), std::string::npos);
}

}  // namespace
}  // namespace lwtest
