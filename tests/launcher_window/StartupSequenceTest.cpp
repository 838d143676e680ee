// The launcher window's start-up sequence, run through DoModal on the fake window backend: the
// update descriptor from the patch server decides between the self-update and the sign-in, the
// parent process and the restart marker guard the sign-in, and a good start sizes the window.
//
// The patch server is served in-process at the address compiled into the launcher.
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/env/Env.h"
#include "platform/htmldialog/HtmlDialog.h"
#include "platform/ui/App.h"
#include "tests/launcher_window/WindowTestSupport.h"
#include "tests/support/LauncherWindowPeer.h"
#include "update/LauncherSignature.h"

namespace lwtest {
namespace {

constexpr int kEndedByTest = 4343;
const std::string kDescriptor = "QMSteamLauncher.cfg";

std::string Version(int last) {
    return std::to_string(QM_PRODUCT_VERSION_1) + "." + std::to_string(QM_PRODUCT_VERSION_2) + "." +
           std::to_string(QM_PRODUCT_VERSION_3) + "." + std::to_string(last);
}
const std::string kOwnVersion = Version(QM_PRODUCT_VERSION_4);
const std::string kNextVersion = Version(QM_PRODUCT_VERSION_4 + 1);

// The patch server's folder, at the host and port the build compiled in; files not published
// answer 404.
class PatchServer {
  public:
    PatchServer() {
        std::string hostPort = ToUtf8(QM_PATCH_HOST);
        size_t colon = hostPort.rfind(':');
        m_host = hostPort.substr(0, colon);
        m_port = colon == std::string::npos ? 80 : std::stoi(hostPort.substr(colon + 1));
        m_server.Get(R"(/Game/QuillMire/Launcher/([^/]+))",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         std::lock_guard<std::mutex> lock(m_mutex);
                         auto file = m_files.find(request.matches[1]);
                         if (file == m_files.end()) {
                             response.status = 404;
                             return;
                         }
                         response.set_content(file->second, "application/octet-stream");
                     });
        // The library asks only for port sharing, which the closed connections nginx leaves on
        // this fixed port (for a minute) refuse; plain address reuse lets the bind through them.
        m_server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
                       sizeof yes);
        });
    }
    ~PatchServer() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    bool Start() {
        // The port is the build's fixed one: a test that held it a moment ago may still be
        // letting it go.
        bool bound =
            qmtest::WaitUntil([this] { return m_server.bind_to_port(m_host.c_str(), m_port); },
                              std::chrono::seconds(5), std::chrono::milliseconds(100));
        if (!bound) return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }
    void Publish(const std::string& name, const std::string& content) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[name] = content;
    }
    void Withdraw(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.erase(name);
    }
    int Port() const { return m_port; }

  private:
    httplib::Server m_server;
    std::thread m_thread;
    std::string m_host;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
};

// The process list as the launcher sees it: this process, started by a parent of the given name.
// Its executable lies in the test's current folder (so the update's files are made there), and
// carries the test program's own version block, or none that can be read.
class ParentEnv : public EnvWrapper {
  public:
    ParentEnv(CString parentName, bool ownVersion)
        : EnvWrapper(Env::Default()),
          m_parent(parentName),
          m_ownVersion(ownVersion),
          m_realModule(Env::Default()->GetModuleFileName(32768)),
          m_module(
              NativeToPath((std::filesystem::current_path() / "QMSteamLauncher.exe").string())) {}
    bool SnapshotProcesses(std::vector<ProcessEntry>* entries) override {
        entries->clear();
        entries->push_back(ProcessEntry{1, 0, m_parent});
        entries->push_back(ProcessEntry{GetCurrentProcessId(), 1, L"QMSteamLauncher.exe"});
        return true;
    }
    CString GetModuleFileName(size_t) override { return m_module; }
    DWORD GetFileVersionInfoSize(LPCWSTR p) override {
        if (!m_ownVersion && m_module == p) return 0;
        return EnvWrapper::GetFileVersionInfoSize(Versioned(p));
    }
    bool GetFileVersionInfo(LPCWSTR p, DWORD s, void* d) override {
        return EnvWrapper::GetFileVersionInfo(Versioned(p), s, d);
    }

  private:
    LPCWSTR Versioned(LPCWSTR p) const { return m_module == p ? m_realModule.c_str() : p; }
    CString m_parent;
    bool m_ownVersion;
    CString m_realModule;
    CString m_module;
};

struct Startup {
    bool serverUp = true;
    std::optional<std::string> descriptor = kOwnVersion + "\r\n512000\r\n";
    CString parent = L"Steam.exe";
    std::optional<CString> commandLine;  // with an application object that carries it
    bool steamAppId = true;
    // Whether the launcher's executable has a version block it can read.
    bool ownVersion = true;
    bool leftoverTmp = false;
    // What an update stopped half-way leaves: its downloads under their side names.
    bool leftoverDownloads = false;
    // The start-up is expected to leave the window open; the test then ends it.
    bool expectOpen = true;
};

struct Outcome {
    int result = 0;
    bool selfUpdate = false;
    int totalBytes = 0;
    HAuthTicket ticket = 0;
    CString ticketHex;
    CString gateUrl;
    std::vector<FakeUiBackend::Box> boxes;
    std::vector<std::string> log;
    std::vector<std::string> trace;
    RECT rect;
    std::vector<CString> navigations;
    bool tmpLeft = false;
    bool downloadsLeft = false;
    // The left-over launcher file beside the launcher's executable (the test's current folder).
    std::string tmpPath;
    std::string descriptorPath;
};

const char* const kUpdateSideFiles[] = {"QMSteamLauncher.new", "QMSteamLauncher.exe.MD5",
                                        "QMSteamLauncher.exe.sig"};

class StartupTest : public ::testing::Test {
  protected:
    void TearDown() override {
        UnsetSteamSetting("QM_STEAM_TRACE");
        SteamAPI_Shutdown();
        qmtest::ClearSteamSimulatorSettings();
    }

    Outcome Run(const Startup& s) {
        if (!s.serverUp) {
            m_server.reset();
        } else if (!m_server) {
            m_server = std::make_unique<PatchServer>();
            if (!m_server->Start()) {
                ADD_FAILURE() << "cannot serve the patch folder on port " << m_server->Port();
                return {};
            }
        }
        if (m_server) {
            if (s.descriptor)
                m_server->Publish(kDescriptor, *s.descriptor);
            else
                m_server->Withdraw(kDescriptor);
        }

        qmtest::TempCwd cwd;
        std::filesystem::path traceFile = cwd.Path() / "steam-trace.txt";
        qmtest::ClearSteamSimulatorSettings();
        SetSteamSetting("QM_STEAM_TRACE", traceFile.string());
        if (s.steamAppId) SetAppId(QM_APPID_NA);
        if (s.leftoverTmp) std::ofstream("QMSteamLauncher.tmp") << "old launcher";
        if (s.leftoverDownloads)
            for (const char* name : kUpdateSideFiles) std::ofstream(name) << "partial";

        FakeUiBackend ui;
        ScopedUiBackend scopedUi(&ui);
        ui.SetLoopDeadline(std::chrono::seconds(30));
        ui.SetWorkArea(RECT{0, 0, 1024, 768});
        FakeBrowser* browser = nullptr;
        ScopedBrowserFactory factory([&browser] {
            auto b = std::make_unique<FakeBrowser>();
            browser = b.get();
            return b;
        });
        ParentEnv env(s.parent, s.ownVersion);
        ScopedEnv scopedEnv(&env);
        std::optional<CWinApp> app;
        if (s.commandLine) {
            app.emplace();
            app->SetCommandLine(*s.commandLine);
        }

        Outcome o;
        {
            CQMSteamLauncherDlg dlg;
            if (s.expectOpen) ui.Post([&dlg] { dlg.EndDialog(kEndedByTest); });
            o.result = static_cast<int>(dlg.DoModal());
            o.selfUpdate = LauncherWindowPeer::SelfUpdate(dlg);
            o.totalBytes = LauncherWindowPeer::UpdateTotalBytes(dlg);
            o.ticket = LauncherWindowPeer::AuthTicket(dlg);
            o.ticketHex = LauncherWindowPeer::TicketHex(dlg);
            if (LauncherWindowPeer::GateUrl(dlg)) o.gateUrl = LauncherWindowPeer::GateUrl(dlg);
            o.rect = ui.Window(&dlg).rect;
            if (browser)
                for (const auto& n : browser->Navigations()) o.navigations.push_back(n.url);
        }
        o.boxes = ui.Boxes();
        o.log = qmtest::ReadLogMessages();
        o.trace = ReadTraceLines(traceFile);
        o.tmpLeft = std::filesystem::exists("QMSteamLauncher.tmp");
        o.tmpPath = (std::filesystem::current_path() / "QMSteamLauncher.tmp").string();
        o.descriptorPath = (std::filesystem::current_path() / kDescriptor).string();
        for (const char* name : kUpdateSideFiles) o.downloadsLeft |= std::filesystem::exists(name);
        UnsetSteamSetting("QM_STEAM_TRACE");
        SteamAPI_Shutdown();
        return o;
    }

    std::unique_ptr<PatchServer> m_server;
};

bool SteamInitCalled(const Outcome& o) {
    return CountLinesStartingWith(o.trace, "SteamAPI_Init") > 0;
}

// The download failures return without closing the window and without a word to Steam.
TEST_F(StartupTest, DescriptorThatCannotBeFetchedStopsBeforeSteam) {
    struct Case {
        const char* name;
        bool serverUp;
        int code;
    };
    const Case cases[] = {{"no patch server", false, 3}, {"descriptor not published", true, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.serverUp = c.serverUp;
        s.descriptor.reset();

        Outcome o = Run(s);

        std::string text =
            "Failed to download QMSteamLauncher.cfg - (" + std::to_string(c.code) + ")";
        EXPECT_EQ(o.result, kEndedByTest) << "the window must stay open";
        EXPECT_TRUE(Contains(o.log, text));
        EXPECT_FALSE(Contains(o.log, "CloseDialog"));
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(ToUtf8(o.boxes[0].text), text);
        EXPECT_EQ(o.boxes[0].type, MB_ICONERROR);
        EXPECT_TRUE(o.trace.empty()) << "no Steam call without a session: " << o.trace.front();
        EXPECT_FALSE(o.selfUpdate);
    }
}

TEST_F(StartupTest, ParentAndRestartMarkerGuardTheSignIn) {
    struct Case {
        const char* name;
        CString parent;
        std::optional<CString> commandLine;
        bool steamAppId;
        // null: the sign-in goes ahead and the window stays open
        const char* failureLog;
        const wchar_t* boxSuffix;
    };
    const Case cases[] = {
        {"started by Steam", L"Steam.exe", std::nullopt, true, nullptr, nullptr},
        {"started by Steam, name in other case", L"steam.EXE", std::nullopt, true, nullptr,
         nullptr},
        {"not started by Steam", L"bash", std::nullopt, true, "Steam Init fail - 1", L""},
        {"restart marker, other parent", L"bash", CString(L"-debugQMSteamLauncher.exe"), true,
         nullptr, nullptr},
        {"restart marker in other case", L"bash", CString(L"qmsteamlauncher.exe"), true,
         "Steam Init fail - 1", L""},
        {"no Steam session", L"Steam.exe", std::nullopt, false, "Steam Init fail - 2", L" (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.parent = c.parent;
        s.commandLine = c.commandLine;
        s.steamAppId = c.steamAppId;
        s.expectOpen = c.failureLog == nullptr;

        Outcome o = Run(s);

        if (!c.failureLog) {
            EXPECT_EQ(o.result, kEndedByTest);
            EXPECT_NE(o.ticket, 0u);
            EXPECT_TRUE(o.boxes.empty());
            EXPECT_TRUE(Contains(o.log, "Steam Init success"));
            continue;
        }
        EXPECT_EQ(o.result, IDCANCEL);
        EXPECT_TRUE(Contains(o.log, c.failureLog));
        EXPECT_EQ(o.log.back(), "CloseDialog");
        ASSERT_EQ(o.boxes.size(), 1u);
        EXPECT_EQ(o.boxes[0].text, CString(kLaunchFromSteamText) + c.boxSuffix);
        EXPECT_EQ(o.boxes[0].type, MB_ICONERROR);
        // The parent test comes before the session; CloseDialog still shuts Steam down.
        EXPECT_EQ(SteamInitCalled(o), c.steamAppId == false);
        EXPECT_EQ(o.trace.back(), "SteamAPI_Shutdown");
        EXPECT_EQ(o.ticket, 0u);
    }
}

TEST_F(StartupTest, GoodStartCentresTheWindowAndGoesToTheGate) {
    Outcome o = Run(Startup{});

    EXPECT_EQ(o.result, kEndedByTest);
    EXPECT_FALSE(o.selfUpdate);
    EXPECT_TRUE(o.boxes.empty());
    // 468 x 558 centred on a 1024 x 768 work area.
    EXPECT_EQ(o.rect.left, 278);
    EXPECT_EQ(o.rect.top, 105);
    EXPECT_EQ(o.rect.right - o.rect.left, 468);
    EXPECT_EQ(o.rect.bottom - o.rect.top, 558);
    ASSERT_FALSE(o.ticketHex.IsEmpty());
    ASSERT_FALSE(o.navigations.empty());
    EXPECT_EQ(o.navigations.back(), o.gateUrl + o.ticketHex);
}

TEST_F(StartupTest, DescriptorDecidesBetweenSelfUpdateAndSignIn) {
    struct Case {
        const char* name;
        std::string descriptor;
        bool selfUpdate;
        int sizeLine;  // line 2 as a number; only meaningful for a self-update
    };
    const Case cases[] = {
        {"same version, CR LF", kOwnVersion + "\r\n512000\r\n", false, 0},
        {"same version, LF", kOwnVersion + "\n512000\n", false, 0},
        {"same version, one line", kOwnVersion, false, 0},
        {"trailing blank", kOwnVersion + " \n500\n", true, 500},
        {"newer", kNextVersion + "\n900k\n", true, 900},
        {"older, CR LF", Version(QM_PRODUCT_VERSION_4 - 1) + "\r\n900\r\n", true, 900},
        {"only one line", kNextVersion, true, 0},
        {"size without digits", kNextVersion + "\nabc\n", true, 0},
        {"empty first line", "\n900\n", true, 900},
    };
    // The descriptor's size plus what follows the executable: the MD5 descriptor's 33 bytes,
    // and the signature's 64 when updates are signed.
    const int extra = 33;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.descriptor = c.descriptor;
        // The self-update fails (no new launcher is published) and ends the window itself.
        s.expectOpen = !c.selfUpdate;

        Outcome o = Run(s);

        EXPECT_EQ(o.selfUpdate, c.selfUpdate);
        EXPECT_EQ(SteamInitCalled(o), !c.selfUpdate);
        if (c.selfUpdate) {
            EXPECT_EQ(o.totalBytes, c.sizeLine + extra);
            EXPECT_EQ(o.result, IDCANCEL);
            EXPECT_EQ(o.ticket, 0u);
        } else {
            EXPECT_EQ(o.result, kEndedByTest);
            EXPECT_NE(o.ticket, 0u);
        }
    }
}

// The own version is read once the descriptor is in and gone; where it cannot be read, or the
// run is the restart of an update that is offered again, there is no update and the sign-in
// goes ahead.
TEST_F(StartupTest, OwnVersionAfterTheDescriptorAndNoUpdateWithoutOne) {
    const CString marker = L"QMSteamLauncher.exe";
    struct Case {
        const char* name;
        bool ownVersion;
        std::optional<CString> commandLine;
        std::string offered;
        const char* versionLine;
        const char* noUpdateLine;  // null: the plain up-to-date start, no such line
    };
    const std::string unreadable = "No update: the launcher's own version cannot be read";
    const std::string again =
        "No update: this launcher has just been installed by an update and another version is "
        "still offered";
    const std::string ownLine = "Product version:" + kOwnVersion;
    const Case cases[] = {
        {"no own version, newer offered", false, std::nullopt, kNextVersion,
         "Get product version failed: GetFileVersionInfoSize!", unreadable.c_str()},
        {"no own version, older offered", false, std::nullopt, Version(QM_PRODUCT_VERSION_4 - 1),
         "Get product version failed: GetFileVersionInfoSize!", unreadable.c_str()},
        {"no own version, empty offer", false, std::nullopt, "",
         "Get product version failed: GetFileVersionInfoSize!", unreadable.c_str()},
        {"restarted, newer still offered", true, marker, kNextVersion, ownLine.c_str(),
         again.c_str()},
        {"restarted, older offered", true, CString(L"-x ") + marker,
         Version(QM_PRODUCT_VERSION_4 - 1), ownLine.c_str(), again.c_str()},
        {"restarted, up to date", true, marker, kOwnVersion, ownLine.c_str(), nullptr},
        {"first start, up to date", true, std::nullopt, kOwnVersion, ownLine.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.ownVersion = c.ownVersion;
        s.commandLine = c.commandLine;
        s.descriptor = c.offered + "\r\n512000\r\n";

        Outcome o = Run(s);

        EXPECT_FALSE(o.selfUpdate);
        EXPECT_EQ(o.result, kEndedByTest);
        EXPECT_NE(o.ticket, 0u) << "the normal start signs in";
        EXPECT_TRUE(o.boxes.empty());
        EXPECT_FALSE(o.downloadsLeft);
        // In order: the descriptor read and deleted, the own version, the answer; once each.
        std::vector<std::string> wanted = {"Util Delete file: (" + o.descriptorPath + ") Success!",
                                           c.versionLine};
        if (c.noUpdateLine) wanted.push_back(c.noUpdateLine);
        wanted.push_back("Steam Init success");
        size_t at = 0;
        for (const std::string& line : wanted) {
            EXPECT_EQ(CountLinesStartingWith(o.log, line), 1) << line;
            while (at < o.log.size() && o.log[at] != line) ++at;
            EXPECT_LT(at, o.log.size()) << "out of order: " << line;
        }
        EXPECT_EQ(CountLinesStartingWith(o.log, "No update:"), c.noUpdateLine ? 1 : 0);
    }
}

TEST_F(StartupTest, LeftOverLauncherFileIsRemovedQuietlyWhenAbsent) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "left-over files" : "no left-over file");
        Startup s;
        s.leftoverTmp = present;
        s.leftoverDownloads = present;

        Outcome o = Run(s);

        EXPECT_EQ(o.result, kEndedByTest);
        EXPECT_FALSE(o.tmpLeft);
        EXPECT_FALSE(o.downloadsLeft);
        int tmpLines = 0;
        for (const auto& line : o.log) tmpLines += line.find("QMSteamLauncher.tmp") != line.npos;
        EXPECT_EQ(tmpLines, present ? 1 : 0);
        if (present) {
            // The name the start-up removes is the one beside its executable.
            EXPECT_TRUE(Contains(o.log, "Util Delete file: (" + o.tmpPath + ") Success!"));
        }
    }
}

}  // namespace
}  // namespace lwtest
