// The two user scripts behind window.external, as text. Free of GTK so the text can be checked
// without a display.
//
// Contract:
// - The page script runs in the page's own world in every frame before the page's scripts. It
//   defines window.external as a frozen object whose methods only raise a DOM event carrying the
//   method name and the argument as text; pages cannot replace, patch or delete it.
// - The bridge script runs in the isolated world kBridgeWorld, which the page cannot reach. It
//   turns each such event into a message to the handler kBridgeHandler carrying the method, the
//   argument, and what only the browser knows for sure: the document's address, its origin and
//   whether it is the top-level document. A page that raises the event itself still cannot lie
//   about who it is.
#pragma once

#include <string>
#include <vector>

#include "platform/text/CString.h"

inline constexpr char kBridgeWorld[] = "launcher";
inline constexpr char kBridgeHandler[] = "launcher";

// methodNames must already be script identifiers (ExternalCallGate::SetMethods makes sure).
std::string ExternalPageScript(const std::vector<CString>& methodNames);
std::string ExternalBridgeScript();
