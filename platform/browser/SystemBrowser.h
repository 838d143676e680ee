// The system's own embedded browser in this build: WebKitGTK on Linux (browser/webkit/), the
// system's browser control on Windows (browser/win32/). CMake picks the one implementation, as it
// picks the window backend; the program's entry installs it (through BrowserFactory,
// platform/htmldialog/HtmlDialog.h) and so is the one place that links a real browser: the
// windows' logic and its tests know only BrowserHost.
#pragma once

#include <memory>

#include "platform/browser/BrowserHost.h"

// resolver: the reader of the program's res: pages. WebKit serves every res: address through it;
// the system's control reads them from the executable's own resources and never asks it.
std::unique_ptr<BrowserHost> CreateSystemBrowser(BrowserResourceResolver resolver);
