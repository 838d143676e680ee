// QMLauncher.exe for Windows: stands in for the game's own launcher. It leaves a record of how it
// was started (see GameRecord.h) in %QM_GAME_RECORD%, default "QMLauncher.record.txt" in its
// working folder: the arguments as the system splits its command line, in UTF-8. Then it shows a
// small window titled "QMLauncher" for QM_GAME_WINDOW_MS milliseconds (default 1000) and pumps its
// messages, so a starter that waits until the game is ready for input (WaitForInputIdle) waits
// for that moment; without a display it pumps messages for that time all the same. Neither window
// nor message loop with QM_GAME_NO_WINDOW=1. Exits 0, or 1 when the record cannot be
// written.
#include <chrono>
#include <cstdlib>
#include <string>

#include "GameRecord.h"
#include "platform/text/WindowsApi.h"

namespace {

constexpr wchar_t kWindowClass[] = L"QMLauncherStandIn";
constexpr UINT_PTR kCloseTimer = 1;

std::string Utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

std::string EnvOr(const wchar_t* name, const std::string& fallback) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? Utf8(value) : fallback;
}

void WriteError(const std::string& text) {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    const std::string line = "QMLauncher.exe: " + text + "\n";
    DWORD written = 0;
    ::WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kCloseTimer) ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// The window, or none where no display can be had (Wine without X): the message loop runs all
// the same, so the moment it first waits for input is there for WaitForInputIdle either way.
void ShowWindow(const qmtools::GameRecord& record, UINT ms) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    HWND window = nullptr;
    if (::RegisterClassW(&windowClass) != 0) {
        window = ::CreateWindowExW(0, kWindowClass, L"QMLauncher",
                                   WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 360, 120, nullptr, nullptr, instance, nullptr);
    }
    if (window != nullptr) {
        const std::wstring text = L"Quill Mire game launcher\nstarted with " +
                                  std::to_wstring(record.args.size()) + L" argument(s)";
        ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 20, 340,
                          50, window, nullptr, instance, nullptr);
        ::SetTimer(window, kCloseTimer, ms, nullptr);
        ::ShowWindow(window, SW_SHOWNORMAL);
        ::UpdateWindow(window);
    } else {
        // A thread timer: its WM_TIMER comes to the loop with no window.
        ::SetTimer(nullptr, 0, ms, nullptr);
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window == nullptr && message.message == WM_TIMER) break;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    qmtools::GameRecord record;
    wchar_t here[32768];
    const DWORD hereLength = ::GetCurrentDirectoryW(32768, here);
    record.cwd = hereLength > 0 && hereLength < 32768 ? Utf8(here) : "";
    record.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv != nullptr && argc > 0) record.program = Utf8(argv[0]);
    for (int i = 1; argv != nullptr && i < argc; ++i) record.args.push_back(Utf8(argv[i]));
    if (argv != nullptr) ::LocalFree(argv);

    // Written before any window, so whoever waits for the game sees the record at once.
    std::string error;
    const std::string path = EnvOr(L"QM_GAME_RECORD", "QMLauncher.record.txt");
    if (!qmtools::WriteGameRecord(path, record, error)) {
        WriteError(error);
        return 1;
    }

    if (EnvOr(L"QM_GAME_NO_WINDOW", "0") != "1")
        ShowWindow(record,
                   static_cast<UINT>(std::atoi(EnvOr(L"QM_GAME_WINDOW_MS", "1000").c_str())));
    return 0;
}
