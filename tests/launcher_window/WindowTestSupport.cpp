/*
 * Runs a launcher window with a test's own steps in place of its start-up, and gives each test
 * clean Steam simulator settings. RunWindow starts the modal run, whose OnInitDialog calls the
 * test's body and then ends the window if the body did not. The fixture's factory supplies the
 * browser double and keeps a pointer to it for the body.
 */
#include "tests/launcher_window/WindowTestSupport.h"

#include <cstdlib>

#include "platform/htmldialog/HtmlDialog.h"
#include "platform/steam/steam_api.h"
#include "tests/support/ScopedEnvVar.h"

namespace lwtest {

void SetSteamSetting(const char* name, const std::string& value) {
    qmtest::SetEnvVar(name, value);
}

void UnsetSteamSetting(const char* name) {
    qmtest::UnsetEnvVar(name);
}

void SetAppId(unsigned appId) {
    SetSteamSetting("SteamAppId", std::to_string(appId));
}

std::vector<std::string> ReadTraceLines(const std::filesystem::path& file) {
    std::vector<std::string> lines = qmtest::ReadLines(file);
    std::erase(lines, std::string());
    return lines;
}

int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return CountLines(lines, line) > 0;
}

BOOL HarnessWindow::OnInitDialog() {
    CDHtmlDialog::OnInitDialog();
    m_body(*this);
    // Skipped when the body closed the window, so that the window's own result is kept.
    if (!Ended()) EndDialog(kLeftOpen);
    return FALSE;
}

LauncherWindowTest::LauncherWindowTest() : m_traceFile(m_cwd.Path() / "steam-trace.txt") {
    m_browserFactory = std::make_unique<ScopedBrowserFactory>([this] {
        auto browser = std::make_unique<FakeBrowser>();
        // The pointer is taken before ownership passes on, and it is valid only while that window
        // lives.
        m_browser = browser.get();
        return browser;
    });
}

void LauncherWindowTest::SetUp() {
    qmtest::ClearSteamSimulatorSettings();
    SetSteamSetting("QM_STEAM_TRACE", m_traceFile.string());
    // A window that never ends fails its test instead of hanging it.
    m_ui.SetLoopDeadline(std::chrono::seconds(30));
}

void LauncherWindowTest::TearDown() {
    // A session a test left open must not carry its handles into the next test.
    UnsetSteamSetting("QM_STEAM_TRACE");
    SteamAPI_Shutdown();
    qmtest::ClearSteamSimulatorSettings();
}

int LauncherWindowTest::RunWindow(const std::function<void(HarnessWindow&)>& body) {
    HarnessWindow window(m_ui, body);
    return static_cast<int>(window.DoModal());
}

}  // namespace lwtest
