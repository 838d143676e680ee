/*
 * Runs an application on GTK: the application object must already exist, and GTK starts before the
 * command line is joined, since it strips its own options from argv.
 */
#include <clocale>
#include <cstdio>

#include "platform/ui/App.h"
#include "platform/ui/gtk/GtkUiBackend.h"

int AfxWinMain(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fputs("no application object\n", stderr);
        return 1;
    }
    if (!InitGtkUi(&argc, &argv)) {
        std::fputs("cannot open the display (is DISPLAY set?)\n", stderr);
        return 1;
    }
    app->SetCommandLine(JoinCommandLine(argc, argv));
    ScopedUiBackend backend(GtkUiBackend());
    app->InitInstance();
    return 0;
}
