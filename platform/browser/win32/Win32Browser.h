// The BrowserHost backed by the system's browser control (IWebBrowser2), in-place active in a
// window of the program's own. No Windows type here: the window passes its HWND as the void* of
// Create.
//
// Contract (beyond BrowserHost's):
// - Create initialises OLE on the calling thread (the UI thread; OleUninitialize again on
//   Destroy) and fills the window's client area with the control; it fails when the window is not
//   a window or the control cannot be made.
// - res: pages are the executable's own resources, read by the control itself: "res:/104" is the
//   HTML resource 104 and "res:/IMAGE/#130" the resource 130 of type IMAGE, found relative to
//   the page's res:// address. Addresses in events and GetLocationURL are in the "res:/..." form.
// - Navigate/document-complete events come for the top-level document and for its frames, each
//   with its frame object. A top-level load that fails completes with no frame and the failing
//   address; silent, the control's own error page is not shown.
// - window.external is the dispatch map's methods (ExternalDispatch.h); a call reaches the window
//   only past ExternalCallGate, credited to the calling window the control names, else to the
//   top-level document while it has no frames.
// - New windows are never opened; the context menu never shows; F12, Menu and Shift+F10 never
//   reach the control; schemes other than web pages and the program's resources are not followed.
// - The input filter is not used: the control's windows are the window's descendants, and the
//   window's own message loop offers their mouse and key messages to the window (its
//   PreTranslateMessage) before dispatching them.
// - navNoReadFromCache/navNoWriteToCache keep each navigation off the system's cache; forward
//   and back steps may still be answered from it (the control offers no flag for them).
#pragma once

#include <memory>

#include "platform/browser/BrowserHost.h"

std::unique_ptr<BrowserHost> CreateWin32Browser();

// The control's document host (its IDocHostUIHandler*, no reference added) of a browser made by
// CreateWin32Browser, while it exists; null otherwise. For tests: it is where the control asks
// for window.external.
void* Win32BrowserDocHost(BrowserHost* browser);
