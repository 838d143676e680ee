// Shared pieces of the launcher window's tests: the Steam simulator's settings and trace, the
// launcher log, and a window whose start-up sequence is replaced by the test's own steps.
//
// Every test runs in a fresh current directory (the launcher writes its log there), with the
// simulator's settings cleared before and after it and a trace file of its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LauncherSettings.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/browser/fake/FakeBrowser.h"
#include "platform/text/Ansi.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/Files.h"
#include "tests/support/SteamSettings.h"
#include "tests/support/TempDir.h"

namespace lwtest {

// The web sites as the build spells them, scheme included.
inline const CString kNaSite = CString(QM_NA_WEB_SCHEME) + L"://" + QM_NA_WEB_HOST;
inline const CString kEuSite = CString(QM_EU_WEB_SCHEME) + L"://" + QM_EU_WEB_HOST;
inline const wchar_t kLaunchFromSteamText[] =
    L"This application needs to be launched from Steam.\nPlease, try to launch again from Steam.";

void SetSteamSetting(const char* name, const std::string& value);
void UnsetSteamSetting(const char* name);
// The application ID of an edition, as Steam hands it to a game it starts.
void SetAppId(unsigned appId);

// The lines of a trace file ("" lines dropped); none when the file is missing.
std::vector<std::string> ReadTraceLines(const std::filesystem::path& file);
int CountLines(const std::vector<std::string>& lines, const std::string& line);
int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);
bool Contains(const std::vector<std::string>& lines, const std::string& line);

// The launcher window with its start-up sequence replaced: the browser double is made as in the
// real start-up, then `body` runs inside the modal run. A window the body did not end is ended
// with kLeftOpen, so DoModal's result says whether the window closed itself (IDCANCEL).
class HarnessWindow : public CQMSteamLauncherDlg {
  public:
    static constexpr int kLeftOpen = 4242;
    HarnessWindow(FakeUiBackend& ui, std::function<void(HarnessWindow&)> body)
        : m_ui(ui), m_body(std::move(body)) {}
    BOOL OnInitDialog() override;
    bool Ended() const { return m_ui.Window(this).ended; }

  private:
    FakeUiBackend& m_ui;
    std::function<void(HarnessWindow&)> m_body;
};

class LauncherWindowTest : public ::testing::Test {
  protected:
    LauncherWindowTest();
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> Trace() const { return ReadTraceLines(m_traceFile); }
    std::vector<std::string> Log() const { return qmtest::ReadLogMessages(); }
    // Runs a harness window to its end; returns DoModal's result.
    int RunWindow(const std::function<void(HarnessWindow&)>& body);

    qmtest::TempCwd m_cwd;
    std::filesystem::path m_traceFile;
    FakeUiBackend m_ui;
    ScopedUiBackend m_scopedUi{&m_ui};
    // The browser of the window made last; it lives as long as that window.
    FakeBrowser* m_browser = nullptr;
    std::unique_ptr<ScopedBrowserFactory> m_browserFactory;
};

}  // namespace lwtest
