// The res: scheme of a WebKit context: pages and pictures compiled into the program, looked up by
// the whole URI as the page wrote it. Internal to the WebKit backend.
//
// Contract: register once per context, before its first view loads anything. The resolver is
// copied and lives as long as the context. An unknown URI fails its load with a not-found error.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/browser/BrowserHost.h"

inline constexpr char kResScheme[] = "res";

void RegisterResScheme(WebKitWebContext* context, BrowserResourceResolver resolver);
