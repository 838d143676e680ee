// What a page may ask of the browser beyond showing itself: one rule for every backend.
//
// Contract:
// - A page never opens a window of its own (window.open, a link or form aimed at a new window):
//   the launcher window is the one place where pages are shown, checked (a member-area page
//   without the game's title ends the launcher), reach the script methods, and end. A window of
//   its own would show pages outside all of that and outlive the launcher.
// - The window goes to web pages and the program's own pages only: http, https, res, about and
//   javascript addresses (the scheme compared without regard to case). An address of another
//   scheme would be handed to whatever program the machine registered for it.
// A request the rule refuses is dropped quietly: the page stays as it is.
#pragma once

#include "platform/text/CString.h"

enum class PageRequest {
    Navigate,   // the window itself goes to the address
    NewWindow,  // the page asks for a window of its own showing the address
};

bool IsPageRequestAllowed(PageRequest request, const CString& url);
