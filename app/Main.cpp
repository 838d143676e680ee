// The launcher's entry point.
#include "app/QMSteamLauncherApp.h"
#include "platform/file/ImageLock.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "res/Resources.h"
#include "update/TrustRecord.h"
#include "util/Milestones.h"

int main(int argc, char** argv) {
    MarkProcessStart();
    // Keeps the trusted-key record in the executable, where the publisher's tool reads it.
    (void)OwnTrustRecord();
    // A running executable cannot be deleted on the launcher's home platform; the self-update's
    // hand-over (the new launcher ends the old one when it cannot delete its image) relies on it.
    HoldRunningImage();
    // The windows' pages are the program's own resources, served under res:.
    SetHtmlResourceReader([](std::string_view uri) -> std::optional<BrowserResource> {
        const ResourceData* data = FindResourceByUri(uri);
        if (!data) return std::nullopt;
        return BrowserResource{std::string(reinterpret_cast<const char*>(data->data), data->size),
                               data->contentType};
    });
    return AfxWinMain(argc, argv);
}
