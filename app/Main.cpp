// The launcher's entry point.
#include "app/QMSteamLauncherApp.h"
#include "platform/browser/SystemBrowser.h"
#include "platform/file/ImageLock.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "res/Resources.h"
#include "util/Milestones.h"

namespace {

// The windows' pages are the program's own resources, served under res:.
std::optional<BrowserResource> ReadResPage(std::string_view uri) {
    const ResourceData* data = FindResourceByUri(uri);
    if (!data) return std::nullopt;
    return BrowserResource{std::string(reinterpret_cast<const char*>(data->data), data->size),
                           data->contentType};
}

}  // namespace

int main(int argc, char** argv) {
    MarkProcessStart();
    // A running executable cannot be deleted on the launcher's home platform; the self-update's
    // hand-over (the new launcher ends the old one when it cannot delete its image) relies on it.
    HoldRunningImage();
    ScopedBrowserFactory browsers([] { return CreateSystemBrowser(ReadResPage); });
    return AfxWinMain(argc, argv);
}
