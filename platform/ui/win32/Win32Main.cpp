#include <clocale>
#include <cstdio>

#include "platform/ui/App.h"
#include "platform/ui/win32/Win32UiBackend.h"

int AfxWinMain(int, char**) {
    std::setlocale(LC_ALL, "");
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fputs("no application object\n", stderr);
        return 1;
    }
    if (!InitWin32Ui()) {
        std::fputs("cannot set up the window system\n", stderr);
        return 1;
    }
    // The command line as the system holds it: the arguments' own quoting and characters outside
    // the ANSI code page survive.
    app->SetCommandLine(CommandLineTail(::GetCommandLineW()));
    ScopedUiBackend backend(Win32UiBackend());
    app->InitInstance();
    return 0;
}
