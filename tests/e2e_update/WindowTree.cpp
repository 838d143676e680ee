// qm_e2e_window_tree.exe: what another program sees of the launcher's windows in the window tree,
// for the Windows end-to-end update under Wine.
//   qm_e2e_window_tree update [SECONDS]   waits (up to SECONDS, default 60) for a shown top-level
//                                         window captioned "QMSteamLauncher UPDATE", then prints
//                                         one line per fact:
//   owned=<0|1>            the window has an owner
//   owner-same-process=<0|1>
//   owner-appwindow=<0|1>  the owner keeps its own taskbar entry (WS_EX_APPWINDOW)
//   appwindow=<0|1>        the update window has one of its own
//   control-1000=<class>   the class of its child with control ID 1000 ("none" without one)
//   qm_e2e_window_tree box [SECONDS]      waits for a shown message box (the system's dialog class)
//                                         captioned "QMSteamLauncher" and prints "box=<its text>"
// Exits 0 once it has printed them, 1 when no such window came in time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/text/WindowsApi.h"

namespace {

struct Wanted {
    const wchar_t* caption;
    bool messageBox;
    HWND found = nullptr;
};

// A callback of the system's own calling convention (which differs from the default on 32-bit
// Windows), so a plain function rather than a lambda.
BOOL CALLBACK TakeIfWanted(HWND hwnd, LPARAM data) {
    auto* want = reinterpret_cast<Wanted*>(data);
    wchar_t text[64] = {};
    wchar_t className[16] = {};
    ::GetWindowTextW(hwnd, text, 64);
    ::GetClassNameW(hwnd, className, 16);
    if (std::wstring(text) != want->caption || !::IsWindowVisible(hwnd)) return TRUE;
    // A box is one of the system's dialogs, without the update window's bar.
    if (want->messageBox && (std::wstring(className) != L"#32770" || ::GetDlgItem(hwnd, 1000)))
        return TRUE;
    want->found = hwnd;
    return FALSE;
}

HWND FindWindowCaptioned(const wchar_t* caption, bool messageBox) {
    Wanted wanted{caption, messageBox};
    ::EnumWindows(TakeIfWanted, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

bool HasExStyle(HWND hwnd, DWORD bits) {
    return hwnd && (::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & bits) == bits;
}

}  // namespace

int main(int argc, char** argv) {
    const bool box = argc > 1 && std::string(argv[1]) == "box";
    const ULONGLONG seconds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 60;
    const ULONGLONG deadline = ::GetTickCount64() + seconds * 1000;
    const wchar_t* caption = box ? L"QMSteamLauncher" : L"QMSteamLauncher UPDATE";
    HWND update = nullptr;
    while (!(update = FindWindowCaptioned(caption, box)) && ::GetTickCount64() < deadline)
        ::Sleep(50);
    if (update && box) {
        // Its text: the static control that holds text (the icon is a static without any).
        std::string text;
        for (HWND child = ::GetWindow(update, GW_CHILD); child && text.empty();
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[16] = {};
            wchar_t childText[512] = {};
            ::GetClassNameW(child, className, 16);
            ::GetWindowTextW(child, childText, 512);
            if (::_wcsicmp(className, L"Static") == 0) text = ToUtf8(childText);
        }
        std::printf("box=%s\n", text.c_str());
        std::fflush(stdout);
        return 0;
    }
    if (!update) {
        std::puts("no update window");
        return 1;
    }
    HWND owner = ::GetWindow(update, GW_OWNER);
    DWORD updatePid = 0, ownerPid = 0;
    ::GetWindowThreadProcessId(update, &updatePid);
    if (owner) ::GetWindowThreadProcessId(owner, &ownerPid);
    HWND bar = ::GetDlgItem(update, 1000);
    char barClass[64] = "none";
    if (bar) ::GetClassNameA(bar, barClass, sizeof barClass);
    std::printf("owned=%d\n", owner ? 1 : 0);
    std::printf("owner-same-process=%d\n", owner && ownerPid == updatePid ? 1 : 0);
    std::printf("owner-appwindow=%d\n", HasExStyle(owner, WS_EX_APPWINDOW) ? 1 : 0);
    std::printf("appwindow=%d\n", HasExStyle(update, WS_EX_APPWINDOW) ? 1 : 0);
    std::printf("control-1000=%s\n", barClass);
    std::fflush(stdout);
    return 0;
}
