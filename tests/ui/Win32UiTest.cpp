// The window classes on the system's own windows: a dialog from a template with its progress bar,
// timers, posts from a worker, input through the modal loop's filter, the answer mode on real
// message boxes and its record, the icon resource and its sizes, and the caption of a renamed
// executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/AppIcon.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WorkerThread.h"
#include "platform/ui/win32/Win32UiBackend.h"
#include "res/DialogTemplates.h"

namespace {

constexpr UINT WM_TEST_END = WM_USER + 1;
constexpr UINT WM_TEST_RUN = WM_USER + 2;
constexpr UINT WM_TEST_SEQ = WM_USER + 3;
constexpr UINT kTemplateId = 4321;
constexpr int kBarId = 1000;

// The style a DIALOGEX resource of this program gives one of its controls, read from the resource
// as the dialog manager is handed it (0 when there is no such dialog or control). The window tree
// cannot show a progress bar's border: the system's progress control takes WS_BORDER off its
// window and draws its frame itself.
DWORD TemplateControlStyle(int dialogId, int controlId) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(dialogId), MAKEINTRESOURCEW(5));
    if (found == nullptr) return 0;
    const auto* base = static_cast<const WORD*>(::LockResource(::LoadResource(module, found)));
    const auto* end = base + ::SizeofResource(module, found) / sizeof(WORD);
    if (base == nullptr || base[0] != 1 || base[1] != 0xFFFF) return 0;  // not a DIALOGEX
    auto dword = [](const WORD* at) {
        DWORD value = 0;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    // A name or an ordinal: none (0), an ordinal (0xFFFF, id), or a string ending in 0.
    auto skip = [end](const WORD* at) {
        if (at >= end) return end;
        if (*at == 0) return at + 1;
        if (*at == 0xFFFF) return at + 2;
        while (at < end && *at != 0) ++at;
        return at + 1;
    };
    const DWORD style = dword(base + 6);
    const WORD items = base[8];
    const WORD* at = skip(skip(skip(base + 13)));  // menu, class, caption
    if (style & DS_SETFONT) at = skip(at + 3);     // size, weight, italic and charset, face
    for (WORD i = 0; i < items && at + 12 < end; ++i) {
        if ((at - base) % 2 != 0) ++at;  // each item starts on a DWORD
        const DWORD itemStyle = dword(at + 4);
        const DWORD id = dword(at + 10);
        const WORD* next = skip(skip(at + 12));  // class, text
        if (next >= end) return 0;
        const WORD extra = *next++;
        at = next + (extra + 1) / 2;
        if (static_cast<int>(id) == controlId) return itemStyle;
    }
    return 0;
}
constexpr UINT kIconId = 128;

std::filesystem::path g_selfPath;

// The process's environment for a scope, as the C runtime sees it (the answer mode reads it there).
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        _putenv_s(name, value);
    }
    ~EnvVar() { _putenv_s(m_name.c_str(), m_old.c_str()); }

  private:
    std::string m_name;
    std::string m_old;  // empty: unset
};

class TempFolder {
  public:
    TempFolder() {
        m_path = std::filesystem::temp_directory_path() /
                 ("qm-win32-ui-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(++s_count));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path operator/(const char* name) const { return m_path / name; }

  private:
    static inline int s_count = 0;
    std::filesystem::path m_path;
};

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TestDlg : public CDialog {
  public:
    explicit TestDlg(UINT templateId = kTemplateId) : CDialog(templateId) {}
    ~TestDlg() override {
        if (worker.joinable()) worker.join();
    }

    std::function<BOOL(TestDlg*)> onInit;
    std::function<void(TestDlg*)> onRun;
    std::function<void(UINT_PTR)> onTimer;
    std::function<BOOL(MSG*)> preTranslate;
    std::vector<UINT> filtered;  // message * 0x100 + low byte of wParam
    std::vector<MSG> filteredMsgs;
    std::vector<BOOL> shows;
    std::vector<UINT> sysCommands;
    std::vector<int> sequence;
    bool sequenceOffUiThread = false;
    int okCalls = 0;
    int cancelCalls = 0;
    std::thread worker;

    BOOL OnInitDialog() override { return onInit ? onInit(this) : TRUE; }
    BOOL PreTranslateMessage(MSG* msg) override {
        filtered.push_back(static_cast<UINT>(msg->message * 0x100 + (msg->wParam & 0xFF)));
        filteredMsgs.push_back(*msg);
        if (preTranslate && preTranslate(msg)) return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }
    // Like the launcher: Enter and Escape never end the window.
    void OnOK() override { ++okCalls; }
    void OnCancel() override { ++cancelCalls; }

    void OnShowWindow(BOOL show, UINT) { shows.push_back(show); }
    void OnTimer(UINT_PTR id) {
        if (onTimer) onTimer(id);
    }
    void OnSysCommand(UINT id, LPARAM) { sysCommands.push_back(id & 0xFFF0); }
    LRESULT OnTestEnd(WPARAM wParam, LPARAM) {
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
    LRESULT OnTestRun(WPARAM, LPARAM) {
        onRun(this);
        return 0;
    }
    LRESULT OnTestSeq(WPARAM wParam, LPARAM) {
        sequenceOffUiThread = sequenceOffUiThread || !UiBackend::Current()->IsUiThread();
        sequence.push_back(static_cast<int>(wParam));
        return 0;
    }

    HWND Native() { return static_cast<HWND>(GetNativeWindow()); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDlg, CDialog)
ON_WM_SHOWWINDOW()
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_MESSAGE(WM_TEST_END, OnTestEnd)
ON_MESSAGE(WM_TEST_RUN, OnTestRun)
ON_MESSAGE(WM_TEST_SEQ, OnTestSeq)
END_MESSAGE_MAP()

// Runs `body` from the dialog's modal loop, then ends the dialog with `code`.
INT_PTR RunInLoop(TestDlg& dlg, std::function<void(TestDlg*)> body, int code = 1) {
    auto init = dlg.onInit;
    dlg.onInit = [init](TestDlg* d) {
        BOOL result = init ? init(d) : TRUE;
        d->PostMessage(WM_TEST_RUN);
        return result;
    };
    dlg.onRun = [body, code](TestDlg* d) {
        body(d);
        d->EndDialog(code);
    };
    return dlg.DoModal();
}

class Win32UiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        DialogTemplate shape;
        shape.caption = L"QMSteamLauncher UPDATE";
        shape.width = 474;
        shape.height = 33;
        shape.decorated = true;
        DialogControlTemplate bar;
        bar.id = kBarId;
        bar.rect = RECT{11, 11, 463, 21};
        shape.controls.push_back(bar);
        RegisterDialogTemplate(kTemplateId, shape);
    }

    ScopedUiBackend m_scope{Win32UiBackend()};
    HangGuard m_guard{"Win32 window test", std::chrono::seconds(90)};
};

TEST_F(Win32UiTest, TemplateDialogShowsItsBarRunsTimersAndEndsOnAWorkersPost) {
    TestDlg dlg;
    HWND native = nullptr;
    HWND bar = nullptr;
    RECT client{};
    LRESULT barPos = -1;
    wchar_t barClass[32] = {};
    bool visibleInLoop = false;
    int fastTicks = 0;
    int killedTicks = 0;
    dlg.onInit = [&](TestDlg* d) {
        native = d->Native();
        d->SendDlgItemMessage(kBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 200));
        d->SendDlgItemMessage(kBarId, PBM_SETPOS, 50, 0);
        d->SetTimer(7, 10);
        d->SetTimer(8, 15);
        return TRUE;
    };
    dlg.onTimer = [&](UINT_PTR id) {
        if (id == 8) {
            // A killed timer ticks no more, while the other one goes on.
            ++killedTicks;
            dlg.KillTimer(8);
            return;
        }
        if (id != 7 || ++fastTicks != 5) return;
        visibleInLoop = ::IsWindowVisible(native) != FALSE;
        bar = dlg.GetDlgItem(kBarId)->m_hWnd;
        ::GetClientRect(native, &client);
        barPos = ::SendMessageW(bar, PBM_GETPOS, 0, 0);
        ::GetClassNameW(bar, barClass, 32);
        HWND target = dlg.m_hWnd;
        dlg.worker = std::thread([target] { ::PostMessage(target, WM_TEST_END, 21, 0); });
    };
    EXPECT_EQ(dlg.DoModal(), 21);
    EXPECT_NE(native, nullptr);
    EXPECT_TRUE(visibleInLoop);
    EXPECT_EQ(dlg.shows, std::vector<BOOL>{TRUE});
    EXPECT_GE(fastTicks, 5);
    EXPECT_EQ(killedTicks, 1);
    EXPECT_EQ(client.right, 474);  // the template's size is the client area's
    EXPECT_EQ(client.bottom, 33);
    EXPECT_STREQ(barClass, PROGRESS_CLASSW);
    EXPECT_EQ(barPos, 250);  // a quarter of the bar, in the backend's thousand steps
    EXPECT_NE(bar, nullptr);
    // The modal run's end destroys the window and its bar.
    EXPECT_FALSE(::IsWindow(native));
    EXPECT_FALSE(::IsWindow(bar));
    EXPECT_EQ(dlg.GetNativeWindow(), nullptr);
}

// What the system shows of a window: the window tree as another program reads it.
struct SeenWindow {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    std::wstring className;
    std::wstring caption;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT client{};
    LOGFONTW font{};
    RECT baseUnits{0, 0, 4, 8};  // the dialog's base units: four and eight dialog units in pixels
    struct Control {
        int id;
        std::wstring className;
        DWORD style;
        RECT rect;  // in the window's client area
    };
    std::vector<Control> controls;
};

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

SeenWindow Look(HWND hwnd) {
    SeenWindow seen;
    seen.hwnd = hwnd;
    seen.owner = ::GetWindow(hwnd, GW_OWNER);
    seen.className = ClassOf(hwnd);
    wchar_t caption[128] = {};
    ::GetWindowTextW(hwnd, caption, 128);
    seen.caption = caption;
    seen.style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    seen.exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    ::GetClientRect(hwnd, &seen.client);
    ::MapDialogRect(hwnd, &seen.baseUnits);
    if (auto font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)))
        ::GetObjectW(font, sizeof(seen.font), &seen.font);
    for (HWND child = ::GetWindow(hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        ::GetWindowRect(child, &rect);
        ::MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
        seen.controls.push_back({::GetDlgCtrlID(child), ClassOf(child),
                                 static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE)), rect});
    }
    return seen;
}

// The launcher window (102) owns nothing and the update window (134) made for it is owned by it,
// as the launcher makes them; every other figure is the template's, held against the figures the
// Linux build reads (res/DialogTemplates.cpp), so the two cannot drift apart.
TEST_F(Win32UiTest, LauncherWindowsAreTheirTemplatesInTheWindowTree) {
    TestDlg launcher(IDD_QMSTEAMLAUNCHER_DIALOG);
    TestDlg update(IDD_QMSTEAMLAUNCHER_SELFUPDATE);
    SeenWindow seenLauncher, seenUpdate;
    HWND updateBar = nullptr;
    HWND templateBar = nullptr;
    int dpi = 96;
    RunInLoop(launcher, [&](TestDlg* d) {
        ASSERT_TRUE(update.Create(IDD_QMSTEAMLAUNCHER_SELFUPDATE, d));
        seenLauncher = Look(d->Native());
        seenUpdate = Look(update.Native());
        if (CWnd* bar = update.GetDlgItem(IDC_SELFUPDATE_PROGRESS)) updateBar = bar->m_hWnd;
        templateBar = ::GetDlgItem(update.Native(), IDC_SELFUPDATE_PROGRESS);
        HDC screen = ::GetDC(nullptr);
        dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        update.DestroyWindow();
    });
    ASSERT_NE(seenLauncher.hwnd, nullptr);
    ASSERT_NE(seenUpdate.hwnd, nullptr);
    EXPECT_EQ(seenLauncher.owner, nullptr);
    EXPECT_EQ(seenUpdate.owner, seenLauncher.hwnd);

    for (const SeenWindow* seen : {&seenLauncher, &seenUpdate}) {
        const UINT id =
            seen == &seenLauncher ? IDD_QMSTEAMLAUNCHER_DIALOG : IDD_QMSTEAMLAUNCHER_SELFUPDATE;
        SCOPED_TRACE(id);
        const DialogResourceTemplate* t = FindDialogTemplate(static_cast<int>(id));
        ASSERT_NE(t, nullptr);
        // Made by the system's dialog manager from the resource, not by a class of our own.
        EXPECT_EQ(seen->className, L"#32770");
        EXPECT_EQ(seen->caption, t->caption);
        auto has = [seen](DWORD bits) { return (seen->style & bits) == bits; };
        EXPECT_TRUE(has(WS_POPUP));
        EXPECT_EQ(has(WS_CAPTION), t->hasCaption);
        EXPECT_EQ(has(WS_SYSMENU), t->hasSysMenu);
        EXPECT_EQ(has(DS_MODALFRAME), t->modalFrame);
        EXPECT_EQ(has(DS_CENTER), t->centered);
        EXPECT_EQ((seen->exStyle & WS_EX_APPWINDOW) != 0, t->appWindow);
        EXPECT_EQ(std::wstring(seen->font.lfFaceName), t->fontName);
        EXPECT_EQ(seen->font.lfHeight, -::MulDiv(t->fontPoints, dpi, 72));
        // The client area is the template's size in the dialog units of its own font.
        auto x = [seen](int dlu) { return ::MulDiv(dlu, seen->baseUnits.right, 4); };
        auto y = [seen](int dlu) { return ::MulDiv(dlu, seen->baseUnits.bottom, 8); };
        EXPECT_EQ(seen->client.right, x(t->widthDlu));
        EXPECT_EQ(seen->client.bottom, y(t->heightDlu));
        ASSERT_EQ(seen->controls.size(), t->controlCount);
        for (size_t i = 0; i < t->controlCount; ++i) {
            const DialogResourceControl& want = t->controls[i];
            const SeenWindow::Control& got = seen->controls[i];
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.className, want.className);
            // Not the border: the window tree shows no WS_BORDER on a dialog's controls.
            EXPECT_EQ((got.style & PBS_SMOOTH) != 0, want.smooth);
            // The dialog manager converts a control's position and its size each on its own, as
            // the system's does, so their rounding adds up (it shows with Tahoma's units).
            EXPECT_EQ(got.rect.left, x(want.xDlu));
            EXPECT_EQ(got.rect.top, y(want.yDlu));
            EXPECT_EQ(got.rect.right, x(want.xDlu) + x(want.widthDlu));
            EXPECT_EQ(got.rect.bottom, y(want.yDlu) + y(want.heightDlu));
        }
    }
    // The window classes' progress control is the template's control 1000 itself, made from a
    // template that gives it its border.
    EXPECT_NE(
        TemplateControlStyle(IDD_QMSTEAMLAUNCHER_SELFUPDATE, IDC_SELFUPDATE_PROGRESS) & WS_BORDER,
        0u);
    EXPECT_EQ(TemplateControlStyle(IDD_QMSTEAMLAUNCHER_SELFUPDATE, 4242), 0u);
    ASSERT_EQ(seenUpdate.controls.size(), 1u);
    EXPECT_NE(templateBar, nullptr);
    EXPECT_EQ(updateBar, templateBar);
}

TEST_F(Win32UiTest, PostsFromAWorkerRunInOrderOnTheUiThread) {
    TestDlg dlg;
    constexpr int kPosts = 500;
    dlg.onInit = [](TestDlg* d) {
        HWND target = d->m_hWnd;
        d->worker = std::thread([target] {
            for (int i = 0; i < kPosts; ++i) ::PostMessage(target, WM_TEST_SEQ, i, 0);
            ::PostMessage(target, WM_TEST_END, 5, 0);
        });
        return TRUE;
    };
    EXPECT_EQ(dlg.DoModal(), 5);
    ASSERT_EQ(dlg.sequence.size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(dlg.sequence[i], i);
    EXPECT_FALSE(dlg.sequenceOffUiThread);
}

// Input the system queues for the window (or for any window inside it) reaches the filter before
// it is dispatched, with the window's handle, the pointer on the screen and the point in the
// window's client area.
TEST_F(Win32UiTest, InputGoesThroughTheFilterBeforeTheDialogDefaults) {
    TestDlg dlg;
    HWND native = nullptr;
    POINT clickOnScreen{};
    EXPECT_EQ(RunInLoop(dlg,
                        [&](TestDlg* d) {
                            native = d->Native();
                            HWND child =
                                ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                                                  10, 10, native, nullptr, nullptr, nullptr);
                            ASSERT_NE(child, nullptr);
                            // The child fills the client area; the click is at (5, 6) in it.
                            clickOnScreen = POINT{5, 6};
                            ::ClientToScreen(child, &clickOnScreen);
                            ::PostMessageW(native, WM_KEYDOWN, VK_ESCAPE, 1);
                            ::PostMessageW(native, WM_KEYDOWN, VK_RETURN, 1);
                            ::PostMessageW(child, WM_KEYDOWN, VK_F12, 1);
                            ::PostMessageW(native, WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29));
                            ::PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
                            ::PostMessageW(native, WM_SYSCOMMAND, SC_CLOSE, 0);
                            UiBackend::Current()->RunModalLoop(
                                [d] { return d->sysCommands.size() >= 2; });
                        }),
              1);
    std::vector<UINT> expected = {WM_KEYDOWN * 0x100 + VK_ESCAPE, WM_KEYDOWN * 0x100 + VK_RETURN,
                                  WM_KEYDOWN * 0x100 + VK_F12, WM_SYSKEYDOWN * 0x100 + VK_F4,
                                  WM_LBUTTONDOWN * 0x100 + MK_LBUTTON};
    EXPECT_EQ(dlg.filtered, expected);
    EXPECT_EQ(dlg.cancelCalls, 1);
    EXPECT_EQ(dlg.okCalls, 1);
    // Alt+F4 and the close box are the system close command.
    EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{SC_CLOSE, SC_CLOSE}));
    ASSERT_EQ(dlg.filteredMsgs.size(), expected.size());
    for (const MSG& m : dlg.filteredMsgs) EXPECT_EQ(m.hwnd, native);
    const MSG& click = dlg.filteredMsgs.back();
    EXPECT_EQ(click.pt.x, clickOnScreen.x);
    EXPECT_EQ(click.pt.y, clickOnScreen.y);
    EXPECT_EQ(LOWORD(click.lParam), 5);
    EXPECT_EQ(HIWORD(click.lParam), 6);
}

// The pointer as the system's input: SendInput on the primary screen.
void MousePointer(int x, int y, DWORD buttons = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx =
        (x * 65536 + ::GetSystemMetrics(SM_CXSCREEN) - 1) / ::GetSystemMetrics(SM_CXSCREEN);
    input.mi.dy =
        (y * 65536 + ::GetSystemMetrics(SM_CYSCREEN) - 1) / ::GetSystemMetrics(SM_CYSCREEN);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    ::SendInput(1, &input, sizeof(input));
}

// The launcher's drag band: a press the filter answers with a posted caption press moves the
// window with the pointer, the spot taken staying under it, while the content still gets the click.
TEST_F(Win32UiTest, ACaptionPressPostedFromTheFilterMovesTheWindow) {
    TestDlg dlg(0);
    dlg.SetTemplate(DialogTemplate{L"Drag", 300, 200, false, false, {}});
    std::atomic<bool> pressed{false};
    RECT after{};
    dlg.preTranslate = [&](MSG* msg) {
        if (msg->message != WM_LBUTTONDOWN) return FALSE;
        dlg.PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(msg->pt.x, msg->pt.y));
        pressed = true;
        return FALSE;
    };
    RunInLoop(dlg, [&](TestDlg* d) {
        d->MoveWindow(100, 100, 300, 200);
        ::SetForegroundWindow(d->Native());
        HWND target = d->m_hWnd;
        d->worker = std::thread([&pressed, target] {
            MousePointer(150, 110);
            MousePointer(150, 110, MOUSEEVENTF_LEFTDOWN);
            for (int i = 0; i < 200 && !pressed; ++i) ::Sleep(10);
            ::Sleep(200);
            for (int step = 1; step <= 5; ++step) {
                MousePointer(150 + step * 10, 110 + step * 6);
                ::Sleep(30);
            }
            MousePointer(200, 140, MOUSEEVENTF_LEFTUP);
            ::Sleep(200);
            ::PostMessage(target, WM_TEST_SEQ, 1, 0);
        });
        UiBackend::Current()->RunModalLoop([d] { return !d->sequence.empty(); });
        d->GetWindowRect(&after);
    });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(after.left, 150);
    EXPECT_EQ(after.top, 130);
    EXPECT_EQ(after.right - after.left, 300);
}

// The browser's host window goes into the container and is kept the size of the client area.
TEST_F(Win32UiTest, AChildOfTheContainerFillsTheClientArea) {
    TestDlg dlg(0);
    dlg.SetTemplate(DialogTemplate{L"Page", 300, 200, false, false, {}});
    RECT first{};
    RECT second{};
    RunInLoop(dlg, [&](TestDlg* d) {
        HWND container = static_cast<HWND>(d->GetNativeContainer());
        HWND host = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1,
                                      container, nullptr, nullptr, nullptr);
        ::GetWindowRect(host, &first);
        ::OffsetRect(&first, -first.left, -first.top);
        d->MoveWindow(10, 10, 468, 558);
        ::GetWindowRect(host, &second);
        ::OffsetRect(&second, -second.left, -second.top);
    });
    EXPECT_EQ(first.right, 300);
    EXPECT_EQ(first.bottom, 200);
    EXPECT_EQ(second.right, 468);
    EXPECT_EQ(second.bottom, 558);
}

// Test hook: the boxes the system shows on this thread, by caption, and whether the window
// under test took input while each was up.
std::vector<std::wstring> g_shownBoxes;
HWND g_windowUnderBoxes = nullptr;
std::vector<bool> g_windowEnabledUnderBoxes;
LRESULT CALLBACK SeeBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        ::GetClassNameW(box, className, 16);
        if (std::wcscmp(className, L"#32770") == 0) {
            wchar_t caption[64] = {};
            ::GetWindowTextW(box, caption, 64);
            g_shownBoxes.emplace_back(caption);
            g_windowEnabledUnderBoxes.push_back(::IsWindowEnabled(g_windowUnderBoxes) != FALSE);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(Win32UiTest, AnswerModeAnswersShownBoxesAndRecordsThem) {
    TempFolder dir;
    std::filesystem::path log = dir / "boxes.txt";
    EnvVar mode("QM_MESSAGEBOX", "auto");
    EnvVar answers("QM_MESSAGEBOX_ANSWERS", "no,yes");
    EnvVar logEnv("QM_MESSAGEBOX_LOG", log.string().c_str());
    ResetMessageBoxAnswers();
    g_shownBoxes.clear();
    g_windowEnabledUnderBoxes.clear();
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, SeeBoxes, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);

    CWinApp app;
    TestDlg dlg;
    std::atomic<int> workerAnswer{0};
    int ownedAnswer = 0;
    int plainAnswer = 0;
    std::vector<int> ticksAroundWait;
    CWorkerThread boxWorker;
    dlg.onInit = [&](TestDlg* d) {
        app.m_pMainWnd = d;
        g_windowUnderBoxes = d->Native();
        d->SetTimer(9, 10);
        return TRUE;
    };
    int ticks = 0;
    dlg.onTimer = [&](UINT_PTR) { ++ticks; };
    EXPECT_EQ(RunInLoop(
                  dlg,
                  [&](TestDlg*) {
                      // A worker's box while the UI thread waits for that worker: no timer
                      // runs in the wait, and the box is shown and answered all the same.
                      ASSERT_TRUE(boxWorker.Start([&] {
                          workerAnswer =
                              AfxMessageBox(L"Exit Launcher?", MB_YESNO | MB_ICONQUESTION);
                      }));
                      ticksAroundWait.push_back(ticks);
                      EXPECT_TRUE(WaitForThread(boxWorker));
                      ticksAroundWait.push_back(ticks);
                      // The UI thread's own boxes, one owned by the window.
                      ownedAnswer = AfxMessageBox(L"Update now?", MB_YESNO);
                      plainAnswer =
                          MessageBoxW(nullptr, L"Failed to run\tit\nnow", L"Other", MB_ICONERROR);
                  },
                  3),
              3);
    app.m_pMainWnd = nullptr;
    ::UnhookWindowsHookEx(hook);

    EXPECT_EQ(workerAnswer, IDNO);
    EXPECT_EQ(ownedAnswer, IDYES);
    EXPECT_EQ(plainAnswer, IDOK);  // the list is used up: the default button
    ASSERT_EQ(ticksAroundWait.size(), 2u);
    EXPECT_EQ(ticksAroundWait[0], ticksAroundWait[1]);
    EXPECT_EQ(g_shownBoxes,
              (std::vector<std::wstring>{L"ui_win32_tests", L"ui_win32_tests", L"Other"}));
    // Owned or not, no box leaves the window open to input.
    EXPECT_EQ(g_windowEnabledUnderBoxes, (std::vector<bool>{false, false, false}));
    std::vector<std::string> expected = {
        "ui_win32_tests\tquestion\tyesno\tExit Launcher?\tno",
        "ui_win32_tests\tquestion\tyesno\tUpdate now?\tyes",
        "Other\terror\tok\tFailed to run\\tit\\nnow\tok",
    };
    EXPECT_EQ(ReadLines(log), expected);
}

TEST_F(Win32UiTest, IconComesFromTheExecutablesResourceAndReachesTheWindow) {
    HICON icon = LoadAppIcon(kIconId, nullptr, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadAppIcon(kIconId, nullptr, 0), icon);
    EXPECT_EQ(LoadAppIcon(kIconId + 1, nullptr, 0), nullptr);  // no such resource
    TestDlg dlg;
    LRESULT big = 0;
    LRESULT small = 0;
    RunInLoop(dlg, [&](TestDlg* d) {
        d->SetIcon(icon, TRUE);
        d->SetIcon(icon, FALSE);
        big = ::SendMessageW(d->Native(), WM_GETICON, ICON_BIG, 0);
        small = ::SendMessageW(d->Native(), WM_GETICON, ICON_SMALL, 0);
    });
    EXPECT_EQ(reinterpret_cast<HICON>(big), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(small), icon);
}

// The resource holds an image drawn for each size the system shows the icon at: the caption's
// small icon, the window's and the folder views' large ones. The system's own pick of the best
// image for a size must land on an image of exactly that size, a different one for each.
TEST_F(Win32UiTest, IconResourceHoldsAnImageOfEachSizeShown) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(kIconId), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(module, group)));
    ASSERT_NE(directory, nullptr);
    std::vector<int> imageIds;
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
        ASSERT_NE(image, nullptr);
        HICON icon = ::CreateIconFromResourceEx(
            static_cast<BYTE*>(::LockResource(::LoadResource(module, image))),
            ::SizeofResource(module, image), TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
        imageIds.push_back(id);
    }
    std::sort(imageIds.begin(), imageIds.end());
    EXPECT_EQ(std::adjacent_find(imageIds.begin(), imageIds.end()), imageIds.end());
}

TEST(Win32App, NameAndCommandLineTail) {
    EXPECT_EQ(AppNameFromModulePath(L"C:\\Games\\QM\\QMSteamLauncher.exe"),
              CString(L"QMSteamLauncher"));
    EXPECT_EQ(AppNameFromModulePath(L"Z:\\tmp/mixed\\Renamed.exe"), CString(L"Renamed"));
}

// The caption of a box is the name the executable has now: AfxWinMain on the Win32 backend, in a
// copy of this program named like the launcher.
TEST(Win32AppRun, BoxCaptionFollowsTheExecutableName) {
    TempFolder dir;
    std::filesystem::path copy = dir / "QMSteamLauncher.exe";
    std::filesystem::copy_file(g_selfPath, copy);
    std::filesystem::path log = dir / "boxes.txt";
    EnvVar mode("QM_MESSAGEBOX", "auto");
    EnvVar answers("QM_MESSAGEBOX_ANSWERS", "");
    EnvVar logEnv("QM_MESSAGEBOX_LOG", log.string().c_str());

    std::wstring commandLine = L"\"" + copy.wstring() + L"\" --show-box \"two words\"";
    // On this test's desktop, as Windows itself would start it (Wine would pick its default one).
    wchar_t desktop[128] = {};
    ASSERT_TRUE(::GetUserObjectInformationW(::GetThreadDesktop(::GetCurrentThreadId()), UOI_NAME,
                                            desktop, sizeof(desktop), nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(copy.wstring().c_str(), commandLine.data(), nullptr, nullptr,
                                 FALSE, 0, nullptr, nullptr, &startup, &process));
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);
    std::vector<std::string> expected = {
        "QMSteamLauncher\terror\tok\tFailed to run it: --show-box \"two words\"\tok"};
    EXPECT_EQ(ReadLines(log), expected);
}

// The program the caption test runs under another name: a real application start-up whose
// InitInstance shows one box with its command line.
class BoxApp : public CWinApp {
  public:
    BOOL InitInstance() override {
        CString text = L"Failed to run it: ";
        text += m_lpCmdLine;
        AfxMessageBox(text.c_str(), MB_ICONERROR);
        return FALSE;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--show-box") == 0) {
        BoxApp app;
        return AfxWinMain(argc, argv);
    }
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    g_selfPath = self;
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && !InitWin32Ui()) {
        std::fprintf(stderr, "cannot set up the window system\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
