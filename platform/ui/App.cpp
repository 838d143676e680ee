#include "platform/ui/App.h"

#include <atomic>

#include "platform/env/Env.h"
#include "platform/text/Ansi.h"

namespace {
std::atomic<CWinApp*> g_app{nullptr};
}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
    if (appName) {
        m_strAppName = appName;
        m_pszAppName = m_strAppName.c_str();
    }
    g_app.store(this, std::memory_order_release);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CWinApp::SetCommandLine(const CString& commandLine) {
    m_strCmdLine = commandLine;
    m_lpCmdLine = m_strCmdLine.c_str();
}

CWinApp* AfxGetApp() {
    return g_app.load(std::memory_order_acquire);
}

CString AppNameFromModulePath(const CString& modulePath) {
#ifdef _WIN32
    size_t slash = modulePath.find_last_of(L"\\/");
#else
    size_t slash = modulePath.find_last_of(L'/');
#endif
    CString name(slash == std::wstring::npos ? std::wstring(modulePath)
                                             : modulePath.substr(slash + 1));
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

LPCWSTR AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszAppName) return app->m_pszAppName;
    // The module path does not change while the process runs, so one reading serves every thread.
    static const CString fromModule = AppNameFromModulePath(Env::Current()->GetModuleFileName(0));
    return fromModule.c_str();
}

CString JoinCommandLine(int argc, char** argv) {
    CString line;
    for (int i = 1; i < argc; ++i) {
        CString arg = AnsiToWide(argv[i]);
        if (i > 1) line += L' ';
        if (arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos) {
            line += L'"';
            line += arg;
            line += L'"';
        } else {
            line += arg;
        }
    }
    return line;
}

CString CommandLineTail(const CString& commandLine) {
    // The program name ends at its closing quote when it starts with one, else at the first blank;
    // quotes never nest in it, and a backslash escapes nothing there.
    const size_t n = commandLine.size();
    size_t i = 0;
    if (n > 0 && commandLine[0] == L'"') {
        i = commandLine.find(L'"', 1);
        i = i == std::wstring::npos ? n : i + 1;
    } else {
        while (i < n && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
    }
    while (i < n && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
    return CString(commandLine.substr(i));
}
