// The launcher window's Steam session in a program of its own that, like the launcher, is not
// linked against the Steam library and loads whatever lies beside it: a test copies it into a
// folder with the library it wants to try (or none) and runs it there. The window runs modally
// on the fake window backend: InitSteam, then CloseDialog. Prints one line with InitSteam's
// answer, the ticket text and how the window ended, then one line per message box. The launcher
// log goes to the current directory, the simulator's trace where its settings say.
#include <cstdio>
#include <memory>
#include <string>

#include "launcher/QMSteamLauncherDlg.h"
#include "platform/browser/fake/FakeBrowser.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "platform/text/Ansi.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/LauncherWindowPeer.h"

namespace {

class ProbeWindow : public CQMSteamLauncherDlg {
  public:
    BOOL OnInitDialog() override {
        CDHtmlDialog::OnInitDialog();
        m_initSteam = InitSteam();
        CloseDialog();
        return FALSE;
    }

    bool m_initSteam = false;
};

// One box per line: its line breaks written as \n.
std::string OneLine(const CString& text) {
    std::string line;
    for (char c : WideToAnsi(text)) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

}  // namespace

int main() {
    FakeUiBackend ui;
    ScopedUiBackend scopedUi(&ui);
    ui.SetLoopDeadline(std::chrono::seconds(30));
    ScopedBrowserFactory browsers([] { return std::make_unique<FakeBrowser>(); });

    ProbeWindow window;
    const INT_PTR result = window.DoModal();
    std::printf("InitSteam=%d ticket=%s ended=%d\n", window.m_initSteam ? 1 : 0,
                WideToAnsi(LauncherWindowPeer::TicketHex(window)).c_str(),
                static_cast<int>(result));
    for (const FakeUiBackend::Box& box : ui.Boxes())
        std::printf("box type=%u %s\n", box.type, OneLine(box.text).c_str());
    return 0;
}
