// The BrowserHost backed by WebKitGTK. No GTK type here: the window passes its GtkContainer as
// the void* of Create.
//
// Contract (beyond BrowserHost's):
// - GTK must be initialised on the calling thread with a display; Create fails otherwise.
// - Each browser has its own web context with ephemeral website data, the document-viewer cache
//   model and no page cache: nothing is kept across runs and every navigation, forward step and
//   reload reaches the server with a full request.
// - res: addresses are answered by the resolver, keyed on the whole URI.
// - Only the top-level document raises navigate/document-complete (WebKit reports no per-frame
//   loads to the UI process). A failed load completes with the failing address and a null frame.
// - window.open never opens anything; the context menu never shows.
// - navNoHistory is accepted but the session history still records the page (WebKit offers no
//   load that replaces the current entry); nothing outlives the run either way.
#pragma once

#include <memory>

#include "platform/browser/BrowserHost.h"

std::unique_ptr<BrowserHost> CreateWebKitBrowser(BrowserResourceResolver resolver);
