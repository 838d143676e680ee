#include "SigninTestSupport.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <random>

#include "LauncherSettings.h"
#include "platform/steam/steam_api.h"
#include "platform/text/Ansi.h"
#include "tests/support/SteamSettings.h"

namespace signin {

ScopedLocale::ScopedLocale(const char* name) {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) m_old = old;
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, m_old.empty() ? "C" : m_old.c_str());
}

std::string WebService::LookupScheme() {
    return ToUtf8(QM_EU_API_SCHEME);
}

#ifdef _WIN32

namespace {

const std::filesystem::path kPeers = QM_LOOKUP_PEERS;

void WriteRequest(const std::string& id, const std::string& kind, const std::string& text) {
    const std::filesystem::path requests = kPeers / "requests";
    const std::filesystem::path draft = requests / (id + ".draft");
    std::ofstream(draft, std::ios::binary) << text;
    std::filesystem::rename(draft, requests / (id + "." + kind));
}

}  // namespace

WebService::WebService(const std::vector<std::string>& extraArgs, const std::string& scheme)
    : m_scheme(scheme) {
    // Wine hands a finished test's process id to a later one, and the peers' folder keeps every
    // service's files for the run: an id of process and count alone could name an earlier
    // service's output, and the test would read that service's port.
    static std::atomic<int> started{0};
    static const unsigned long long run = std::random_device{}() ^ ::GetTickCount64();
    m_id = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(run) + "-" +
           std::to_string(++started);
    std::string request;
    for (const std::string& arg : ServiceArgs(extraArgs)) request += arg + "\n";
    WriteRequest(m_id, "args", request);
    // Its first lines say where it listens; a service that fails to start says nothing.
    const std::filesystem::path out = kPeers / (m_id + ".out");
    qmtest::WaitUntil(
        [&] {
            for (const std::string& line : qmtest::ReadLines(out))
                if ((m_port = ListeningPort(line)) > 0) return true;
            return false;
        },
        std::chrono::seconds(20));
}

WebService::~WebService() {
    WriteRequest(m_id, "stop", "");
    qmtest::WaitUntil([&] { return std::filesystem::exists(kPeers / (m_id + ".ended")); },
                      std::chrono::seconds(20));
}

#else

WebService::WebService(const std::vector<std::string>& extraArgs, const std::string& scheme)
    : m_scheme(scheme) {
    std::vector<std::string> args{QM_WEBSERVICE_PATH};
    for (const std::string& arg : ServiceArgs(extraArgs)) args.push_back(arg);
    // Its request lines on stderr would only clutter the test output.
    m_process = std::make_unique<qmtest::ChildProcess>(
        qmtest::SpawnOptions(args).CaptureStdout().QuietStderr());
    std::string line;
    while (m_process->pid() > 0 && m_process->ReadLine(line))
        if ((m_port = ListeningPort(line)) > 0) break;
}

WebService::~WebService() {
    if (m_process) {
        m_process->Signal(SIGTERM);
        m_process->Wait();
    }
}

#endif

std::vector<std::string> WebService::ServiceArgs(const std::vector<std::string>& extraArgs) const {
    std::vector<std::string> args{"--record", m_recordPath};
    if (m_scheme == "https") {
        args.insert(args.end(),
                    {"--tls-port", "0", "--cert", QM_DEMO_CERT_PATH, "--key", QM_DEMO_KEY_PATH});
    } else {
        args.insert(args.end(), {"--port", "0"});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
}

int WebService::ListeningPort(const std::string& line) const {
    // The first listener is the lookup's; others that extraArgs add come after it.
    const std::string prefix = "listening " + m_scheme + " 127.0.0.1:";
    return line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
}

std::wstring WebService::LookupUrl() const {
#ifdef _WIN32
    // libcurl over Schannel matches the certificate to DNS names only.
    constexpr wchar_t kHost[] = L"localhost";
#else
    constexpr wchar_t kHost[] = L"127.0.0.1";
#endif
    return std::wstring(FromUtf8(m_scheme)) + L"://" + kHost + L":" + std::to_wstring(m_port) +
           L"/api/steam?ticket=";
}

std::vector<std::string> WebService::Record() const {
    return qmtest::ReadLines(m_recordPath);
}

LauncherHarness::LauncherHarness()
    : m_browserScope([this] {
          auto browser = std::make_unique<FakeBrowser>();
          m_browser = browser.get();
          return std::unique_ptr<BrowserHost>(std::move(browser));
      }),
      m_env(NativeToPath((m_cwd.Path() / "QMSteamLauncher.exe").string())) {
    const std::string dir = m_cwd.Path().string();
    auto set = [this](const char* name, std::optional<std::string> value) {
        m_vars.push_back(std::make_unique<ScopedEnvVar>(name, std::move(value)));
    };
    // Every Steam setting the simulator reads is fixed here, so nothing leaks in from the
    // caller's environment or from a previous test.
    for (const char* name : qmtest::kSteamSimulatorSettings) set(name, std::nullopt);
    set("QM_STEAM_TICKET_HEX", "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    set("QM_STEAM_ID", "76561197999990001");
    set("QM_STEAM_TRACE", dir + "/steam-trace.txt");
    set("QM_DEBUG_OUTPUT", dir + "/debug-output.txt");
    set("QM_GAME_RECORD", dir + "/game-record.txt");
    set("QM_GAME_NO_WINDOW", "1");
    set("QM_MESSAGEBOX_LOG", std::nullopt);
    m_dlg = std::make_unique<CQMSteamLauncherDlg>();
}

LauncherHarness::~LauncherHarness() {
    // The session of a test that did not end its window must not reach the next test.
    SteamAPI_Shutdown();
    m_dlg->DestroyWindow();
    m_dlg.reset();
    while (!m_vars.empty()) m_vars.pop_back();  // newest first, so each restores what it found
}

void LauncherHarness::MakeBrowser() {
    m_dlg->CDHtmlDialog::OnInitDialog();
    ASSERT_NE(m_browser, nullptr);
}

bool LauncherHarness::OpenSteam(unsigned appId) {
    m_vars.push_back(std::make_unique<ScopedEnvVar>("SteamAppId", std::to_string(appId)));
    return m_dlg->InitSteam();
}

void LauncherHarness::InstallGameLauncher() {
    std::filesystem::create_directories(GameFolder());
    std::filesystem::copy_file(QM_GAME_LAUNCHER_STUB_PATH, GameFolder() / "QMLauncher.exe",
                               std::filesystem::copy_options::overwrite_existing);
}

bool LauncherHarness::WaitForGameRecord(qmtools::GameRecord& record) const {
    const std::string path = (Dir() / "game-record.txt").string();
    return qmtest::WaitUntil([&] { return qmtools::ReadGameRecord(path, record); });
}

bool LauncherHarness::GameLauncherStarted() const {
    return std::filesystem::exists(Dir() / "game-record.txt");
}

std::vector<FakeBrowser::Navigation> LauncherHarness::PageNavigations() const {
    std::vector<FakeBrowser::Navigation> pages;
    if (m_browser)
        for (const auto& n : m_browser->Navigations())
            if (!n.resourcePage) pages.push_back(n);
    return pages;
}

std::vector<std::string> LauncherHarness::Log() const {
    return qmtest::ReadLogMessages();
}

std::string LauncherHarness::RawLog() const {
    return qmtest::ReadFile(Dir() / "QMSteamLauncher.log");
}

void LauncherHarness::ClearLog() const {
    std::filesystem::remove(Dir() / "QMSteamLauncher.log");
}

std::string LauncherHarness::DebugOutput() const {
    return qmtest::ReadFile(Dir() / "debug-output.txt");
}

std::vector<std::string> LauncherHarness::SteamTrace() const {
    return qmtest::ReadLines(Dir() / "steam-trace.txt");
}

}  // namespace signin
