/*
 * Makes WebKit the system browser by passing the resolver on to its factory.
 */
#include <utility>

#include "platform/browser/SystemBrowser.h"
#include "platform/browser/webkit/WebKitBrowser.h"

std::unique_ptr<BrowserHost> CreateSystemBrowser(BrowserResourceResolver resolver) {
    return CreateWebKitBrowser(std::move(resolver));
}
