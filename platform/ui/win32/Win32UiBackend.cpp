#include "platform/ui/win32/Win32UiBackend.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "platform/ui/Wnd.h"

// This file shows the system's own box.
#undef MessageBoxW

namespace {

constexpr wchar_t kWindowClass[] = L"QMSteamLauncherWindow";
constexpr wchar_t kTaskClass[] = L"QMSteamLauncherTasks";
// The message that carries a posted task (lParam: a heap std::function, or 0 for a wake-up).
constexpr UINT kTaskMessage = WM_APP + 1;
// The answer mode's timer on a message box, and the box's property holding the answer.
constexpr UINT_PTR kAnswerTimer = 0x514D;
constexpr wchar_t kAnswerProperty[] = L"QMSteamLauncherAnswer";
// The backend's state of a top-level window it made, on the window itself: its own class's
// windows and the dialogs made from the program's resources (the system's dialog class) alike.
constexpr wchar_t kWindowProperty[] = L"QMSteamLauncherWindow";

struct Win32Win {
    CWnd* wnd = nullptr;
    HWND hwnd = nullptr;
    std::vector<HWND> controls;  // the template's controls, left where the template puts them
    std::function<bool(MSG*)> keyHook;
};

HINSTANCE g_instance = nullptr;
ATOM g_windowClass = 0;
HWND g_taskWindow = nullptr;
std::thread::id g_uiThread;
// Set while a template control is being made, so that its creation notice does not size it.
bool g_creatingControl = false;

Win32Win* Win(CWnd* wnd) {
    return static_cast<Win32Win*>(wnd->m_pBackendWindow);
}

// The window of an object that may be null or have no native side yet (an owner, say): null then.
HWND HandleOf(CWnd* wnd) {
    return wnd && wnd->m_pBackendWindow ? Win(wnd)->hwnd : nullptr;
}

Win32Win* WinOf(HWND hwnd) {
    return static_cast<Win32Win*>(::GetPropW(hwnd, kWindowProperty));
}

bool IsTemplateControl(const Win32Win* win, HWND child) {
    for (HWND control : win->controls)
        if (control == child) return true;
    return false;
}

// The one child that is not a template control fills the client area (the browser's host).
void FitChild(Win32Win* win, HWND child) {
    if (IsTemplateControl(win, child)) return;
    RECT client;
    ::GetClientRect(win->hwnd, &client);
    ::SetWindowPos(child, nullptr, 0, 0, client.right, client.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void FitChildren(Win32Win* win) {
    for (HWND child = ::GetWindow(win->hwnd, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        FitChild(win, child);
    }
}

// What both kinds of top-level window do with a message for their object; true when it was
// handled here, with its result in *result.
bool HandleOwnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    Win32Win* win = WinOf(hwnd);
    if (win && message == WM_NCDESTROY) {
        // Destroyed by the system (its owner went first): the object keeps no dead handle.
        ::RemovePropW(hwnd, kWindowProperty);
        win->hwnd = nullptr;
        return false;
    }
    // Nothing reaches the object before it has its handle, nor once its native side is going.
    CWnd* wnd = win ? win->wnd : nullptr;
    if (!wnd || wnd->m_hWnd != hwnd) return false;
    *result = 0;
    switch (message) {
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                case SC_MINIMIZE:
                case SC_RESTORE:
                    // The handler may destroy the window: nothing of it is touched after.
                    wnd->SendMessage(WM_SYSCOMMAND, wParam, lParam);
                    return true;
                default:
                    return false;
            }
        case WM_CLOSE:
            wnd->SendMessage(WM_CLOSE);
            return true;
        case WM_TIMER:
            // Timers with a procedure of their own never get here; these are the object's.
            CWnd::DeliverTimer(hwnd, wParam);
            return true;
        case WM_SIZE:
            FitChildren(win);
            return false;
        case WM_PARENTNOTIFY:
            if (LOWORD(wParam) == WM_CREATE && !g_creatingControl) {
                FitChild(win, reinterpret_cast<HWND>(lParam));
            }
            return false;
        default:
            return false;
    }
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetPropW(hwnd, kWindowProperty, create->lpCreateParams);
    }
    LRESULT result = 0;
    if (HandleOwnMessage(hwnd, message, wParam, lParam, &result)) return result;
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The procedure of the dialogs made from the program's resources; the system's dialog class
// does the rest (its background, font and focus).
INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetPropW(hwnd, kWindowProperty, reinterpret_cast<HANDLE>(lParam));
        // The window classes decide where the focus goes.
        return FALSE;
    }
    LRESULT result = 0;
    if (!HandleOwnMessage(hwnd, message, wParam, lParam, &result)) return FALSE;
    // The handler may have destroyed the window; setting a dead window's result does nothing.
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

// A copy of dialog resource `id` of the module, to be made hidden: the window classes show a
// dialog themselves once its OnInitDialog has run. Empty when there is no such resource.
std::vector<DWORD> HiddenDialogTemplate(HINSTANCE module, UINT id) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = ::SizeofResource(module, found);
    // A dialog's template is a few hundred bytes; one past 64 KiB is no template of ours (and the
    // bound keeps the copy's size arithmetic far from overflowing a 32-bit size_t).
    constexpr DWORD kMaxTemplateBytes = 64 * 1024;
    if (!bytes || size < sizeof(DLGTEMPLATE) || size > kMaxTemplateBytes) return {};
    std::vector<DWORD> copy((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    std::memcpy(copy.data(), bytes, size);
    // DIALOGEX begins with its version 1 and the 0xFFFF signature, then help id, extended
    // style and style; a plain DIALOG begins with its style.
    const auto* words = reinterpret_cast<const WORD*>(copy.data());
    const bool extended = words[0] == 1 && words[1] == 0xFFFF;
    DWORD& style = copy[extended ? 3 : 0];
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    return copy;
}

LRESULT CALLBACK TaskProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTaskMessage) {
        if (auto* task = reinterpret_cast<std::function<void()>*>(lParam)) {
            (*task)();
            delete task;
        }
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

bool IsMouse(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// The backend's top-level window a message's window belongs to, or null.
Win32Win* OwnWindowOf(HWND hwnd) {
    if (!hwnd) return nullptr;
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    Win32Win* win = root ? WinOf(root) : nullptr;
    return win && win->wnd && win->wnd->m_hWnd == root ? win : nullptr;
}

// The input filter of the window a message is for; true when the message must not be dispatched.
bool PreTranslate(MSG& msg) {
    if (!IsRoutedInputMessage(msg.message) &&
        !(msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST))
        return false;
    Win32Win* win = OwnWindowOf(msg.hwnd);
    if (!win) return false;
    HWND root = win->hwnd;
    if (IsRoutedInputMessage(msg.message)) {
        MSG routed = msg;
        routed.hwnd = root;
        if (IsMouse(msg.message)) {
            POINT pt{static_cast<short>(LOWORD(msg.lParam)),
                     static_cast<short>(HIWORD(msg.lParam))};
            ::ClientToScreen(msg.hwnd, &pt);
            routed.pt = pt;
            ::ScreenToClient(root, &pt);
            routed.lParam = MAKELPARAM(pt.x, pt.y);
        }
        if (win->wnd->RouteInputMessage(routed)) return true;
        // The filter may have destroyed the window.
        win = OwnWindowOf(msg.hwnd);
        if (!win) return true;
    }
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && win->keyHook) {
        return win->keyHook(&msg);
    }
    return false;
}

// The answer mode: the box about to be shown takes this answer once the hook sees it.
thread_local int t_pendingAnswer = 0;
thread_local UINT t_pendingDelayMs = 100;

VOID CALLBACK PressAnswer(HWND box, UINT, UINT_PTR id, DWORD) {
    // Answered only once the box is on screen, so that the whole path a person sees is exercised.
    if (!::IsWindowVisible(box)) return;
    ::KillTimer(box, id);
    auto answer = static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropW(box, kAnswerProperty)));
    ::RemovePropW(box, kAnswerProperty);
    if (answer == 0) return;
    // What the button itself sends when it is clicked.
    ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
}

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_pendingAnswer != 0) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t className[16] = {};
        ::GetClassNameW(box, className, 16);
        // A message box is a system dialog ("#32770"); its buttons are made after it.
        if (std::wcscmp(className, L"#32770") == 0) {
            ::SetPropW(box, kAnswerProperty,
                       reinterpret_cast<HANDLE>(static_cast<INT_PTR>(t_pendingAnswer)));
            t_pendingAnswer = 0;
            // The box's own loop runs this timer.
            ::SetTimer(box, kAnswerTimer, t_pendingDelayMs, PressAnswer);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

class Win32Backend : public UiBackend {
  public:
    bool IsUiThread() const override { return std::this_thread::get_id() == g_uiThread; }

    void Post(std::function<void()> task) override {
        if (!g_taskWindow) {
            // A post with no window would go to the posting thread, where no one runs it.
            std::fputs("a message was posted before the window system was set up\n", stderr);
            return;
        }
        auto* heap = new std::function<void()>(std::move(task));
        if (!::PostMessageW(g_taskWindow, kTaskMessage, 0, reinterpret_cast<LPARAM>(heap))) {
            // Only a full queue (10000 messages) refuses a post.
            std::fprintf(stderr, "a posted message was lost (error %lu)\n", ::GetLastError());
            delete heap;
        }
    }

    void CreateNativeWindow(CWnd* wnd, const WindowStyle& style) override {
        // A dialog's window: a popup, framed like a dialog when it has a caption.
        DWORD windowStyle = WS_POPUP | WS_CLIPCHILDREN;
        // An owned window has no taskbar entry of its own.
        HWND owner = HandleOf(style.owner);
        DWORD exStyle = (owner ? 0 : WS_EX_APPWINDOW) | (style.topmost ? WS_EX_TOPMOST : 0);
        if (style.decorated) {
            windowStyle |= WS_CAPTION | WS_SYSMENU;
            exStyle |= WS_EX_DLGMODALFRAME;
        }
        if (style.resizable) windowStyle |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        int width = CW_USEDEFAULT;
        int height = CW_USEDEFAULT;
        if (style.width > 0 && style.height > 0) {
            RECT frame{0, 0, style.width, style.height};
            ::AdjustWindowRectEx(&frame, windowStyle, FALSE, exStyle);
            width = frame.right - frame.left;
            height = frame.bottom - frame.top;
        }
        auto* win = new Win32Win;
        win->wnd = wnd;
        HWND hwnd = ::CreateWindowExW(exStyle, kWindowClass, style.title.c_str(), windowStyle,
                                      CW_USEDEFAULT, CW_USEDEFAULT, width, height, owner, nullptr,
                                      g_instance, win);
        if (!hwnd) {
            std::fprintf(stderr, "cannot make a window (error %lu)\n", ::GetLastError());
            delete win;
            return;
        }
        win->hwnd = hwnd;
        wnd->m_pBackendWindow = win;
    }

    void CreateProgressBar(CWnd* dialog, CWnd* control, const RECT& rect) override {
        Win32Win* parent = Win(dialog);
        g_creatingControl = true;
        HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, rect.left,
                                     rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                     parent->hwnd, nullptr, g_instance, nullptr);
        g_creatingControl = false;
        if (!bar) return;
        ::SendMessageW(bar, PBM_SETRANGE32, 0, kProgressSteps);
        parent->controls.push_back(bar);
        auto* win = new Win32Win;
        win->wnd = control;
        win->hwnd = bar;
        m_controls.push_back(win);
        control->m_pBackendWindow = win;
    }

    bool CreateDialogFromResource(CWnd* dialog, UINT templateId, CWnd* owner,
                                  std::vector<int>* progressBarIds) override {
        std::vector<DWORD> dialogTemplate = HiddenDialogTemplate(g_instance, templateId);
        if (dialogTemplate.empty()) return false;
        HWND ownerWindow = HandleOf(owner);
        auto* win = new Win32Win;
        win->wnd = dialog;
        HWND hwnd = ::CreateDialogIndirectParamW(
            g_instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), ownerWindow,
            DialogProcedure, reinterpret_cast<LPARAM>(win));
        if (!hwnd) {
            std::fprintf(stderr, "cannot make dialog %u (error %lu)\n", templateId,
                         ::GetLastError());
            delete win;
            // The resource is there: a registered copy would only hide the fault.
            return true;
        }
        win->hwnd = hwnd;
        for (HWND child = ::GetWindow(hwnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            win->controls.push_back(child);
            wchar_t className[32] = {};
            ::GetClassNameW(child, className, 32);
            if (::_wcsicmp(className, PROGRESS_CLASSW) == 0)
                progressBarIds->push_back(::GetDlgCtrlID(child));
        }
        dialog->m_pBackendWindow = win;
        return true;
    }

    void AttachResourceControl(CWnd* dialog, int id, CWnd* control) override {
        HWND bar = ::GetDlgItem(Win(dialog)->hwnd, id);
        if (!bar) return;
        ::SendMessageW(bar, PBM_SETRANGE32, 0, kProgressSteps);
        auto* win = new Win32Win;
        win->wnd = control;
        win->hwnd = bar;
        m_controls.push_back(win);
        control->m_pBackendWindow = win;
    }

    void SetProgressFraction(CWnd* control, double fraction) override {
        ::SendMessageW(Win(control)->hwnd, PBM_SETPOS,
                       static_cast<WPARAM>(std::lround(fraction * kProgressSteps)), 0);
    }

    void DestroyNativeWindow(CWnd* wnd) override {
        Win32Win* win = Win(wnd);
        if (!win) return;
        wnd->m_pBackendWindow = nullptr;
        // A window's controls go with its native window; their objects may outlive it (a
        // dialog's controls are destroyed after it) and must not keep the freed state.
        for (auto it = m_controls.begin(); it != m_controls.end();) {
            Win32Win* control = *it;
            if (control != win && ::GetParent(control->hwnd) != win->hwnd) {
                ++it;
                continue;
            }
            if (control != win) {
                if (control->wnd && control->wnd->m_pBackendWindow == control)
                    control->wnd->m_pBackendWindow = nullptr;
                delete control;
            }
            it = m_controls.erase(it);
        }
        // The system's last messages to the window (deactivation, WM_DESTROY) find no object:
        // it is being destroyed, or has had its WM_DESTROY from the window classes already.
        win->wnd = nullptr;
        if (win->hwnd) {
            ::RemovePropW(win->hwnd, kWindowProperty);
            ::DestroyWindow(win->hwnd);
        }
        delete win;
    }

    void Show(CWnd* wnd, int showCmd) override {
        HWND hwnd = Win(wnd)->hwnd;
        switch (showCmd) {
            case SW_HIDE:
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
            case SW_RESTORE:
                ::ShowWindow(hwnd, showCmd);
                break;
            default:
                // A minimised window comes back to where it was.
                ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
                break;
        }
    }

    bool IsVisible(CWnd* wnd) override { return ::IsWindowVisible(Win(wnd)->hwnd) != FALSE; }
    bool IsMinimized(CWnd* wnd) override { return ::IsIconic(Win(wnd)->hwnd) != FALSE; }

    void SetRect(CWnd* wnd, const RECT& rect) override {
        HWND hwnd = Win(wnd)->hwnd;
        int width = rect.right - rect.left;
        int height = rect.bottom - rect.top;
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (width <= 0 || height <= 0) flags |= SWP_NOSIZE;
        if (::IsIconic(hwnd)) {
            // A minimised window keeps the place it comes back to.
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            ::GetWindowPlacement(hwnd, &placement);
            LONG w = (flags & SWP_NOSIZE)
                         ? placement.rcNormalPosition.right - placement.rcNormalPosition.left
                         : width;
            LONG h = (flags & SWP_NOSIZE)
                         ? placement.rcNormalPosition.bottom - placement.rcNormalPosition.top
                         : height;
            placement.rcNormalPosition = RECT{rect.left, rect.top, rect.left + w, rect.top + h};
            ::SetWindowPlacement(hwnd, &placement);
            return;
        }
        ::SetWindowPos(hwnd, nullptr, rect.left, rect.top, width, height, flags);
    }

    RECT GetRect(CWnd* wnd) override {
        HWND hwnd = Win(wnd)->hwnd;
        RECT rect{};
        if (::IsIconic(hwnd)) {
            // Where the window comes back to, not the system's parking place of minimised ones.
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            if (::GetWindowPlacement(hwnd, &placement)) return placement.rcNormalPosition;
        }
        ::GetWindowRect(hwnd, &rect);
        return rect;
    }

    RECT GetWorkArea(CWnd* wnd) override {
        HMONITOR monitor = wnd && Win(wnd)
                               ? ::MonitorFromWindow(Win(wnd)->hwnd, MONITOR_DEFAULTTOPRIMARY)
                               : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (monitor && ::GetMonitorInfoW(monitor, &info)) return info.rcWork;
        RECT area{0, 0, 1024, 768};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        return area;
    }

    void SetTitle(CWnd* wnd, const CString& title) override {
        ::SetWindowTextW(Win(wnd)->hwnd, title.c_str());
    }

    void SetIconPng(CWnd*, const BYTE*, std::size_t) override {}

    void SetIcon(CWnd* wnd, WPARAM which, HICON icon) override {
        ::SendMessageW(Win(wnd)->hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }

    void SetTopmost(CWnd* wnd, bool topmost) override {
        ::SetWindowPos(Win(wnd)->hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    void BeginMove(CWnd* wnd, POINT screenPoint) override {
        // The press that armed the move is over: nothing to move.
        int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        if (!(::GetAsyncKeyState(button) & 0x8000)) return;
        // The system's own caption drag: it starts once the pointer moves with the button down
        // and keeps the spot taken under the pointer. A child (the page) may hold the capture.
        ::ReleaseCapture();
        ::SendMessageW(Win(wnd)->hwnd, WM_NCLBUTTONDOWN, HTCAPTION,
                       MAKELPARAM(screenPoint.x, screenPoint.y));
    }

    void* NativeWindow(CWnd* wnd) override { return Win(wnd)->hwnd; }
    void* NativeContainer(CWnd* wnd) override { return Win(wnd)->hwnd; }
    HWND NativeHandle(CWnd* wnd) override { return HandleOf(wnd); }

    void SetTimer(CWnd* wnd, UINT_PTR id, UINT milliseconds) override {
        ::SetTimer(Win(wnd)->hwnd, id, milliseconds, nullptr);
    }

    void KillTimer(CWnd* wnd, UINT_PTR id) override { ::KillTimer(Win(wnd)->hwnd, id); }

    bool RunModalLoop(const std::function<bool()>& done) override {
        while (!done()) {
            MSG msg{};
            BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1) return false;
            if (got == 0) {
                // Someone ended the thread's loops: leave the quit for the loop outside this one.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (PreTranslate(msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        return true;
    }

    void Wake() override { ::PostMessageW(g_taskWindow, kTaskMessage, 0, 0); }

    int ShowMessageBox(CWnd* owner, const MessageBoxRequest& request) override {
        const bool yesNo = (request.type & MB_TYPEMASK) == MB_YESNO;
        UINT type = (yesNo ? MB_YESNO : MB_OK) | EffectiveMessageBoxIcon(request.type);
        HWND ownerWindow = HandleOf(owner);
        // Without an owner the box still keeps the thread's windows from input while it is up,
        // so that no window's handler runs in the middle of the one that asked for the box.
        if (!ownerWindow) type |= MB_TASKMODAL | MB_TOPMOST | MB_SETFOREGROUND;

        HHOOK hook = nullptr;
        const int outerPending = t_pendingAnswer;
        if (request.presetAnswer != 0) {
            t_pendingAnswer = request.presetAnswer;
            t_pendingDelayMs = request.answerDelayMs;
            hook = ::SetWindowsHookExW(WH_CBT, BoxHook, nullptr, ::GetCurrentThreadId());
        }
        int answer =
            ::MessageBoxW(ownerWindow, request.text.c_str(), request.caption.c_str(), type);
        if (hook) ::UnhookWindowsHookEx(hook);
        t_pendingAnswer = outerPending;
        switch (answer) {
            case IDYES:
                return IDYES;
            case IDNO:
                return IDNO;
            case IDOK:
                return IDOK;
            default:
                // Closed without a button (or no box at all).
                return yesNo ? IDNO : IDOK;
        }
    }

  private:
    static constexpr int kProgressSteps = 1000;
    std::vector<Win32Win*> m_controls;
};

Win32Backend& Backend() {
    static Win32Backend backend;
    return backend;
}

}  // namespace

bool InitWin32Ui() {
    g_uiThread = std::this_thread::get_id();
    g_instance = ::GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS;
    if (!::InitCommonControlsEx(&controls)) return false;

    if (!g_windowClass) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = g_instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kWindowClass;
        g_windowClass = ::RegisterClassExW(&windowClass);
        if (!g_windowClass) return false;

        WNDCLASSEXW taskClass{};
        taskClass.cbSize = sizeof(taskClass);
        taskClass.lpfnWndProc = TaskProcedure;
        taskClass.hInstance = g_instance;
        taskClass.lpszClassName = kTaskClass;
        if (!::RegisterClassExW(&taskClass)) return false;
    }
    // Posts belong to the UI thread: a window made on another thread would run them there.
    if (g_taskWindow) ::DestroyWindow(g_taskWindow);
    g_taskWindow = ::CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     g_instance, nullptr);
    return g_taskWindow != nullptr;
}

UiBackend* Win32UiBackend() {
    return &Backend();
}

void SetWin32KeyHook(CWnd* wnd, std::function<bool(MSG*)> hook) {
    if (wnd && wnd->m_pBackendWindow) Win(wnd)->keyHook = std::move(hook);
}
