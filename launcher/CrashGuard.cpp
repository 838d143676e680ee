#include "launcher/CrashGuard.h"

#include <pthread.h>

#include <atomic>

#include "launcher/QMSteamLauncherDlg.h"
#include "launcher/SteamInterfaces.h"
#include "platform/ui/App.h"

namespace {

// The thread that made the launcher window is the one whose main window it is.
std::atomic<CQMSteamLauncherDlg*> g_window{nullptr};
pthread_t g_windowThread;

// The launcher window of the faulting thread, when that thread is the one whose main window it
// is.
CQMSteamLauncherDlg* LauncherWindowOfThisThread() {
    CQMSteamLauncherDlg* dlg = g_window.load();
    if (!dlg || !pthread_equal(pthread_self(), g_windowThread)) return nullptr;
    // The application's main window, where there is an application object; otherwise the
    // window the guard was installed for (the application object may not exist in a tool or
    // test that runs the window alone).
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd != static_cast<CWnd*>(dlg)) return nullptr;
    return dlg;
}

}  // namespace

LONG WINAPI LauncherCrashFilter(EXCEPTION_POINTERS*) {
    if (CQMSteamLauncherDlg* dlg = LauncherWindowOfThisThread()) {
        if (dlg->m_hAuthTicket != 0) {
            if (ISteamUser* user = SteamUser()) user->CancelAuthTicket(dlg->m_hAuthTicket);
            dlg->m_hAuthTicket = 0;
        }
    }
    SteamApiShutdownIfLoaded();
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallLauncherCrashFilter(CQMSteamLauncherDlg* dlg) {
    // The guard never loads the Steam library (not from a fault handler): it can release only a
    // library already loaded, so load it here, as the program's imports would be at its start.
    SteamApiLoad();
    g_windowThread = pthread_self();
    g_window.store(dlg);
    SetBoundedUnhandledExceptionFilter(LauncherCrashFilter);
    RouteUncaughtExceptionsToFilter();
}

void ForgetLauncherWindow(CQMSteamLauncherDlg* dlg) {
    CQMSteamLauncherDlg* expected = dlg;
    g_window.compare_exchange_strong(expected, nullptr);
}
