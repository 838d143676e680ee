// The WebKit backend for real, under Xvfb: one window and one browser for the whole binary, two
// local web servers on two ports (two origins), and a resource table of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "platform/browser/webkit/InputRouter.h"
#include "platform/browser/webkit/WebKitBrowser.h"
#include "platform/text/Ansi.h"
#include "tests/support/TempDir.h"

namespace {

// Generous: only a hang should ever reach it.
constexpr gint64 kDeadlineSeconds = 60;

// A 1 x 1 PNG picture (one red pixel).
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00, 0x00,
    0x00, 0x25, 0xdb, 0x56, 0xca, 0x00, 0x00, 0x00, 0x03, 0x50, 0x4c, 0x54, 0x45, 0xff,
    0x00, 0x00, 0x19, 0xe2, 0x09, 0x37, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54,
    0x08, 0xd7, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0xe2, 0x21, 0xbc, 0x33,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The body goes in unescaped, so the scripts and tags that the routes pass take effect.
std::string Html(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>" + body +
           "</body></html>";
}

// One record for the three kinds of event, so that a single list keeps their order. textRead tells
// an empty text from one that could not be read.
struct Event {
    std::string kind;  // "navigate", "document", "call"
    std::string url;   // or the method for calls
    bool frame = false;
    bool textRead = false;
    std::string text;  // root outer text, or the call's argument
    std::string origin;
    std::string href;
};

// Collects events as the main loop delivers them; the tests look through the list between or after
// turns of the loop.
class RecordingSink : public BrowserEvents {
  public:
    void OnNavigateComplete(BrowserFrame* frame, const CString& url) override {
        Event e;
        e.kind = "navigate";
        // The address is kept as UTF-8, so tests can compare it with the std::string addresses
        // LocalServer builds.
        e.url = ToUtf8(url);
        e.frame = frame != nullptr;
        events.push_back(e);
    }
    void OnDocumentComplete(BrowserFrame* frame, const CString& url) override {
        Event e;
        e.kind = "document";
        e.url = ToUtf8(url);
        e.frame = frame != nullptr;
        // Read as the window does: from inside the event.
        CString text;
        // A failed load completes with a null frame, so the frame is checked before its text is
        // asked for.
        if (frame != nullptr && frame->GetRootOuterText(&text)) {
            e.textRead = true;
            e.text = ToUtf8(text);
        }
        events.push_back(e);
    }
    void OnExternalCall(const CString& method, const CString& argument, const CString& origin,
                        const CString& href) override {
        // Filled by position: the method goes into url and the argument into text. The true and
        // false are frame and textRead, which carry no meaning for a call.
        events.push_back(
            {"call", ToUtf8(method), true, false, ToUtf8(argument), ToUtf8(origin), ToUtf8(href)});
    }
    // Pointers returned by Find point into this vector, so a new event or a clear() may leave them
    // dangling.
    std::vector<Event> events;
};

// One local web server on 127.0.0.1 with its own port, run on its own thread.
class LocalServer {
  public:
    // The routes are registered and the port is bound before the thread starts, so Url() and
    // Origin() are right as soon as the constructor returns.
    explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
        routes(m_server);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop(), hence the thread; the test's own thread has to
        // keep the GTK main loop turning.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LocalServer() {
        // Stop comes before join: the thread leaves listen_after_bind only after it, and joining
        // first would wait forever.
        m_server.stop();
        m_thread.join();
    }
    // The path is appended as it stands and must begin with a slash.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Finds a port on which nothing listens: the system picks a free one for the bind, getsockname
// reads its number, and the socket is closed without ever listening. A connection to it is then
// refused at once instead of timing out.
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0 from the initializer, which asks the system to choose one.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Everything the tests share; made once, before the first test, by main().
struct World {
    // Declared first and so destroyed last, after the browser and the servers that may still use
    // files in it.
    qmtest::TempDir folder{"qm-browser-"};
    // Atomic because the server's threads raise it while the test's thread reads it.
    std::atomic<int> countHits{0};
    std::unique_ptr<LocalServer> allowed;  // origin A: on the allowed list
    std::unique_ptr<LocalServer> other;    // origin B: not on it
    std::vector<std::string> resourceRequests;
    RecordingSink sink;
    // SetUp does not clear this, so lines from earlier tests remain, and a test must wait for text
    // that no earlier one produced.
    std::string refused;  // the refused script calls' lines, one a line
    GtkWidget* window = nullptr;
    std::unique_ptr<BrowserHost> browser;

    // Gives tests the WebKit view itself, for steps they take past BrowserHost, such as going back
    // or sending a raw mouse event. The view is the window's only child and exists once Create has
    // succeeded.
    WebKitWebView* View() const { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }
};
// The route functions and Resolve are plain functions without a context argument, so they reach
// the shared state through this pointer. It must be set before the first request can arrive.
World* g_world = nullptr;

void AllowedRoutes(httplib::Server& server) {
    server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
        // The page lies about its text to its own scripts; the browser must not believe it.
        res.set_content(Html("<script>Object.defineProperty(HTMLElement.prototype,'outerText',"
                             "{get(){return 'forged'}});</script>"
                             "<h1>Quill Mire</h1><p>member area</p>"),
                        "text/html");
    });
    server.Get("/count", [](const httplib::Request&, httplib::Response& res) {
        ++g_world->countHits;
        // An hour of permitted caching: a browser that used its cache would not ask again, so a
        // second hit proves that it went to the server.
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(Html("<p>counted</p>"), "text/html");
    });
    server.Get("/call", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Html("<script>window.external.ExecuteGameLauncher('key-top');</script>"),
                        "text/html");
    });
    server.Get("/frame", [](const httplib::Request& req, httplib::Response& res) {
        // The address goes into the page as given, so a test can put a page of either origin in
        // the frame. The onload handler belongs to the outer page, so its report is a top-level
        // call of the allowed origin.
        std::string src = req.get_param_value("src");
        res.set_content(Html("<iframe src='" + src +
                             "' onload=\"window.external.Report('frame-loaded')\"></iframe>"),
                        "text/html");
    });
    server.Get("/windows", [](const httplib::Request&, httplib::Response& res) {
        // A window of the page's own, a link aimed at one, a link and a navigation to schemes
        // another program would take: none of them leaves this page or reaches the server.
        res.set_content(
            Html("<a id='b' target='_blank' href='/count'>b</a><a id='m' href='mailto:a@b'>m</a>"
                 "<script>var w=window.open('/count');document.getElementById('b').click();"
                 "document.getElementById('m').click();location.href='steam://run/1';"
                 "setTimeout(function(){window.external.Report('windows:'+(w===null)+':'+"
                 "location.pathname)},500);</script>"),
            "text/html");
    });
    // With dialogs suppressed, confirm answers false and prompt answers null even though it has
    // the default 'x'. The report is then "dialogs:false:null".
    server.Get("/dialogs", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Html("<script>alert('a');var c=confirm('c');var p=prompt('p','x');"
                             "window.external.Report('dialogs:'+c+':'+p);</script>"),
                        "text/html");
    });
}

// The same path and the same call as on the allowed server, so only the origin can explain a
// different outcome. The separate key shows whose call came through.
void OtherRoutes(httplib::Server& server) {
    server.Get("/call", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Html("<script>window.external.ExecuteGameLauncher('key-other');</script>"),
                        "text/html");
    });
}

std::optional<BrowserResource> Resolve(std::string_view uri) {
    // Noted before the lookup, so requests for unknown resources are recorded too.
    g_world->resourceRequests.emplace_back(uri);
    // The page asks for one picture that exists and one that does not, and each reports through
    // its own handler: "130:ok" and "999:error" are the expected answers.
    if (uri == "res:/104") {
        return BrowserResource{
            Html("<p>Contacting the server</p>"
                 "<img src='res:/IMAGE/#130' onload=\"window.external.Report('130:ok')\" "
                 "onerror=\"window.external.Report('130:error')\">"
                 "<img src='res:/IMAGE/#999' onload=\"window.external.Report('999:ok')\" "
                 "onerror=\"window.external.Report('999:error')\">"),
            "text/html"};
    }
    if (uri == "res:/IMAGE/#130") {
        // The length is given because the picture contains zero bytes; a string built from the
        // pointer alone would end at the first one.
        return BrowserResource{std::string(reinterpret_cast<const char*>(kPng), sizeof kPng),
                               "image/png"};
    }
    return std::nullopt;
}

// Runs the main loop until done() holds; false when the deadline passed first.
bool RunUntil(const std::function<bool()>& done) {
    // The monotonic clock counts microseconds and ignores changes of the system time: 60 seconds
    // add 60,000,000.
    gint64 deadline = g_get_monotonic_time() + kDeadlineSeconds * G_USEC_PER_SEC;
    // Wakes the blocking iteration now and then so the deadline is seen.
    guint tick = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    // The timer callback asks to continue each time, so the timer would run on after this function
    // if it were not removed here.
    g_source_remove(tick);
    // Asked once more, so a condition met in the very last turn still counts as success.
    return done();
}

class WebKitBrowserTest : public ::testing::Test {
  protected:
    // The browser outlives each test, so what the last one left must be cleared: its events could
    // satisfy a wait at once. The count of hits and the refusals stay, and tests compare against
    // an earlier value or wait for distinct text.
    void SetUp() override {
        ASSERT_NE(g_world, nullptr);
        w().sink.events.clear();
        w().resourceRequests.clear();
        ASSERT_TRUE(w().browser->PutSilent(true));
    }
    World& w() { return *g_world; }
    std::vector<Event>& events() { return w().sink.events; }

    // Returns the first match in order of arrival, or null. A call matches by method or by
    // argument: both "Report" and "130:ok" find the same call. The pointer holds only until the
    // list changes.
    const Event* Find(const std::string& kind, const std::string& what) {
        for (const Event& e : events()) {
            if (e.kind == kind && (e.url == what || (kind == "call" && e.text == what))) return &e;
        }
        return nullptr;
    }
    // Navigates and waits for the document-complete of that address.
    const Event* NavigateAndWait(const std::string& url) {
        // A refused navigation returns at once; waiting would use up the whole deadline for an
        // event that cannot come.
        if (!w().browser->Navigate2(FromUtf8(url), 14)) return nullptr;
        // An event already in the list for the same address ends the wait immediately, so a test
        // that loads an address twice has to clear the events in between. A timeout needs no check
        // here, as Find then returns null.
        RunUntil([&] { return Find("document", url) != nullptr; });
        return Find("document", url);
    }
    bool WaitForCall(const std::string& argument) {
        return RunUntil([&] { return Find("call", argument) != nullptr; });
    }
    // Searches the whole text gathered since the program started, not just this test's part.
    bool WaitForRefusal(const std::string& text) {
        return RunUntil([&] { return w().refused.find(text) != std::string::npos; });
    }
};

TEST_F(WebKitBrowserTest, LocalPageCompletesAndServesItsPicturesByWholeUri) {
    ASSERT_TRUE(w().browser->LoadResourcePage(L"res:/104"));
    ASSERT_TRUE(RunUntil([&] { return Find("document", "res:/104") != nullptr; }));
    const Event* complete = Find("document", "res:/104");
    EXPECT_TRUE(complete->frame);
    EXPECT_NE(complete->text.find("Contacting the server"), std::string::npos);
    EXPECT_TRUE(Find("navigate", "res:/104") != nullptr);

    ASSERT_TRUE(WaitForCall("130:ok"));
    // Resolve knows no such picture; its nullopt must reach the page as a failed image, not as a
    // request that never ends.
    ASSERT_TRUE(WaitForCall("999:error"));
    const Event* call = Find("call", "130:ok");
    EXPECT_EQ(call->url, "Report");
    EXPECT_EQ(call->origin, "res://");
    EXPECT_EQ(call->href, "res:/104");
    // In an ordinary address "#130" would be a fragment and be cut off before the request. Here it
    // is part of the resource's name and has to reach Resolve.
    EXPECT_NE(
        std::find(w().resourceRequests.begin(), w().resourceRequests.end(), "res:/IMAGE/#130"),
        w().resourceRequests.end());
    EXPECT_EQ(w().browser->GetLocationURL(), CString(L"res:/104"));
}

TEST_F(WebKitBrowserTest, RootOuterTextIsTheDocumentsOwnNotThePagesStory) {
    std::string url = w().allowed->Url("/text");
    const Event* complete = NavigateAndWait(url);
    ASSERT_NE(complete, nullptr);
    ASSERT_TRUE(complete->textRead);
    EXPECT_NE(complete->text.find("Quill Mire"), std::string::npos) << complete->text;
    EXPECT_NE(complete->text.find("member area"), std::string::npos) << complete->text;
    // The page's script replaced the outerText getter, so this word would show up if the text were
    // read through the page's own objects.
    EXPECT_EQ(complete->text.find("forged"), std::string::npos);
    // The navigate event comes first, for the same address.
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().front().kind, "navigate");
    EXPECT_EQ(events().front().url, url);
}

TEST_F(WebKitBrowserTest, TopLevelPageOfAnAllowedOriginReachesTheWindow) {
    std::string url = w().allowed->Url("/call");
    ASSERT_TRUE(w().browser->Navigate2(FromUtf8(url), 14));
    ASSERT_TRUE(WaitForCall("key-top"));
    const Event* call = Find("call", "key-top");
    EXPECT_EQ(call->url, "ExecuteGameLauncher");
    EXPECT_EQ(call->origin, w().allowed->Origin());
    // The href is the full address of the calling page, while the origin above stops at the port.
    EXPECT_EQ(call->href, url);
}

TEST_F(WebKitBrowserTest, FrameOfAnotherOriginIsRefusedAndItsKeyNotLogged) {
    // The frame's address needs no escaping as a query value, since it contains no '&', '#' or
    // '%'.
    std::string url = w().allowed->Url("/frame?src=" + w().other->Url("/call"));
    ASSERT_TRUE(w().browser->Navigate2(FromUtf8(url), 14));
    // The frame's call is made before the frame finishes loading, so before this report.
    ASSERT_TRUE(WaitForCall("frame-loaded"));
    ASSERT_TRUE(WaitForRefusal("Script call refused: ExecuteGameLauncher from " +
                               w().other->Origin() + " (frame)"));
    // Meaningful only after the two waits: by now the frame's call has been made and refused, so
    // it cannot still be on its way.
    EXPECT_EQ(Find("call", "key-other"), nullptr);
    EXPECT_EQ(w().refused.find("key-other"), std::string::npos);
}

TEST_F(WebKitBrowserTest, TopLevelPageOfAnotherOriginIsRefused) {
    std::string url = w().other->Url("/call");
    const Event* complete = NavigateAndWait(url);
    ASSERT_NE(complete, nullptr);
    // The newline directly after the origin tells this line from the frame's refusal, which has "
    // (frame)" there and may remain from an earlier test.
    ASSERT_TRUE(WaitForRefusal("Script call refused: ExecuteGameLauncher from " +
                               w().other->Origin() + "\n"));
    EXPECT_EQ(Find("call", "key-other"), nullptr);
}

TEST_F(WebKitBrowserTest, EveryNavigationAndForwardStepReachesTheServer) {
    std::string url = w().allowed->Url("/count");
    // Other tests may have loaded the page already, so only the difference counts.
    int before = w().countHits;
    ASSERT_NE(NavigateAndWait(url), nullptr);
    // Without this the next wait would be met by the first load's event.
    events().clear();
    ASSERT_NE(NavigateAndWait(url), nullptr);
    EXPECT_EQ(w().countHits - before, 2);

    // Back to the first, then forward again: the forward step is a full request too.
    std::string text = w().allowed->Url("/text");
    events().clear();
    ASSERT_NE(NavigateAndWait(text), nullptr);
    events().clear();
    // The step back is taken on the WebKit view directly, to give GoForward somewhere to go.
    webkit_web_view_go_back(w().View());
    ASSERT_TRUE(RunUntil([&] { return Find("document", url) != nullptr; }));
    events().clear();
    EXPECT_TRUE(w().browser->GoForward());
    ASSERT_TRUE(RunUntil([&] { return Find("document", text) != nullptr; }));
    // The newest entry is showing again, so there is no step forward left and the call says so.
    EXPECT_FALSE(w().browser->GoForward());
    // Two navigations and the step back to /count make three; /text has no counter.
    EXPECT_EQ(w().countHits - before, 3);
    // This backend answers false: it removes no single cache entry.
    EXPECT_FALSE(w().browser->DeleteUrlCacheEntry(FromUtf8(url)));
}

TEST_F(WebKitBrowserTest, SilentModeShowsNoScriptDialog) {
    // A dialog on screen would hold the script up and the report would never come.
    ASSERT_TRUE(w().browser->Navigate2(FromUtf8(w().allowed->Url("/dialogs")), 14));
    ASSERT_TRUE(WaitForCall("dialogs:false:null"));
}

TEST_F(WebKitBrowserTest, PageOpensNoWindowAndNoOtherSchemesAddress) {
    const int hits = w().countHits;
    ASSERT_TRUE(w().browser->Navigate2(FromUtf8(w().allowed->Url("/windows")), 14));
    // "true" means window.open returned null. The path, read half a second later, shows that
    // neither the links nor the steam: address moved the page.
    ASSERT_TRUE(WaitForCall("windows:true:/windows"));
    // Both the script's window and the clicked link aimed at /count, so an unchanged counter shows
    // that neither was fetched.
    EXPECT_EQ(w().countHits, hits);
    for (const Event& e : events()) {
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        const bool elsewhere = e.url.rfind("steam:", 0) == 0 || e.url.rfind("mailto:", 0) == 0 ||
                               e.url == w().allowed->Url("/count");
        EXPECT_FALSE(e.kind == "document" && elsewhere) << e.url;
    }
}

TEST_F(WebKitBrowserTest, FailedLoadCompletesWithItsAddressAndNoFrame) {
    std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/gone";
    const Event* complete = NavigateAndWait(url);
    ASSERT_NE(complete, nullptr);
    // The null frame is what tells the failure from a loaded page, since the address is the one
    // asked for in both cases.
    EXPECT_FALSE(complete->frame);
}

TEST_F(WebKitBrowserTest, MousePressesReachTheFilterBeforeThePage) {
    std::vector<BrowserInputEvent> seen;
    // Takes the right press and would let other kinds pass on to the page.
    w().browser->SetInputFilter([&](const BrowserInputEvent& e) {
        seen.push_back(e);
        return e.kind == BrowserInputEvent::Kind::RightDown;
    });
    GtkWidget* view = GTK_WIDGET(w().View());
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the view's window would lose one it still uses.
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    press->button.button = 3;
    press->button.x = 10;
    press->button.y = 20;
    press->button.x_root = 110;
    press->button.y_root = 120;
    press->button.time = 4242;
    // An event made by hand has no device, unlike one from the display, so the pointer is set
    // explicitly.
    gdk_event_set_device(
        press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Consumed by the filter: the view's own handler (and its menu) never runs.
    EXPECT_TRUE(gtk_widget_event(view, press));
    gdk_event_free(press);
    // The filter refers to the local vector and the browser lives on, so it must be removed before
    // this test returns.
    w().browser->SetInputFilter(nullptr);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, BrowserInputEvent::Kind::RightDown);
    EXPECT_EQ(seen[0].x, 10);
    EXPECT_EQ(seen[0].yRoot, 120);
    EXPECT_EQ(seen[0].time, 4242u);
}

// One button event and what should come of it. filterConsumes is the answer the filter would give
// if asked; it has no effect where offered is nullopt.
struct RouteCase {
    GdkEventType type;
    guint button;
    bool filterConsumes;
    std::optional<BrowserInputEvent::Kind> offered;  // nullopt: the filter is not asked
    bool consumed;
};

// GDK reports a double click as press, release, press, double press, release. Once the filter has
// consumed the double press, the router swallows the next release without asking, so the page
// never sees a release whose press it missed. That holds for one release: the following one is
// offered again. A triple press counts as a double, and a consumed single press is followed here
// by a double press.
TEST(InputRouter, ConsumesWhatTheFilterSaysAndTheReleaseAfterAConsumedDoublePress) {
    using K = BrowserInputEvent::Kind;
    // One click sequence after another, through the same router.
    const RouteCase sequence[] = {
        {GDK_BUTTON_PRESS, 1, false, K::LeftDown, false},
        {GDK_BUTTON_RELEASE, 1, false, K::LeftUp, false},
        {GDK_BUTTON_PRESS, 1, false, K::LeftDown, false},
        {GDK_2BUTTON_PRESS, 1, true, K::LeftDouble, true},
        {GDK_BUTTON_RELEASE, 1, false, std::nullopt, true},  // swallowed
        {GDK_BUTTON_PRESS, 1, false, K::LeftDown, false},
        {GDK_3BUTTON_PRESS, 1, true, K::LeftDouble, true},
        {GDK_BUTTON_RELEASE, 1, false, std::nullopt, true},   // swallowed
        {GDK_BUTTON_RELEASE, 1, false, K::LeftUp, false},     // only one
        {GDK_2BUTTON_PRESS, 1, false, K::LeftDouble, false},  // not consumed:
        {GDK_BUTTON_RELEASE, 1, false, K::LeftUp, false},     // release passes
        {GDK_BUTTON_PRESS, 3, true, K::RightDown, true},
        {GDK_2BUTTON_PRESS, 3, true, K::RightDouble, true},
        {GDK_BUTTON_RELEASE, 3, false, std::nullopt, true},
        {GDK_BUTTON_PRESS, 2, true, std::nullopt, false},  // middle button: not ours
    };
    // One router serves the whole sequence, because the release to swallow is remembered from one
    // event to the next.
    InputRouter router;
    std::optional<K> offered;
    bool answer = false;
    router.SetFilter([&](const BrowserInputEvent& e) {
        offered = e.kind;
        return answer;
    });
    int step = 0;
    for (const RouteCase& c : sequence) {
        GdkEventButton event{};
        event.type = c.type;
        event.button = c.button;
        // Cleared before each step; otherwise a step in which the filter is not asked would show
        // the previous kind.
        offered.reset();
        answer = c.filterConsumes;
        EXPECT_EQ(router.OnButton(&event), c.consumed) << "step " << step;
        EXPECT_EQ(offered, c.offered) << "step " << step;
        ++step;
    }

    GdkEventMotion motion{};
    motion.type = GDK_MOTION_NOTIFY;
    // A motion event has no button field; whether the left one is held comes from the state mask.
    motion.state = GDK_BUTTON1_MASK;
    motion.x_root = 300;
    BrowserInputEvent translated = TranslateMotionEvent(&motion);
    EXPECT_EQ(translated.kind, K::Motion);
    EXPECT_TRUE(translated.leftButtonHeld);
    EXPECT_EQ(translated.xRoot, 300);
}

}  // namespace

// The order matters: the environment is set before GTK and WebKit start, g_world before the
// servers, and the resolver, reporter, methods and origins before Create. At the end the browser
// goes before the window that holds it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    World world;
    // The launcher log (written to the current directory) and WebKit's cache, data and
    // configuration folders land in the world's folder and vanish with it.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        std::filesystem::path sub = world.folder.Path() / name;
        // The folders are made before the variables name them, so the libraries find them in
        // place.
        std::filesystem::create_directories(sub);
        setenv(name, sub.c_str(), 1);
    }
    std::filesystem::current_path(world.folder.Path());
    // The last argument 0 keeps a value that the caller's environment already has; the folders
    // above pass 1 and replace it.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no display: run under xvfb-run (CTest does)\n");
        return 1;
    }
    // Set before the servers and the browser exist, since the /count route and Resolve use it
    // without a check.
    g_world = &world;
    world.allowed = std::make_unique<LocalServer>(AllowedRoutes);
    world.other = std::make_unique<LocalServer>(OtherRoutes);

    world.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(world.window), 468, 558);
    world.browser = CreateWebKitBrowser(Resolve);
    world.browser->SetRefusalReporter(
        [&world](const CString& line) { world.refused += ToUtf8(line) + "\n"; });
    world.browser->SetExternalDispatch(
        {L"LauncherHidden", L"LauncherClose", L"ExecuteGameLauncher", L"Report"});
    // An entry counts by its origin, not its path: "/member/" is listed, yet the page at "/call"
    // is admitted. The other server differs only in its port and is therefore foreign.
    world.browser->SetAllowedOrigins({L"res:/104", FromUtf8(world.allowed->Url("/member/"))});
    if (!world.browser->Create(world.window, &world.sink)) {
        fprintf(stderr, "the browser could not be created\n");
        return 1;
    }
    gtk_widget_show_all(world.window);

    int result = RUN_ALL_TESTS();

    // The browser is shut down while its window and the sink it reports to still exist.
    world.browser->Destroy();
    world.browser.reset();
    gtk_widget_destroy(world.window);
    // The world is about to leave scope, so the pointer is cleared before it would dangle.
    g_world = nullptr;
    return result;
}
