// The GTK 3 window backend. No GTK type appears here: native objects travel as void*.
//
// Contract:
//   - InitGtkUi initialises GTK on the calling thread, which becomes the UI thread; it returns
//     false when there is no display. GtkUiBackend() is the backend (one per process), for
//     AfxWinMain and for tests that install it with ScopedUiBackend.
//   - A dialog's window is a GtkWindow (CWnd::GetNativeWindow); CWnd::GetNativeContainer is the
//     same window as a GtkContainer: it holds one child, which fills the window (the embedded
//     browser's view goes there).
//   - Keys pressed in a window reach CWnd::RouteInputMessage before any child widget sees them
//     (key-press-event on the window runs first). Mouse presses are routed from the window only
//     when no child widget took them; a child that handles presses itself (the browser's view)
//     passes them in from its own button-press-event handler with RouteGdkEvent, and stops the
//     press when it returns true.
//   - RouteGdkEvent(wnd, event) takes a GdkEvent* (key press/release, button press, motion):
//     key presses become WM_KEYDOWN or, with Alt held or for F10, WM_SYSKEYDOWN with Windows key
//     codes; left/right presses become WM_LBUTTONDOWN/WM_RBUTTONDOWN, double and triple presses
//     the ..DBLCLK messages, with the screen point in MSG::pt and window-relative coordinates in
//     lParam. Motion only serves an armed window move. Returns true when consumed.
//   - The window manager's close (delete-event) becomes WM_SYSCOMMAND SC_CLOSE; the window is
//     never closed behind the launcher's back.
//   - A box with no owner is kept above other windows, so that it is never hidden behind the
//     always-on-top update window.
#pragma once

#include "platform/ui/UiBackend.h"

bool InitGtkUi(int* argc, char*** argv);
UiBackend* GtkUiBackend();
bool RouteGdkEvent(CWnd* wnd, void* gdkEvent);
