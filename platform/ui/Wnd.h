// CWnd: a window as the launcher's code sees it: a handle, a message map, posted and sent messages,
// timers, placement, and the input filter PreTranslateMessage.
//
// Contract:
//   - Everything here runs on the UI thread, except PostMessage (member and free), which any
//     thread may call; a post to a window that no longer exists is dropped.
//   - Messages reach a window through WindowProc, which looks the message up in the message maps
//     of the class and its bases (most derived first) and falls back to DefWindowProc.
//   - Key and mouse input (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_LBUTTONDOWN,
//     WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK) goes through RouteInputMessage before the
//     window's content sees it: PreTranslateMessage first (TRUE consumes), then the window's own
//     defaults (Alt+F4 becomes the system close command; a dialog gives Enter to OnOK and Escape to
//     OnCancel). RouteInputMessage returns true when the content must not get the input.
//   - The system close command (Alt+F4, the window manager's close button) arrives as
//     WM_SYSCOMMAND with SC_CLOSE; its default turns into WM_CLOSE, whose default ends a dialog
//     with IDCANCEL (through OnCancel) and destroys any other window.
//   - A posted WM_NCLBUTTONDOWN with HTCAPTION and the press's screen point in lParam starts
//     moving the window with the mouse once the pointer moves with the button still down, so the
//     content still gets the click that armed it.
//
// A derived class declares its map with DECLARE_MESSAGE_MAP() in the class and
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_SHOWWINDOW()                         // void OnShowWindow(BOOL show, UINT status)
//       ON_WM_SYSCOMMAND()                         // void OnSysCommand(UINT id, LPARAM lParam)
//       ON_WM_TIMER()                              // void OnTimer(UINT_PTR id)
//       ON_WM_CLOSE()                              // void OnClose()
//       ON_MESSAGE(WM_USER + 1, OnSelfUpdateEnd)   // LRESULT OnSelfUpdateEnd(WPARAM, LPARAM)
//   END_MESSAGE_MAP()
// in its source file.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "platform/text/CString.h"
#include "platform/ui/UserApi.h"

class CWnd;
struct WindowStyle;

using MessageThunk = LRESULT (*)(CWnd* wnd, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;
    MessageThunk handler;  // null ends the table
};

struct MessageMap {
    const MessageMap* (*base)();  // null for the root
    const MessageMapEntry* entries;
};

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const MessageMap* GetThisMessageMap(); \
    const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const MessageMap* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const MessageMap* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { 0, nullptr }                                                             \
    }                                                                          \
    ;                                                                          \
    static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

#define ON_MESSAGE(msg, memberFxn)                             \
    {msg, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {       \
         return static_cast<ThisClass*>(w)->memberFxn(wp, lp); \
     }},
#define ON_WM_SHOWWINDOW()                                                                       \
    {WM_SHOWWINDOW, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {                               \
         static_cast<ThisClass*>(w)->OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp)); \
         return 0;                                                                               \
     }},
#define ON_WM_SYSCOMMAND()                                                    \
    {WM_SYSCOMMAND, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {            \
         static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wp), lp); \
         return 0;                                                            \
     }},
#define ON_WM_TIMER()                                                    \
    {WM_TIMER, [](CWnd* w, WPARAM wp, LPARAM) -> LRESULT {               \
         static_cast<ThisClass*>(w)->OnTimer(static_cast<UINT_PTR>(wp)); \
         return 0;                                                       \
     }},
#define ON_WM_CLOSE()                                   \
    {WM_CLOSE, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnClose();         \
         return 0;                                      \
     }},

// The key and mouse messages that go through CWnd::RouteInputMessage (the list above).
bool IsRoutedInputMessage(UINT message);

class CWnd {
  public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    friend class CDialog;  // gives its controls their handles

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The window object of a live handle; null for a handle whose window is gone.
    static CWnd* FromHandle(HWND hwnd);

    // Any thread.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds, void* callback = nullptr);
    BOOL KillTimer(UINT_PTR id);

    BOOL ShowWindow(int showCmd);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    // insertAfter: &wndTopMost / &wndNoTopMost change the always-on-top state; anything else
    // leaves it.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;
    // Centres the window on the work area of its monitor; the reference window is not looked at
    // (the launcher only ever centres on the desktop or on a screen-sized parent).
    void CenterWindow(CWnd* alternateOwner = nullptr);
    static CWnd* GetDesktopWindow();
    void GetWindowRect(RECT* rect) const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    // Applies showCmd (and the normal position when it has a size).
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    void SetWindowText(LPCWSTR text);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    virtual BOOL DestroyWindow();

    virtual BOOL PreTranslateMessage(MSG* msg);
    // The way native input reaches the window: see the contract above. Window backends and the
    // embedded browser's input handlers call it with msg.hwnd, message, wParam, lParam, pt and
    // time filled in; true means "consumed: do not pass the input on to the content".
    bool RouteInputMessage(MSG& msg);

    // Caption null: the application name.
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK);

    // Child controls of a dialog, by id; null when there is none.
    CWnd* GetDlgItem(int id) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The native window (GtkWindow* under GTK, the HWND on Windows) and the container a child
    // widget is added to (a GtkContainer* holding at most one child, which then fills the window;
    // on Windows the same HWND, whose one child window is kept the size of the client area).
    // Null before the window exists and on backends without native windows.
    void* GetNativeWindow();
    void* GetNativeContainer();

    // For window backends only: their per-window state, and the entry points of timer ticks and
    // posted messages, which hold them back while the UI thread waits for a worker.
    void* m_pBackendWindow = nullptr;
    static void DeliverTimer(HWND hwnd, UINT_PTR id);
    static void DeliverPosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled now.
    LRESULT Default();

    // Base handlers a derived handler passes on to.
    void OnSysCommand(UINT id, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, id, lParam); }
    void OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }
    void OnTimer(UINT_PTR) {}
    void OnShowWindow(BOOL, UINT) {}

    // Creates the native window (hidden) and gives the object its handle.
    void CreateNative(const WindowStyle& style);
    // Gives a control created by the backend its handle.
    void AttachHandle();
    // Keeps a child control alive as long as this window and findable by id.
    void AddControl(int id, std::unique_ptr<CWnd> control);

    // A show command given while OnInitDialog runs decides whether the modal loop shows the
    // window; CDialog looks at it.
    virtual void OnShowCommand(int) {}

  private:
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    CurrentMessage m_current;
    std::map<int, std::unique_ptr<CWnd>> m_controls;
    bool m_destroying = false;
};

// Posts to a window by handle, from any thread.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Holds posted messages back (delivered when the last hold ends) and drops timer ticks, on the UI
// thread, for the life of the object. Used while the UI thread waits for a worker, so that no
// handler runs in the middle of another one.
class ScopedMessageHold {
  public:
    ScopedMessageHold();
    ~ScopedMessageHold();
    ScopedMessageHold(const ScopedMessageHold&) = delete;
    ScopedMessageHold& operator=(const ScopedMessageHold&) = delete;
};
