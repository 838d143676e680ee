// The launcher window as the sign-in tests drive it: never shown, on the fake window backend
// with a fake browser, in a temporary folder that plays the launcher's own folder (current
// directory and executable folder alike), with the Steam simulator configured through its
// environment settings. Also: the stand-in web service as a child process on a free port.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GameRecord.h"
#include "launcher/QMSteamLauncherDlg.h"
#include "platform/browser/fake/FakeBrowser.h"
#include "platform/env/Env.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "platform/text/Ansi.h"
#include "platform/ui/fake/FakeUiBackend.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvVar.h"
#include "tests/support/TempDir.h"

namespace signin {

constexpr wchar_t kAuthResultFailText[] =
    L"Can not run game client.\nError: Problems with auth result";

using qmtest::ScopedEnvVar;

// Sets the process locale for the life of the object.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return m_ok; }

  private:
    std::string m_old;
    bool m_ok = false;
};

// The real system, except that the running executable is a file of the test's choosing.
class ModuleAtEnv : public EnvWrapper {
  public:
    explicit ModuleAtEnv(CString modulePath) : EnvWrapper(Env::Default()), m_path(modulePath) {}
    CString GetModuleFileName(size_t bufferChars) override {
        return bufferChars == 0 ? m_path : CString(m_path.substr(0, bufferChars - 1));
    }

  private:
    CString m_path;
};

// qm_webservice on a free loopback port; ended with the object. The lookup speaks the build's
// scheme (QM_EU_API_SCHEME) unless told otherwise; over https the service shows the demo world's
// certificate, which the build pins, unless extraArgs give another --cert/--key. On Linux it is
// our child (ended by SIGTERM); on Windows lookup-peers.sh starts and ends it on the Linux side at
// our request, through files in its folder (QM_LOOKUP_PEERS).
class WebService {
  public:
    explicit WebService(const std::vector<std::string>& extraArgs,
                        const std::string& scheme = LookupScheme());
    static std::string LookupScheme();
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    bool ok() const { return m_port > 0; }
    int Port() const { return m_port; }
    // The account lookup address prefix on this service.
    std::wstring LookupUrl() const;
    // What the service recorded (--record), one entry per line.
    std::vector<std::string> Record() const;

  private:
    // The service's arguments after its program name.
    std::vector<std::string> ServiceArgs(const std::vector<std::string>& extraArgs) const;
    // The lookup's port from one of the lines the service prints as it starts, 0 from others.
    int ListeningPort(const std::string& line) const;

#ifdef _WIN32
    std::string m_id;  // the request's name in the peers' folder
#else
    std::unique_ptr<qmtest::ChildProcess> m_process;
#endif
    int m_port = 0;
    std::string m_scheme;
    qmtest::TempDir m_recordDir{"qm-signin-record-"};
    std::string m_recordPath = m_recordDir / "record.txt";
};

class LauncherHarness : public ::testing::Test {
  protected:
    LauncherHarness();
    ~LauncherHarness() override;

    const std::filesystem::path& Dir() const { return m_cwd.Path(); }
    std::filesystem::path GameFolder() const { return Dir() / "QuillMire"; }

    // Gives the window its browser (a FakeBrowser), as its start-up does, without the rest of the
    // start-up sequence.
    void MakeBrowser();
    // Opens the Steam session for an edition, as the start-up sequence does.
    bool OpenSteam(unsigned appId);
    // Puts the stand-in game launcher at QuillMire/QMLauncher.exe.
    void InstallGameLauncher();
    // Waits (bounded, generously) for the stand-in game launcher's record.
    bool WaitForGameRecord(qmtools::GameRecord& record) const;
    bool GameLauncherStarted() const;

    // CloseDialog ended the window (it is never modal here, so the code is all that is left).
    bool WindowEnded() const { return m_dlg->m_nModalResult == IDCANCEL; }
    std::vector<FakeUiBackend::Box> Boxes() const { return m_ui.Boxes(); }
    // The pages the window sent its browser to, the local waiting page left out.
    std::vector<FakeBrowser::Navigation> PageNavigations() const;
    std::vector<std::string> Log() const;
    std::string RawLog() const;
    void ClearLog() const;
    std::string DebugOutput() const;
    std::vector<std::string> SteamTrace() const;

    qmtest::TempCwd m_cwd;
    FakeUiBackend m_ui;
    ScopedUiBackend m_uiScope{&m_ui};
    FakeBrowser* m_browser = nullptr;
    ScopedBrowserFactory m_browserScope;
    ModuleAtEnv m_env;
    ScopedEnv m_envScope{&m_env};
    std::vector<std::unique_ptr<ScopedEnvVar>> m_vars;
    std::unique_ptr<CQMSteamLauncherDlg> m_dlg;
};

}  // namespace signin
