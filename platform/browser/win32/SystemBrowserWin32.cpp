#include "platform/browser/SystemBrowser.h"
#include "platform/browser/win32/Win32Browser.h"

std::unique_ptr<BrowserHost> CreateSystemBrowser(BrowserResourceResolver) {
    // The control reads res: pages from the executable's own resources.
    return CreateWin32Browser();
}
