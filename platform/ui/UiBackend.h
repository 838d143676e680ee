// UiBackend: the one interface through which the window classes (CWnd, CDialog, the message boxes)
// reach a window system. The GTK backend drives real windows; FakeUiBackend runs the same classes
// with no display at all, for the launcher's unit tests.
//
// Thread rules, stated once for every backend:
//   - The UI thread is the thread that installed the backend (or initialised GTK). Every call
//     below runs on it, except IsUiThread() and Post(), which any thread may call.
//   - Post() hands a task to the UI thread; tasks run in the order posted, from the UI thread's
//     loop (a modal loop, a message box's loop, or the fake's RunPending()).
//   - The backend calls back into the window classes only on the UI thread.
//
// Selection: a seam of the Seam<T> shape (platform/env/Seam.h). AfxWinMain installs the GTK backend
// for the program's run; a test installs its own for the life of a ScopedUiBackend. The default,
// with none installed, is a backend that ends the process with a message at its first call: the
// GTK backend lives in a library above this one, so a window used before AfxWinMain or a test
// installed one is a programming error.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/env/Seam.h"
#include "platform/text/CString.h"
#include "platform/ui/UserApi.h"

class CWnd;

struct WindowStyle {
    CString title;
    bool decorated = true;  // a frame with caption and close box
    bool resizable = false;
    bool topmost = false;
    int width = 0;  // pixels; 0 leaves the size to the content
    int height = 0;
    // The window that owns this one (it then has no taskbar entry of its own and stays above
    // its owner); null for a window of its own.
    CWnd* owner = nullptr;
};

struct MessageBoxRequest {
    CString caption;
    CString text;
    UINT type = MB_OK;  // buttons and icon as given by the caller
    // The answer mode's answer (IDOK, IDYES, IDNO), given once the box has been shown; 0 waits for
    // a person.
    int presetAnswer = 0;
    // How long after the box has been shown the answer mode answers it.
    unsigned answerDelayMs = 100;
};

class UiBackend : public Seam<UiBackend> {
  public:
    virtual ~UiBackend() = default;

    // The backend of "none installed": every call ends the process with a message.
    static UiBackend* Default();

    // Any thread.
    virtual bool IsUiThread() const = 0;
    virtual void Post(std::function<void()> task) = 0;

    // UI thread. Windows.
    virtual void CreateNativeWindow(CWnd* wnd, const WindowStyle& style) = 0;
    virtual void CreateProgressBar(CWnd* dialog, CWnd* control, const RECT& rect) = 0;
    // Makes `dialog`'s window from the program's own dialog resource `templateId`, so that its
    // size, styles, font, caption and controls are the resource's; hidden whatever the resource
    // says, and owned by `owner`'s window when given. The ids of its progress bars go to
    // `progressBarIds`, each to be handed its object with AttachResourceControl. False when the
    // backend reads no dialog resources, or the program has none of that id: the dialog then
    // takes its registered template.
    virtual bool CreateDialogFromResource(CWnd* dialog, UINT templateId, CWnd* owner,
                                          std::vector<int>* progressBarIds);
    virtual void AttachResourceControl(CWnd* dialog, int id, CWnd* control);
    virtual void SetProgressFraction(CWnd* control, double fraction) = 0;
    virtual void DestroyNativeWindow(CWnd* wnd) = 0;
    virtual void Show(CWnd* wnd, int showCmd) = 0;
    virtual bool IsVisible(CWnd* wnd) = 0;
    virtual bool IsMinimized(CWnd* wnd) = 0;
    virtual void SetRect(CWnd* wnd, const RECT& rect) = 0;
    virtual RECT GetRect(CWnd* wnd) = 0;
    // The part of the screen that windows may use (without panels) on the window's monitor.
    virtual RECT GetWorkArea(CWnd* wnd) = 0;
    virtual void SetTitle(CWnd* wnd, const CString& title) = 0;
    virtual void SetIconPng(CWnd* wnd, const BYTE* png, std::size_t size) = 0;
    // WM_SETICON's work: which is ICON_BIG or ICON_SMALL. The default hands a PNG icon to
    // SetIconPng (one image serves both sizes); on Windows it ignores the icon, and a backend with
    // native windows sets it.
    virtual void SetIcon(CWnd* wnd, WPARAM which, HICON icon);
    virtual void SetTopmost(CWnd* wnd, bool topmost) = 0;
    // Arms a window move for the left button press at the screen point; the move starts once the
    // pointer travels past the drag threshold with the button still down.
    virtual void BeginMove(CWnd* wnd, POINT screenPoint) = 0;
    virtual void* NativeWindow(CWnd*) { return nullptr; }
    // The system's own handle of a window or control the backend made, which then becomes the
    // object's m_hWnd; null where the backend has none, and the window classes number the
    // windows themselves.
    virtual HWND NativeHandle(CWnd*) { return nullptr; }
    virtual void* NativeContainer(CWnd*) { return nullptr; }

    // UI thread. Timers deliver WM_TIMER through CWnd::DeliverTimer until killed or the window
    // goes.
    virtual void SetTimer(CWnd* wnd, UINT_PTR id, UINT milliseconds) = 0;
    virtual void KillTimer(CWnd* wnd, UINT_PTR id) = 0;

    // UI thread. Runs the loop until done() is true; done() is checked after each dispatched task,
    // input event or timer. Returns false when the backend gave up waiting (the fake's deadline).
    virtual bool RunModalLoop(const std::function<bool()>& done) = 0;
    // Makes a loop blocked in RunModalLoop check done() again.
    virtual void Wake() = 0;
    virtual void NoteDialogEnded(CWnd*, int) {}

    // UI thread. Shows a box and returns IDOK, IDYES or IDNO. owner may be null (no owner).
    virtual int ShowMessageBox(CWnd* owner, const MessageBoxRequest& request) = 0;
};

// Installs a backend for the life of this object.
using ScopedUiBackend = Scoped<UiBackend>;
