// DownloadUrlToFile against real peers, on either system (libcurl on Linux, WinINet on Windows):
// nginx serving a patch folder, and a hand-written server for replies nginx would never send.
// Where the systems differ (where the patch server runs, how the extra headers are spelt, which
// waits a deadline reaches) a helper or a row says so; what Wine's WinINet cannot show (a stall
// ended by its time-out) stands in a block of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/env/Env.h"
#include "platform/http/InternetApi.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"
#include "update/HttpDownload.h"
#include "update/MD5Checksum.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#else
#include "tests/support/NginxServer.h"
#endif

using qmtest::RawHttpServer;
using testing::ElementsAre;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Several full blocks of the download and a short last one, and its digest as md5sum gives it
// (the engine's sequence is the same in every standard library).
const std::string& PatchBody() {
    static const std::string body = RandomBytes(5 * 32768 + 1234, 1);
    return body;
}
constexpr const wchar_t* kPatchBodyDigest = L"41f48f656010987733a500ebb24ab947";

// A table's row names its test.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

#ifdef _WIN32
// A Windows test cannot start a Linux program and wait for it, so the patch server is the Linux
// nginx that the fixture http.peers keeps up beside the tests, its folder reached through Wine's
// drive Z:. The tests share it: each publishes in a folder named after itself.
const std::filesystem::path kPeers = QM_HTTP_PEERS;

class PatchServer {
  public:
    ~PatchServer() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    bool Start(std::string* error) {
        int port = 0;
        std::ifstream(kPeers / "nginx.port") >> port;
        if (port == 0) {
            *error = "no nginx in " + kPeers.string() + " (fixture http.peers)";
            return false;
        }
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '.');
        m_folder = kPeers / "patch" / name;
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_url = "http://127.0.0.1:" + std::to_string(port) + "/" + name + "/";
        return true;
    }
    const std::filesystem::path& Folder() const { return m_folder; }
    std::wstring Url(const std::string& name) const { return FromUtf8(m_url + name); }

  private:
    std::filesystem::path m_folder;
    std::string m_url;
};
#else
// A private nginx of the test's own, serving the folder "patch" of its current directory.
class PatchServer {
  public:
    PatchServer() : m_folder("patch"), m_nginx("patch") {}
    bool Start(std::string* error) {
        std::filesystem::create_directory(m_folder);
        if (m_nginx.Start()) return true;
        *error = m_nginx.Error();
        return false;
    }
    const std::filesystem::path& Folder() const { return m_folder; }
    std::wstring Url(const std::string& name) const { return m_nginx.WideUrl(name); }

  private:
    std::filesystem::path m_folder;
    qmtest::NginxServer m_nginx;
};
#endif

class HttpDownloadTest : public testing::Test {
  protected:
    void SetUp() override {
        g_downloadProgress.bCounting = false;
        g_downloadProgress.bStopRequested = false;
    }

    void StartPatchServer() {
        m_patch = std::make_unique<PatchServer>();
        std::string error;
        ASSERT_TRUE(m_patch->Start(&error)) << error;
    }

    // The address at which the patch server serves `body` as `name`.
    std::wstring Publish(const std::string& name, const std::string& body) {
        EXPECT_TRUE(qmtest::WriteFile(m_patch->Folder() / name, body));
        return m_patch->Url(name);
    }

    int Download(const std::wstring& url, const char* target = "./QMSteamLauncher.exe",
                 ULONGLONG maxBytes = kNoDownloadLimit) {
        CFile file;
        EXPECT_EQ(OpenDownloadTarget(file, FromUtf8(target)), TARGET_OPENED);
        int result = DownloadUrlToFile(file, url.c_str(), maxBytes);
        file.Close();
        return result;
    }

    qmtest::TempCwd m_cwd;
    std::unique_ptr<PatchServer> m_patch;
};

// Counts the handles the layer gives out and takes back, and fails one chosen call.
class CountingApi : public InternetApiWrapper {
  public:
    enum class Fault { None, Open, OpenUrl, DataAvailable, Read };
    explicit CountingApi(Fault fault)
        : InternetApiWrapper(InternetApi::Default()), m_fault(fault) {}

    HINTERNET InternetOpenW(LPCWSTR a, DWORD t, LPCWSTR p, LPCWSTR b, DWORD f) override {
        if (m_fault == Fault::Open) return nullptr;
        return Count(InternetApiWrapper::InternetOpenW(a, t, p, b, f));
    }
    HINTERNET InternetOpenUrlW(HINTERNET s, LPCWSTR u, LPCWSTR h, DWORD n, DWORD f,
                               DWORD_PTR c) override {
        if (m_fault == Fault::OpenUrl) return nullptr;
        return Count(InternetApiWrapper::InternetOpenUrlW(s, u, h, n, f, c));
    }
    BOOL InternetQueryDataAvailable(HINTERNET r, DWORD* n, DWORD f, DWORD_PTR c) override {
        if (m_fault == Fault::DataAvailable) return FALSE;
        return InternetApiWrapper::InternetQueryDataAvailable(r, n, f, c);
    }
    BOOL InternetReadFile(HINTERNET r, void* b, DWORD n, DWORD* read) override {
        if (m_fault == Fault::Read) return FALSE;
        m_largestRead = std::max(m_largestRead, n);
        return InternetApiWrapper::InternetReadFile(r, b, n, read);
    }
    BOOL InternetCloseHandle(HINTERNET h) override {
        BOOL closed = InternetApiWrapper::InternetCloseHandle(h);
        if (closed) ++m_closed;
        return closed;
    }

    int m_opened = 0;
    int m_closed = 0;
    DWORD m_largestRead = 0;

  private:
    HINTERNET Count(HINTERNET h) {
        if (h) ++m_opened;
        return h;
    }
    Fault m_fault;
};

TEST_F(HttpDownloadTest, FileFromThePatchServerIsStoredWholeAndCounted) {
    StartPatchServer();
    std::wstring url = Publish("QMSteamLauncher.exe", PatchBody());
    g_downloadProgress.bCounting = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;
    CountingApi api(CountingApi::Fault::None);
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(url), DL_OK);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), PatchBody());
    EXPECT_EQ(CMD5Checksum::DigestOfFile(L"QMSteamLauncher.exe"), CString(kPatchBodyDigest));
    EXPECT_EQ(g_downloadProgress.nBytesReceived - before, PatchBody().size());
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Download File Start", "Download file success!"));
    EXPECT_EQ(api.m_opened, 2);
    EXPECT_EQ(api.m_closed, 2);
    EXPECT_LE(api.m_largestRead, 32768u);
}

TEST_F(HttpDownloadTest, StopIsIgnoredAndNothingCountedWhileNotCounting) {
    StartPatchServer();
    std::string body = RandomBytes(70000, 2);
    std::wstring url = Publish("QMSteamLauncher.cfg", body);
    g_downloadProgress.bStopRequested = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;

    EXPECT_EQ(Download(url, "QMSteamLauncher.cfg"), DL_OK);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.cfg"), body);
    EXPECT_EQ(g_downloadProgress.nBytesReceived, before);
}

TEST_F(HttpDownloadTest, StopRequestedBeforeTheCallEndsBeforeAnyByteIsWritten) {
    StartPatchServer();
    std::wstring url = Publish("QMSteamLauncher.exe", RandomBytes(70000, 3));
    g_downloadProgress.bCounting = true;
    g_downloadProgress.bStopRequested = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;

    EXPECT_EQ(Download(url), DL_STOPPED);

    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    EXPECT_EQ(g_downloadProgress.nBytesReceived, before);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Download File Start"));
}

TEST_F(HttpDownloadTest, MissingFileOnThePatchServerIsAStatusFailure) {
    StartPatchServer();
    EXPECT_EQ(Download(m_patch->Url("QMSteamLauncher.exe")), DL_HTTP_STATUS_FAILED);
    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http status failed! (404)"));
}

TEST_F(HttpDownloadTest, RefusedConnectionIsAnOpenFailure) {
    int port = qmtest::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(
        Download(FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/QMSteamLauncher.exe")),
        DL_URL_OPEN_FAILED);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http open failed!"));
}

// libcurl sends the extra headers as the download writes them; WinINet spells them its own way
// ("Name: value"), so there they can only be compared as headers.
#ifdef _WIN32
constexpr bool kHeadersSentAsWritten = false;
#else
constexpr bool kHeadersSentAsWritten = true;
#endif

TEST_F(HttpDownloadTest, RequestCarriesTheTwoNoCacheHeaders) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        c.Send(RawHttpServer::Head(200, {"Content-Length: 2"}) + "ok");
    });
    ASSERT_TRUE(server.Start());

    EXPECT_EQ(Download(server.WideUrl("QMSteamLauncher.cfg")), DL_OK);

    ASSERT_EQ(server.RequestHeads().size(), 1u);
    std::string head = server.RequestHeads()[0];
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = head.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(head.substr(start, end - start));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /QMSteamLauncher.cfg HTTP/1.1");
    auto count = [&](const std::string& name, const std::string& value) {
        return std::count_if(lines.begin() + 1, lines.end(), [&](const std::string& line) {
            size_t colon = line.find(':');
            if (colon == std::string::npos || line.substr(0, colon) != name) return false;
            size_t start = line.find_first_not_of(' ', colon + 1);
            return start != std::string::npos && line.substr(start) == value;
        });
    };
    EXPECT_EQ(count("Cache-Control", "no-cache"), 1);
    EXPECT_EQ(count("Pragma", "no-cache"), 1);
    if (kHeadersSentAsWritten) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cache-Control:no-cache"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pragma:no-cache"), 1);
    }
}

// The replies a broken or hostile server may give, and what the download must make of each.
struct HostileCase {
    const char* name;
    std::string reply;  // sent whole, then the connection closes
    int result;
    std::vector<std::string> log;
    std::string stored;
    ULONGLONG maxBytes = kNoDownloadLimit;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<HostileCase>& HostileReplies() {
    const auto head = RawHttpServer::Head;
    static const std::vector<std::string> success = {"Download File Start",
                                                     "Download file success!"};
    static const std::vector<HostileCase> cases = {
        {"ChunkedWithoutLength",
         head(200, {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n0\r\n\r\n",
         DL_QUERY_INFO_FAILED,
         {"Internet http query info failed!"},
         ""},
        {"EndOfConnectionWithoutLength",
         head(200, {"Connection: close"}) + "hello",
         DL_QUERY_INFO_FAILED,
         {"Internet http query info failed!"},
         ""},
        {"ZeroLength",
         head(200, {"Content-Length: 0"}),
         DL_BAD_SIZE,
         {"The size of downloading file is not correct!"},
         ""},
        {"LengthNotANumber",
         head(200, {"Content-Length: abc"}) + "xyz",
         DL_BAD_SIZE,
         {"The size of downloading file is not correct!"},
         ""},
        {"LengthWithTrailingText", head(200, {"Content-Length: 12abc"}) + "twelve bytes", DL_OK,
         success, "twelve bytes"},
        {"NotFoundPage",
         head(404, {"Content-Length: 9"}) + "not found",
         DL_HTTP_STATUS_FAILED,
         {"Internet http status failed! (404)"},
         ""},
        {"ServerErrorPage",
         head(500, {"Content-Length: 5"}) + "oops!",
         DL_HTTP_STATUS_FAILED,
         {"Internet http status failed! (500)"},
         ""},
        {"BodyCutShort",
         head(200, {"Content-Length: 100"}) + "only forty",
         DL_INCOMPLETE,
         {"Download File Start", "Download file incomplete! (10 of 100)"},
         "only forty"},
        {"BodyLongerThanLength", head(200, {"Content-Length: 4"}) + "four and more", DL_OK, success,
         "four and more"},
        {"NegativeLength", head(200, {"Content-Length: -5"}) + "body", DL_OK, success, "body"},
        // What should be a small file: neither a stated nor an actual length past the limit
        // reaches the disk.
        {"LengthPastTheLimit",
         head(200, {"Content-Length: 11"}) + "eleven byte",
         DL_TOO_LARGE,
         {"Download file too large! (more than 10 bytes)"},
         "",
         10},
        {"BodyPastTheLimit",
         head(200, {"Content-Length: 4"}) + std::string(100000, 'x'),
         DL_TOO_LARGE,
         {"Download File Start", "Download file too large! (more than 10 bytes)"},
         "",
         10},
        {"BodyAtTheLimit", head(200, {"Content-Length: 10"}) + "ten bytes!", DL_OK, success,
         "ten bytes!", 10},
    };
    return cases;
}

class HostileReplyTest : public HttpDownloadTest,
                         public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyTest, GivesItsCodeLogAndFile) {
    const HostileCase& c = GetParam();
    RawHttpServer server([&c](RawHttpServer::Connection& connection) { connection.Send(c.reply); });
    ASSERT_TRUE(server.Start());

    EXPECT_EQ(Download(server.WideUrl("QMSteamLauncher.exe"), "./QMSteamLauncher.exe", c.maxBytes),
              c.result);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), c.stored);
    EXPECT_EQ(qmtest::ReadLogMessages(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileReplyTest, testing::ValuesIn(HostileReplies()),
                         CaseName<HostileCase>);

TEST_F(HttpDownloadTest, StopFromAnotherThreadEndsWithinOneBlock) {
    // The server sends one piece, then a second only after the stop has been raised, then nothing:
    // a download that misses the stop would wait for the rest until its time-out.
    RawHttpServer server([](RawHttpServer::Connection& c) {
        c.Send(RawHttpServer::Head(200, {"Content-Length: 1000000"}) + std::string(100, 'a'));
        c.WaitForGate();
        c.Send(std::string(100, 'b'));
        c.Stall();
    });
    ASSERT_TRUE(server.Start());
    g_downloadProgress.bCounting = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;

    std::thread stopper([&] {
        qmtest::WaitUntil([&] { return g_downloadProgress.nBytesReceived - before >= 100; },
                          qmtest::kHangDeadline, std::chrono::milliseconds(5));
        g_downloadProgress.bStopRequested = true;
        server.OpenGate();
    });
    int result = Download(server.WideUrl("QMSteamLauncher.exe"));
    stopper.join();

    EXPECT_EQ(result, DL_STOPPED);
    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"),
              std::string(100, 'a') + std::string(100, 'b'));
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Download File Start"));
}

#ifndef _WIN32
// Wine's WinINet takes no time-out (a stalled body waits past it and comes back as a success), so
// the stall's own time-out is shown on libcurl only; the deadline below is the seam's and holds
// on both.
TEST_F(HttpDownloadTest, StalledTransferFailsAfterTheTimeout) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        c.Send(RawHttpServer::Head(200, {"Content-Length: 100"}) + "first part");
        c.Stall();
    });
    ASSERT_TRUE(server.Start());

    EXPECT_EQ(Download(server.WideUrl("QMSteamLauncher.exe")), DL_DATA_AVAILABLE_FAILED);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), "first part");
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Download File Start", "Internet query data available failed!"));
}
#endif

// A server that sends a byte now and then, never long enough apart for the stall time-out: only
// the deadline ends such a download, with the code and log line a stall gives at that point.
struct TrickleCase {
    const char* name;
    bool headTrickled;  // else the head arrives whole and only the body trickles
    std::string body;
    std::chrono::milliseconds interval;
    DWORD deadlineMs;
    int result;
    std::vector<std::string> log;
};

void PrintTo(const TrickleCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<TrickleCase>& TrickleCases() {
    using std::chrono::milliseconds;
    static const std::vector<TrickleCase> cases = {
        {"BodyPastTheDeadline",
         false,
         std::string(60, 'b'),
         milliseconds(100),
         1000,
         DL_DATA_AVAILABLE_FAILED,
         {"Download File Start", "Internet query data available failed!"}},
#ifndef _WIN32
        // WinINet's wait for the reply's head is bounded by its own waits only: the seam's
        // deadline starts to count at the body there.
        {"HeadPastTheDeadline",
         true,
         "body",
         milliseconds(100),
         1000,
         DL_URL_OPEN_FAILED,
         {"Internet http open failed!"}},
#endif
        // Slow, yet in time: the deadline is no stall time-out of its own.
        {"SlowBodyWithinTheDeadline",
         false,
         std::string(8, 'b'),
         milliseconds(100),
         30000,
         DL_OK,
         {"Download File Start", "Download file success!"}},
    };
    return cases;
}

class TrickleTest : public HttpDownloadTest, public testing::WithParamInterface<TrickleCase> {};

TEST_P(TrickleTest, DeadlineEndsTheTransferAsAStall) {
    const TrickleCase& c = GetParam();
    std::string head =
        RawHttpServer::Head(200, {"Content-Length: " + std::to_string(c.body.size())});
    RawHttpServer server([&c, &head](RawHttpServer::Connection& connection) {
        if (c.headTrickled) {
            connection.Trickle(head + c.body, c.interval);
        } else if (connection.Send(head)) {
            connection.Trickle(c.body, c.interval);
        }
    });
    ASSERT_TRUE(server.Start());

    CFile file;
    ASSERT_EQ(OpenDownloadTarget(file, L"./QMSteamLauncher.cfg"), TARGET_OPENED);
    int result = DownloadUrlToFile(file, server.WideUrl("QMSteamLauncher.cfg").c_str(),
                                   kSmallDownloadBytes, {}, c.deadlineMs);
    file.Close();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(qmtest::ReadLogMessages(), c.log);
    // What arrived in time stays in the file for the caller, as after a stall.
    std::string stored = qmtest::ReadFile("QMSteamLauncher.cfg");
    EXPECT_EQ(stored, c.body.substr(0, stored.size()));
    if (c.result == DL_OK) {
        EXPECT_EQ(stored, c.body);
    }
    if (c.result == DL_DATA_AVAILABLE_FAILED) {
        EXPECT_FALSE(stored.empty());
        EXPECT_LT(stored.size(), c.body.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Trickles, TrickleTest, testing::ValuesIn(TrickleCases()),
                         CaseName<TrickleCase>);

TEST(DownloadDeadlineTest, SmallFilesGetThirtySecondsLargeOnesAFloorRate) {
    struct Case {
        ULONGLONG bytes;
        DWORD byLimit;  // DownloadDeadlineMs
        DWORD paced;    // PacedDownloadDeadlineMs
    };
    const Case cases[] = {
        // A large file said to be tiny still gets the two-minute floor.
        {0, 30000, 120000},
        {4 * 1024, 30000, 120000},
        {kSmallDownloadBytes, 30000, 120000},
        {kSmallDownloadBytes + 1, 120000, 120000},
        // The floor holds up to 120 s at 16 KiB/s; past it every started second counts.
        {120 * 16 * 1024, 120000, 120000},
        {120 * 16 * 1024 + 1, 121000, 121000},
        {16ull << 20, 1024000, 1024000},
        {256ull << 20, 16384000, 16384000},
        // No size known: the longest deadline there is, not one that wraps around.
        {kNoDownloadLimit, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadDeadlineMs(c.bytes), c.byLimit) << c.bytes;
        EXPECT_EQ(PacedDownloadDeadlineMs(c.bytes), c.paced) << c.bytes;
    }
}

// Each call of the layer failing in turn, against a file the patch server has.
struct FaultCase {
    const char* name;
    CountingApi::Fault fault;
    int result;
    std::vector<std::string> log;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<FaultCase>& LayerFaults() {
    static const std::vector<FaultCase> cases = {
        {"SessionOpen",
         CountingApi::Fault::Open,
         DL_INTERNET_OPEN_FAILED,
         {"Internet session open failed!"}},
        {"UrlOpen",
         CountingApi::Fault::OpenUrl,
         DL_URL_OPEN_FAILED,
         {"Internet http open failed!"}},
        {"DataAvailable",
         CountingApi::Fault::DataAvailable,
         DL_DATA_AVAILABLE_FAILED,
         {"Download File Start", "Internet query data available failed!"}},
        {"Read",
         CountingApi::Fault::Read,
         DL_READ_FAILED,
         {"Download File Start", "Internet read file failed!"}},
    };
    return cases;
}

class LayerFaultTest : public HttpDownloadTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(LayerFaultTest, ReportsItsCodeAndReleasesEveryHandle) {
    StartPatchServer();
    std::wstring url = Publish("QMSteamLauncher.exe", RandomBytes(100000, 4));
    CountingApi api(GetParam().fault);
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(url), GetParam().result);

    EXPECT_EQ(qmtest::ReadLogMessages(), GetParam().log);
    EXPECT_EQ(api.m_opened, api.m_closed);
}

INSTANTIATE_TEST_SUITE_P(Faults, LayerFaultTest, testing::ValuesIn(LayerFaults()),
                         CaseName<FaultCase>);

// The error a full disk gives on each system.
#ifdef _WIN32
void SetDiskFull() {
    ::SetLastError(ERROR_DISK_FULL);
}
#else
void SetDiskFull() {
    errno = ENOSPC;
}
#endif

// A disk with room for 64 KiB of the download: past that every write to the download's target
// fails as a full disk's does (the log, on another disk, still takes its line).
class DiskFullEnv : public EnvWrapper {
  public:
    DiskFullEnv() : EnvWrapper(Env::Default()) {}
    int OpenFile(const char* path, int flags, int mode) override {
        int fd = EnvWrapper::OpenFile(path, flags, mode);
        if (std::string_view(path).ends_with("QMSteamLauncher.exe")) m_target = fd;
        return fd;
    }
    long WriteFile(int fd, const void* data, size_t count) override {
        if (fd != m_target) return EnvWrapper::WriteFile(fd, data, count);
        if (m_room == 0) {
            SetDiskFull();
            return -1;
        }
        long n = EnvWrapper::WriteFile(fd, data, std::min(count, m_room));
        if (n > 0) m_room -= static_cast<size_t>(n);
        return n;
    }

  private:
    int m_target = -1;
    size_t m_room = 64 * 1024;
};

TEST_F(HttpDownloadTest, UnwritableBlockIsAWriteFailureAfterHandlesAreClosed) {
    StartPatchServer();
    std::wstring url = Publish("QMSteamLauncher.exe", RandomBytes(1 << 20, 5));
    CountingApi api(CountingApi::Fault::None);
    ScopedInternetApi scope(&api);
    DiskFullEnv disk;
    ScopedEnv scopedDisk(&disk);

    EXPECT_EQ(Download(url), DL_WRITE_FAILED);

    EXPECT_THAT(
        qmtest::ReadLogMessages(),
        ElementsAre("Download File Start", "Download file write failed! : 13 - The disk is full."));
    EXPECT_EQ(api.m_opened, 2);
    EXPECT_EQ(api.m_closed, 2);
}

}  // namespace
