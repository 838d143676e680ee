/*
 * Turns calls and messages on window objects into handler calls and into work for the current
 * UiBackend. A posted message travels by handle through the backend's queue to DeliverPosted,
 * which finds the object in the handle table and hands keys and mouse presses to RouteInputMessage
 * and the rest to SendMessage, the message maps and DefWindowProc. Timer ticks come in through
 * DeliverTimer and the same table. A hold count shared with ScopedMessageHold decides whether
 * posts are delivered or kept. Placement, timer and title calls do nothing while the backend
 * window pointer is null, so they are harmless before creation and after destruction.
 */
#include "platform/ui/Wnd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "platform/ui/UiBackend.h"

namespace {

// Handles are numbers (the system's own where the backend has them), not object addresses, so
// that a post that outlives its window finds nothing instead of a dangling object. The table is
// only touched on the UI thread.
std::map<HWND, CWnd*>& HandleTable() {
    static std::map<HWND, CWnd*> table;
    return table;
}
// Raised by 4 before use, so the first made-up handle is 0x1004 and the next 0x1008. Numbers of
// closed windows are not given out again, so a late post cannot reach a newer window through one
// of them.
std::uintptr_t g_nextHandle = 0x1000;

struct PostedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Counts nested holds; posts are kept and ticks dropped while it is above zero. It has no lock, so
// holds belong on the UI thread.
int g_holdDepth = 0;
std::vector<PostedMessage> g_heldMessages;

HWND NewHandle(CWnd* wnd) {
    HWND hwnd = UiBackend::Current()->NativeHandle(wnd);
    if (!hwnd) {
        g_nextHandle += 4;
        hwnd = reinterpret_cast<HWND>(g_nextHandle);
    }
    HandleTable()[hwnd] = wnd;
    return hwnd;
}

// Stands for the desktop in CenterWindow and GetDesktopWindow; it never has a handle.
CWnd* DesktopSentinel() {
    // Not deleted, so the pointer stays valid until the process ends. Its backend pointer is null,
    // so GetWindowRect on it gives an all-zero rectangle.
    static CWnd* desktop = new CWnd();
    return desktop;
}

}  // namespace

// Button releases and mouse moves are not in the list, so a posted one goes to the message maps
// instead of the input filter.
bool IsRoutedInputMessage(UINT message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

// Only the addresses of these two objects matter: SetWindowPos compares pointers and looks at
// nothing inside them.
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

CWnd::CWnd() = default;

// WM_DESTROY is not sent from here, so a class that handles it needs DestroyWindow called before
// the object is deleted. The table entry goes even when no backend is installed any more, so a
// late post finds nothing.
CWnd::~CWnd() {
    if (m_hWnd) {
        // The derived part is gone already, so only the native side is released here.
        m_destroying = true;
        if (UiBackend::Installed() && m_pBackendWindow)
            UiBackend::Current()->DestroyNativeWindow(this);
        HandleTable().erase(m_hWnd);
        m_hWnd = nullptr;
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    auto it = HandleTable().find(hwnd);
    return it == HandleTable().end() ? nullptr : it->second;
}

void CWnd::CreateNative(const WindowStyle& style) {
    // The handle comes second because NewHandle asks the backend for the native window's own
    // number. While this call runs m_hWnd is still null, so PostMessage on the object returns
    // FALSE.
    UiBackend::Current()->CreateNativeWindow(this, style);
    // A window the system could not make leaves the object without a handle: creation fails.
    if (m_pBackendWindow) m_hWnd = NewHandle(this);
}

void CWnd::AttachHandle() {
    m_hWnd = NewHandle(this);
}

void CWnd::AddControl(int id, std::unique_ptr<CWnd> control) {
    // This window takes ownership. A second control under the same id replaces the first and
    // deletes it.
    m_controls[id] = std::move(control);
}

BOOL CWnd::DestroyWindow() {
    // The flag stops a WM_DESTROY handler that calls DestroyWindow again from starting a second
    // round; the inner call returns FALSE.
    if (!m_hWnd || m_destroying) return FALSE;
    m_destroying = true;
    // Sent first, while the handle, the controls and the native window still exist, so the handler
    // can read them.
    SendMessage(WM_DESTROY);
    // With handle and backend pointer cleared before the objects are deleted, a control's
    // destructor skips its own native release, and a post still under way to the control is
    // dropped.
    for (auto& [id, control] : m_controls) {
        HandleTable().erase(control->m_hWnd);
        control->m_hWnd = nullptr;
        control->m_pBackendWindow = nullptr;  // owned by the parent's native window
    }
    m_controls.clear();
    UiBackend::Current()->DestroyNativeWindow(this);
    m_pBackendWindow = nullptr;
    HandleTable().erase(m_hWnd);
    m_hWnd = nullptr;
    // The object itself lives on without a window, and with the flag cleared CreateNative can give
    // it a new one.
    m_destroying = false;
    return TRUE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only a null handle fails here. A handle whose window is gone still gives TRUE, and the
    // message is dropped at delivery.
    if (!hwnd) return FALSE;
    // The values are copied into the task, but what a pointer in lParam points to is not, so it
    // must stay valid until delivery.
    UiBackend::Current()->Post(
        [hwnd, message, wParam, lParam] { CWnd::DeliverPosted(hwnd, message, wParam, lParam); });
    return TRUE;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::DeliverPosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The hold is checked before the lookup, so a held message finds its window, or its absence,
    // as things stand when it is delivered at last.
    if (g_holdDepth > 0) {
        g_heldMessages.push_back({hwnd, message, wParam, lParam});
        return;
    }
    CWnd* wnd = FromHandle(hwnd);
    if (!wnd) return;
    if (IsRoutedInputMessage(message)) {
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        // Posted input ends here whether or not it was consumed: the message maps do not see it.
        // The point and time in msg stay zero.
        wnd->RouteInputMessage(msg);
        return;
    }
    wnd->SendMessage(message, wParam, lParam);
}

void CWnd::DeliverTimer(HWND hwnd, UINT_PTR id) {
    // Windows folds missed ticks into one; a tick that comes during a hold is simply not needed.
    if (g_holdDepth > 0) return;
    if (CWnd* wnd = FromHandle(hwnd)) wnd->SendMessage(WM_TIMER, id, 0);
}

ScopedMessageHold::ScopedMessageHold() {
    ++g_holdDepth;
}

ScopedMessageHold::~ScopedMessageHold() {
    if (--g_holdDepth > 0) return;
    std::vector<PostedMessage> held;
    // Reposting instead of delivering here lets the handlers run from the backend's loop, not
    // inside the code that held them back. The swap leaves the shared list empty for the next
    // hold.
    held.swap(g_heldMessages);
    for (const PostedMessage& m : held) ::PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Saved because sends nest: when a WM_SYSCOMMAND handler causes WM_CLOSE, Default must see
    // WM_SYSCOMMAND again afterwards. The restore writes to this object, so a handler must not
    // delete it.
    CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = WindowProc(message, wParam, lParam);
    m_current = saved;
    return result;
}

const MessageMap* CWnd::GetThisMessageMap() {
    // The root of the chain: an empty table, and a null base that ends the walk in WindowProc.
    static const MessageMapEntry entries[] = {{0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The first match ends the search, so a base class's handler for the same message runs only if
    // the derived one passes it on. A null handler ends a table, not message 0.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->handler; ++e) {
            if (e->message == message) return e->handler(this, wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the values as they were sent, even if the handler has changed its own copies.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // Windows keeps the low four bits of the command for itself, so they are masked off:
            // 0xF063 counts as 0xF060, SC_CLOSE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Sent as a message, not done by a direct DestroyWindow, so that a class's
                    // WM_CLOSE handler can refuse or do more.
                    SendMessage(WM_CLOSE);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(SW_RESTORE);
                    break;
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow();
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION && m_pBackendWindow) {
                POINT pt;
                // The cast to short brings back negative points, found on a monitor left of or
                // above the main one: 0xFFF6 becomes -10, not 65526.
                pt.x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
                pt.y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
                UiBackend::Current()->BeginMove(this, pt);
            }
            return 0;
        case WM_SETICON:
            if (m_pBackendWindow && lParam) {
                UiBackend::Current()->SetIcon(this, wParam, reinterpret_cast<HICON>(lParam));
            }
            return 0;
        default:
            return 0;
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

bool CWnd::RouteInputMessage(MSG& msg) {
    // The filter comes first, so a derived class can swallow Alt+F4 by returning TRUE.
    if (PreTranslateMessage(&msg)) return true;
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F4) {
        SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    return false;
}

// The callback is ignored; ticks arrive as WM_TIMER. The result 0 means there was no window, so
// use a nonzero id to tell the two apart.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT milliseconds, void*) {
    if (!m_pBackendWindow) return 0;
    UiBackend::Current()->SetTimer(this, id, milliseconds);
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    if (!m_pBackendWindow) return FALSE;
    UiBackend::Current()->KillTimer(this, id);
    return TRUE;
}

BOOL CWnd::ShowWindow(int showCmd) {
    if (!m_pBackendWindow) return FALSE;
    UiBackend* backend = UiBackend::Current();
    BOOL wasVisible = backend->IsVisible(this) ? TRUE : FALSE;
    // Everything but SW_HIDE counts as visible: minimising a visible window sends no
    // WM_SHOWWINDOW, minimising a hidden one does.
    BOOL willBeVisible = showCmd == SW_HIDE ? FALSE : TRUE;
    OnShowCommand(showCmd);
    // As on Windows, the window hears of the change before it happens.
    if (wasVisible != willBeVisible) SendMessage(WM_SHOWWINDOW, willBeVisible, 0);
    // Checked again because the WM_SHOWWINDOW handler may have destroyed the window.
    if (m_pBackendWindow) backend->Show(this, showCmd);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_pBackendWindow && UiBackend::Current()->IsVisible(const_cast<CWnd*>(this));
}

BOOL CWnd::IsIconic() const {
    return m_pBackendWindow && UiBackend::Current()->IsMinimized(const_cast<CWnd*>(this));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
    if (!m_pBackendWindow) return;
    RECT r;
    r.left = x;
    r.top = y;
    r.right = x + width;
    r.bottom = y + height;
    UiBackend::Current()->SetRect(this, r);
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!m_pBackendWindow) return FALSE;
    UiBackend* backend = UiBackend::Current();
    if (insertAfter == &wndTopMost) backend->SetTopmost(this, true);
    if (insertAfter == &wndNoTopMost) backend->SetTopmost(this, false);
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        // The current rectangle supplies whatever the flags leave alone: a window at 10,20 of
        // 300x200, moved to 50,60 with SWP_NOSIZE, ends as 50,60,350,260.
        RECT r = backend->GetRect(this);
        int width = r.right - r.left;
        int height = r.bottom - r.top;
        if (!(flags & SWP_NOMOVE)) {
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            width = cx;
            height = cy;
        }
        r.right = r.left + width;
        r.bottom = r.top + height;
        backend->SetRect(this, r);
    }
    // Showing runs handlers that may destroy the window; ShowWindow checks for that itself. With
    // both flags set the window ends hidden.
    if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
    return TRUE;
}

CWnd* CWnd::GetDesktopWindow() {
    return DesktopSentinel();
}

void CWnd::CenterWindow(CWnd*) {
    if (!m_pBackendWindow) return;
    UiBackend* backend = UiBackend::Current();
    RECT area = backend->GetWorkArea(this);
    RECT r = backend->GetRect(this);
    LONG width = r.right - r.left;
    LONG height = r.bottom - r.top;
    RECT c;
    // In a work area of 1920x1040 at 0,0 an 800x600 window goes to 560,220. A window larger than
    // the area gets a negative offset and sticks out equally on both sides.
    c.left = area.left + (area.right - area.left - width) / 2;
    c.top = area.top + (area.bottom - area.top - height) / 2;
    c.right = c.left + width;
    c.bottom = c.top + height;
    backend->SetRect(this, c);
}

void CWnd::GetWindowRect(RECT* rect) const {
    *rect = m_pBackendWindow ? UiBackend::Current()->GetRect(const_cast<CWnd*>(this)) : RECT{};
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const {
    if (!m_pBackendWindow) return FALSE;
    // Hidden wins over minimised, so a window that is both reports SW_HIDE.
    placement->showCmd =
        !IsWindowVisible() ? SW_HIDE : (IsIconic() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    GetWindowRect(&placement->rcNormalPosition);
    return TRUE;
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) {
    if (!m_pBackendWindow) return FALSE;
    const RECT& r = placement->rcNormalPosition;
    // An empty or inverted rectangle leaves the window where it is. Moving comes before showing,
    // so the window appears in its final place.
    if (r.right > r.left && r.bottom > r.top) MoveWindow(&r, TRUE);
    ShowWindow(static_cast<int>(placement->showCmd));
    return TRUE;
}

void CWnd::SetWindowText(LPCWSTR text) {
    if (m_pBackendWindow) UiBackend::Current()->SetTitle(this, CString(text));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    // Goes through the message so that a class can handle it. The result is null even if an icon
    // was set before.
    SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    return nullptr;
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    return ShowMessageBoxFor(this, text, caption, type);
}

// The control stays owned by this window, and the pointer dies with DestroyWindow.
CWnd* CWnd::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.get();
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* item = GetDlgItem(id);
    return item ? item->SendMessage(message, wParam, lParam) : 0;
}

void* CWnd::GetNativeWindow() {
    return m_pBackendWindow ? UiBackend::Current()->NativeWindow(this) : nullptr;
}

void* CWnd::GetNativeContainer() {
    return m_pBackendWindow ? UiBackend::Current()->NativeContainer(this) : nullptr;
}
