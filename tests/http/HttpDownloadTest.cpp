// DownloadUrlToFile against real peers: a private nginx serving a patch folder, and a hand-written
// server for replies nginx would never send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <thread>

#include "platform/env/Env.h"
#include "platform/http/InternetApi.h"
#include "tests/http/DownloadCases.h"
#include "tests/support/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"
#include "update/HttpDownload.h"

using qmtest::CountingApi;
using qmtest::FaultCase;
using qmtest::HostileCase;
using qmtest::RawHttpServer;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

class HttpDownloadTest : public testing::Test {
  protected:
    void SetUp() override {
        g_downloadProgress.bCounting = false;
        g_downloadProgress.bStopRequested = false;
    }

    // Serves the patch folder "patch" of the temporary current directory.
    void StartNginx() {
        std::filesystem::create_directory("patch");
        m_nginx = std::make_unique<qmtest::NginxServer>("patch");
        ASSERT_TRUE(m_nginx->Start()) << m_nginx->Error();
    }

    int Download(const std::wstring& url, const char* target = "./QMSteamLauncher.exe",
                 ULONGLONG maxBytes = kNoDownloadLimit) {
        CFile file;
        EXPECT_EQ(OpenDownloadTarget(file, CString(std::wstring(target, target + strlen(target)))),
                  TARGET_OPENED);
        int result = DownloadUrlToFile(file, url.c_str(), maxBytes);
        file.Close();
        return result;
    }

    qmtest::TempCwd m_cwd;
    std::unique_ptr<qmtest::NginxServer> m_nginx;
};

TEST_F(HttpDownloadTest, FileFromNginxIsStoredWholeAndCounted) {
    StartNginx();
    // Several full blocks and a short last one.
    std::string body = RandomBytes(5 * 32768 + 1234, 1);
    qmtest::WriteFile("patch/QMSteamLauncher.exe", body);
    g_downloadProgress.bCounting = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;
    CountingApi api(CountingApi::Fault::None);
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.exe")), DL_OK);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), body);
    EXPECT_EQ(g_downloadProgress.nBytesReceived - before, body.size());
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Download File Start", "Download file success!"));
    EXPECT_EQ(api.m_opened, 2);
    EXPECT_EQ(api.m_closed, 2);
    EXPECT_LE(api.m_largestRead, 32768u);
}

TEST_F(HttpDownloadTest, StopIsIgnoredAndNothingCountedWhileNotCounting) {
    StartNginx();
    std::string body = RandomBytes(70000, 2);
    qmtest::WriteFile("patch/QMSteamLauncher.cfg", body);
    g_downloadProgress.bStopRequested = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;

    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.cfg"), "QMSteamLauncher.cfg"), DL_OK);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.cfg"), body);
    EXPECT_EQ(g_downloadProgress.nBytesReceived, before);
}

TEST_F(HttpDownloadTest, StopRequestedBeforeTheCallEndsBeforeAnyByteIsWritten) {
    StartNginx();
    qmtest::WriteFile("patch/QMSteamLauncher.exe", RandomBytes(70000, 3));
    g_downloadProgress.bCounting = true;
    g_downloadProgress.bStopRequested = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;

    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.exe")), DL_STOPPED);

    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    EXPECT_EQ(g_downloadProgress.nBytesReceived, before);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Download File Start"));
}

TEST_F(HttpDownloadTest, MissingFileOnNginxIsAStatusFailure) {
    StartNginx();
    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.exe")), DL_HTTP_STATUS_FAILED);
    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http status failed! (404)"));
}

TEST_F(HttpDownloadTest, RefusedConnectionIsAnOpenFailure) {
    int port = qmtest::FreeLoopbackPort();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/QMSteamLauncher.exe";
    EXPECT_EQ(Download(std::wstring(url.begin(), url.end())), DL_URL_OPEN_FAILED);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http open failed!"));
}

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
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cache-Control:no-cache"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Pragma:no-cache"), 1);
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

INSTANTIATE_TEST_SUITE_P(Replies, HostileReplyTest, testing::ValuesIn(qmtest::HostileReplies()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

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
        {"HeadPastTheDeadline",
         true,
         "body",
         milliseconds(100),
         1000,
         DL_URL_OPEN_FAILED,
         {"Internet http open failed!"}},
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
                         [](const testing::TestParamInfo<TrickleCase>& info) {
                             return std::string(info.param.name);
                         });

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

class LayerFaultTest : public HttpDownloadTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(LayerFaultTest, ReportsItsCodeAndReleasesEveryHandle) {
    StartNginx();
    qmtest::WriteFile("patch/QMSteamLauncher.exe", RandomBytes(100000, 4));
    CountingApi api(GetParam().fault);
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.exe")), GetParam().result);

    EXPECT_EQ(qmtest::ReadLogMessages(), GetParam().log);
    EXPECT_EQ(api.m_opened, api.m_closed);
}

INSTANTIATE_TEST_SUITE_P(Faults, LayerFaultTest, testing::ValuesIn(qmtest::LayerFaults()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// A disk with room for 64 KiB of the download: past that every write to the download's target
// fails as a full disk's does (the log, on another disk, still takes its line).
class DiskFullEnv : public EnvWrapper {
  public:
    DiskFullEnv() : EnvWrapper(PosixEnv()) {}
    int OpenFile(const char* path, int flags, int mode) override {
        int fd = EnvWrapper::OpenFile(path, flags, mode);
        if (std::string_view(path).ends_with("QMSteamLauncher.exe")) m_target = fd;
        return fd;
    }
    long WriteFile(int fd, const void* data, size_t count) override {
        if (fd != m_target) return EnvWrapper::WriteFile(fd, data, count);
        if (m_room == 0) {
            errno = ENOSPC;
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

class DiskFullTest : public HttpDownloadTest {};

TEST_F(DiskFullTest, UnwritableBlockIsAWriteFailureAfterHandlesAreClosed) {
    StartNginx();
    qmtest::WriteFile("patch/QMSteamLauncher.exe", RandomBytes(1 << 20, 5));
    CountingApi api(CountingApi::Fault::None);
    ScopedInternetApi scope(&api);
    DiskFullEnv disk;
    ScopedEnv scopedDisk(&disk);

    EXPECT_EQ(Download(m_nginx->WideUrl("QMSteamLauncher.exe")), DL_WRITE_FAILED);

    EXPECT_THAT(
        qmtest::ReadLogMessages(),
        ElementsAre("Download File Start", "Download file write failed! : 13 - The disk is full."));
    EXPECT_EQ(api.m_opened, 2);
    EXPECT_EQ(api.m_closed, 2);
}

}  // namespace
