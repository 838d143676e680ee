// The Win32 window backend: the window classes on the system's own windows, timers, message queue
// and message boxes.
//
// Contract:
//   - InitWin32Ui makes the calling thread the UI thread: it loads the common controls (the
//     progress bar), registers the window class and makes the hidden message-only window that
//     carries posts. False when any of that fails. Win32UiBackend() is the backend (one per
//     process), for AfxWinMain and for tests that install it with ScopedUiBackend.
//   - A window's m_hWnd is its HWND, a top-level window of the backend's class (a dialog's
//     template controls are msctls_progress32 children). CWnd::GetNativeWindow and
//     GetNativeContainer both give that HWND (as void*). Any other child window made in it (the
//     browser's host window) is kept the size of the client area, from its creation on.
//   - A template's size is the client area's; GetWindowRect/MoveWindow are the whole window's, as
//     on Windows.
//   - Posts from any thread are messages to the message-only window: they run in the order posted,
//     from any loop of the UI thread (the modal loop, a message box's, a window move's).
//   - Input: before the modal loop dispatches a key or mouse message (the kinds CWnd routes) for
//     one of the backend's windows or any window inside it, it hands the message to the top-level
//     window's CWnd::RouteInputMessage, with MSG::hwnd that window's handle, pt on the screen and
//     lParam in its client coordinates; consumed input is not dispatched. Key messages that are
//     not consumed then go to the window's key hook (SetWin32KeyHook) if it has one, which may
//     consume them as well (an embedded control's accelerator translation).
//   - The close box, Alt+F4 and the taskbar's close reach the window as WM_SYSCOMMAND SC_CLOSE,
//     minimise and restore as SC_MINIMIZE and SC_RESTORE; the system's other commands (move,
//     size, the window menu) keep the system's behaviour. WM_SHOWWINDOW reaches the object from
//     CWnd::ShowWindow, before the change, not from the system.
//   - A window move (the HTCAPTION press CWnd hands on) is the system's own caption drag, started
//     while the left button is still down (nothing happens once it is up): the spot taken stays
//     under the pointer, and timers and posts go on running in the system's move loop.
//   - Message boxes are MessageBoxW with the request's caption, buttons and icon, owned by the
//     owner's window (which it disables while it is up); a box without owner disables all of the
//     UI thread's windows instead (task-modal) and is kept above other windows, so that it is
//     never hidden behind the always-on-top update window. The answer mode answers a box from
//     inside the process once it has been shown: a CBT hook on the UI thread sees the box
//     activated, and a timer on the box presses the answer's button about 100 ms later.
#pragma once

#include <functional>

#include "platform/ui/UiBackend.h"

bool InitWin32Ui();
UiBackend* Win32UiBackend();

// Gives a window's key messages that the window did not consume to `hook` before they are
// dispatched; true from the hook consumes the message. An empty hook removes it. UI thread.
void SetWin32KeyHook(CWnd* wnd, std::function<bool(MSG*)> hook);
