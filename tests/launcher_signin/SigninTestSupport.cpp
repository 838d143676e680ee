#include "SigninTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "LauncherSettings.h"
#include "platform/steam/steam_api.h"
#include "platform/text/Ansi.h"

extern char** environ;

namespace signin {

namespace {

// Generous: these waits detect a hang, they do not measure speed.
constexpr auto kChildDeadline = std::chrono::seconds(60);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One line of the child's stdout, or false at its end or after the deadline.
bool ReadLine(int fd, std::string& pending, std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    while (true) {
        size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    return PathToNative(text);
}

ScopedEnvVar::ScopedEnvVar(std::string name, std::optional<std::string> value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnvVar::~ScopedEnvVar() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedLocale::ScopedLocale(const char* name) {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) m_old = old;
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, m_old.empty() ? "C" : m_old.c_str());
}

std::string WebService::LookupScheme() {
    return Utf8(QM_EU_API_SCHEME);
}

WebService::WebService(const std::vector<std::string>& extraArgs, const std::string& scheme)
    : m_scheme(scheme) {
    char recordPattern[] = "/tmp/qm-signin-record-XXXXXX";
    int recordFd = mkstemp(recordPattern);
    if (recordFd < 0) return;
    close(recordFd);
    m_recordPath = recordPattern;

    std::vector<std::string> args{QM_WEBSERVICE_PATH, "--record", m_recordPath};
    if (m_scheme == "https") {
        args.insert(args.end(),
                    {"--tls-port", "0", "--cert", QM_DEMO_CERT_PATH, "--key", QM_DEMO_KEY_PATH});
    } else {
        args.insert(args.end(), {"--port", "0"});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Its request lines would only clutter the test output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string pending, line;
    // The first listener is the lookup's; others that extraArgs add come after it.
    const std::string prefix = "listening " + m_scheme + " 127.0.0.1:";
    while (m_pid > 0 && ReadLine(out[0], pending, line)) {
        if (line.rfind(prefix, 0) == 0) {
            m_port = std::atoi(line.c_str() + prefix.size());
            break;
        }
    }
    close(out[0]);
}

WebService::~WebService() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!m_recordPath.empty()) unlink(m_recordPath.c_str());
}

std::wstring WebService::LookupUrl() const {
    return std::wstring(NativeToPath(m_scheme)) + L"://127.0.0.1:" + std::to_wstring(m_port) +
           L"/api/steam?ticket=";
}

std::vector<std::string> WebService::Record() const {
    return Lines(qmtest::ReadFileBytes(m_recordPath));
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
    set("SteamAppId", std::nullopt);
    set("QM_STEAM_INIT_FAIL", std::nullopt);
    set("QM_STEAM_TICKET_EMPTY", std::nullopt);
    set("QM_STEAM_TICKET_HANDLE_ZERO", std::nullopt);
    set("QM_STEAM_NO_USER", std::nullopt);
    set("QM_STEAM_NO_FRIENDS", std::nullopt);
    set("QM_STEAM_NO_UTILS", std::nullopt);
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
    auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    const std::string path = (Dir() / "game-record.txt").string();
    while (!qmtools::ReadGameRecord(path, record)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
    return qmtest::ReadFileBytes(Dir() / "QMSteamLauncher.log");
}

void LauncherHarness::ClearLog() const {
    std::filesystem::remove(Dir() / "QMSteamLauncher.log");
}

std::string LauncherHarness::DebugOutput() const {
    return qmtest::ReadFileBytes(Dir() / "debug-output.txt");
}

std::vector<std::string> LauncherHarness::SteamTrace() const {
    return Lines(qmtest::ReadFileBytes(Dir() / "steam-trace.txt"));
}

}  // namespace signin
