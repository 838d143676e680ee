// The system browser control's host in a plain window of the test's own, as far as a machine
// without a rendering engine lets it go: the control is made, sited and in-place active, takes
// its settings, refuses what the window must never do, and its navigation request reaches a
// local server with the flags' effect. Pages never finish here (no engine): the test waits for
// the request, not for the page, and checks that ending the browser mid-load is clean.
#include <gtest/gtest.h>

// windows.h (through WindowsApi.h) before the other system headers.
// clang-format off
#include "platform/text/WindowsApi.h"
#include <mshtmhst.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/win32/ComRef.h"
#include "platform/browser/win32/Win32Browser.h"
#include "platform/text/Ansi.h"

namespace {

class RecordingSink : public BrowserEvents {
  public:
    std::vector<std::string> log;
    void OnNavigateComplete(BrowserFrame*, const CString& url) override {
        log.push_back("navigate " + ToUtf8(url));
    }
    void OnDocumentComplete(BrowserFrame*, const CString& url) override {
        log.push_back("complete " + ToUtf8(url));
    }
    void OnExternalCall(const CString& method, const CString&, const CString&,
                        const CString&) override {
        log.push_back("call " + ToUtf8(method));
    }
};

std::string ServerDir() {
    const char* dir = std::getenv("QM_BROWSER_TEST_SERVER");
    return dir != nullptr ? dir : "";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs the window's messages until done() or the deadline.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

class Win32HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSW cls{};
        cls.lpfnWndProc = ::DefWindowProcW;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.lpszClassName = L"QMBrowserHostTest";
        ::RegisterClassW(&cls);
        // Never shown: the control needs a window to live in, not a visible one.
        m_window = ::CreateWindowExW(0, L"QMBrowserHostTest", L"browser host", WS_OVERLAPPEDWINDOW,
                                     0, 0, 468, 558, nullptr, nullptr, cls.hInstance, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_browser = CreateWin32Browser();
    }
    void TearDown() override {
        m_browser.reset();
        if (m_window) ::DestroyWindow(m_window);
    }

    HWND m_window = nullptr;
    std::unique_ptr<BrowserHost> m_browser;
    RecordingSink m_sink;
};

TEST_F(Win32HostTest, IsMadeOnlyInAWindowOnceAndDoesNothingBefore) {
    EXPECT_FALSE(m_browser->Navigate2(L"http://127.0.0.1:9/", 0));
    EXPECT_FALSE(m_browser->LoadResourcePage(L"res:/104"));
    EXPECT_FALSE(m_browser->PutSilent(true));
    EXPECT_FALSE(m_browser->GoForward());
    EXPECT_EQ(m_browser->GetLocationURL(), L"");

    EXPECT_FALSE(m_browser->Create(nullptr, &m_sink));
    EXPECT_FALSE(m_browser->Create(reinterpret_cast<void*>(0x5a5a), &m_sink));  // no such window
    EXPECT_FALSE(m_browser->Create(m_window, nullptr));
    ASSERT_TRUE(m_browser->Create(m_window, &m_sink));
    EXPECT_FALSE(m_browser->Create(m_window, &m_sink));
    // The control's own window sits in ours.
    EXPECT_NE(::GetWindow(m_window, GW_CHILD), nullptr);

    EXPECT_TRUE(m_browser->PutSilent(true));
    EXPECT_TRUE(m_browser->GetSilent());
    EXPECT_FALSE(m_browser->GoForward());  // no history yet
    // Nothing was ever fetched from there, so the cache holds nothing to remove.
    EXPECT_FALSE(m_browser->DeleteUrlCacheEntry(L"http://127.0.0.1:9/never-fetched"));

    m_browser->Destroy();
    EXPECT_EQ(::GetWindow(m_window, GW_CHILD), nullptr);
    m_browser->Destroy();  // twice is fine
    // Made again in the same window after its end.
    EXPECT_TRUE(m_browser->Create(m_window, &m_sink));
}

TEST_F(Win32HostTest, NavigationReachesTheServerAndEndingMidLoadIsClean) {
    const std::string dir = ServerDir();
    ASSERT_FALSE(dir.empty()) << "QM_BROWSER_TEST_SERVER names the request-logging server's folder";
    const std::string port = ReadFile(dir + "/port");
    ASSERT_FALSE(port.empty());
    const std::string base = "http://127.0.0.1:" + port;

    ASSERT_TRUE(m_browser->Create(m_window, &m_sink));
    ASSERT_TRUE(m_browser->PutSilent(true));
    m_browser->SetExternalDispatch({L"LauncherHidden"});
    m_browser->SetAllowedOrigins({L"res:/", FromUtf8(base)});

    // What the window must never do does not leave the browser.
    EXPECT_FALSE(m_browser->Navigate2(FromUtf8(base + "/new-window"), navOpenInNewWindow));
    EXPECT_FALSE(m_browser->Navigate2(L"steam://run/1", 0));

    std::string probe = "/member/steam/gate?probe=" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(m_browser->Navigate2(FromUtf8(base + probe),
                                     navNoHistory | navNoReadFromCache | navNoWriteToCache));
    std::string log;
    bool arrived = PumpUntil(
        [&] {
            log = ReadFile(dir + "/requests.log");
            return log.find("GET " + probe + "\n") != std::string::npos;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(arrived) << "requests seen:\n" << log;
    EXPECT_EQ(log.find("/new-window"), std::string::npos);
    EXPECT_EQ(m_browser->GetLocationURL(), FromUtf8(base + probe));

    // Ended while the page is still on its way (here it never completes): no event after it,
    // and the window is left as it was.
    m_browser->Destroy();
    size_t seen = m_sink.log.size();
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(m_sink.log.size(), seen);
    EXPECT_EQ(::GetWindow(m_window, GW_CHILD), nullptr);
    EXPECT_FALSE(m_browser->Navigate2(FromUtf8(base + probe), 0));
}

TEST_F(Win32HostTest, ResourcePagesAreAskedOfTheExecutableAndReportedInTheProgramsForm) {
    ASSERT_TRUE(m_browser->Create(m_window, &m_sink));
    ASSERT_TRUE(m_browser->LoadResourcePage(L"res:/104"));
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(m_browser->GetLocationURL(), L"res:/104");
    EXPECT_FALSE(m_browser->LoadResourcePage(L"http://127.0.0.1:9/"));
}

TEST_F(Win32HostTest, ScriptCallsFromTheControlPassTheOriginCheckBeforeReachingTheWindow) {
    std::vector<CString> refusals;
    m_browser->SetRefusalReporter([&](const CString& line) { refusals.push_back(line); });
    m_browser->SetExternalDispatch({L"LauncherHidden", L"not a name"});
    m_browser->SetAllowedOrigins({L"res:/"});
    EXPECT_EQ(Win32BrowserDocHost(m_browser.get()), nullptr);
    ASSERT_TRUE(m_browser->Create(m_window, &m_sink));

    // Where the control asks for window.external: the dispatch map's methods, and only those.
    auto* host = static_cast<IDocHostUIHandler*>(Win32BrowserDocHost(m_browser.get()));
    ASSERT_NE(host, nullptr);
    IDispatch* raw = nullptr;
    ASSERT_EQ(host->GetExternal(&raw), S_OK);
    ComRef<IDispatch> external(raw);
    ASSERT_TRUE(external);
    auto idOf = [&](const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        return SUCCEEDED(external->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) ? id : DISPID_UNKNOWN;
    };
    EXPECT_EQ(idOf(L"not a name"), DISPID_UNKNOWN);
    DISPID hidden = idOf(L"LauncherHidden");
    ASSERT_NE(hidden, DISPID_UNKNOWN);

    auto call = [&] {
        VARIANT arg;
        VariantInit(&arg);
        V_VT(&arg) = VT_BSTR;
        V_BSTR(&arg) = SysAllocString(L"secret-key");
        DISPPARAMS params{&arg, nullptr, 1, 0};
        HRESULT hr = external->Invoke(hidden, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                      nullptr, nullptr);
        VariantClear(&arg);
        return hr;
    };
    // No document of an allowed origin is shown (no page has loaded): refused, reported without
    // the argument, and the window hears nothing.
    EXPECT_EQ(call(), S_OK);
    EXPECT_TRUE(m_sink.log.empty());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], L"Script call refused: LauncherHidden from (no origin)");

    // A page may keep the object past the browser's end: its calls then reach nobody at all.
    m_browser->Destroy();
    EXPECT_EQ(call(), S_OK);
    EXPECT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(m_sink.log.empty());
}

}  // namespace
