// CQMSteamLauncherApp: the application object. It runs the launcher window modally on the main
// thread and lets the process end when that window closes.
#pragma once

#include "platform/ui/App.h"

class CQMSteamLauncherApp : public CWinApp {
  public:
    CQMSteamLauncherApp() = default;
    BOOL InitInstance() override;
};

extern CQMSteamLauncherApp theApp;
