// The launcher's entry point.
#include "app/QMSteamLauncherApp.h"
#include "platform/file/ImageLock.h"

int main(int argc, char** argv) {
    // A running executable cannot be deleted on the launcher's home platform; the self-update's
    // hand-over (the new launcher ends the old one when it cannot delete its image) relies on it.
    HoldRunningImage();
    return AfxWinMain(argc, argv);
}
