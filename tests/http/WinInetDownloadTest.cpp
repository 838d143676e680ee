// DownloadUrlToFile on the system's WinINet, against Linux peers that peers.sh starts for the
// run: nginx serving a patch folder, and a server whose replies are files this test writes before
// it asks. Stalls and time-outs are left to the Linux tests: WinINet under Wine does not time out.
// The deadline is the seam's own, so it holds under Wine too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/InternetApi.h"
#include "tests/http/DownloadCases.h"
#include "tests/support/Files.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"
#include "update/HttpDownload.h"
#include "update/MD5Checksum.h"

using qmtest::CountingApi;
using qmtest::FaultCase;
using qmtest::HostileCase;
using testing::ElementsAre;

namespace {

// The folder shared with the peers, set by the build. It holds their port files, the files nginx
// serves under "patch", and the reply server's files under "replies".
const std::filesystem::path kPeers = QM_HTTP_PEERS;

// A missing or unreadable port file leaves 0, which SetUp takes as "no peers".
int PeerPort(const char* file) {
    int port = 0;
    std::ifstream(kPeers / file) >> port;
    return port;
}

std::wstring Url(int port, const std::string& path) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    return std::wstring(url.begin(), url.end());
}

class WinInetDownloadTest : public testing::Test {
  protected:
    void SetUp() override {
        // The progress record is global, so flags set by an earlier test would carry over. The
        // byte counter is not reset here; a test that checks it compares against its starting
        // value.
        g_downloadProgress.bCounting = false;
        g_downloadProgress.bStopRequested = false;
        m_nginx = PeerPort("nginx.port");
        m_replies = PeerPort("replies.port");
        // A fatal failure in SetUp keeps the test body from running, so no test asks port 0 for a
        // file.
        ASSERT_TRUE(m_nginx && m_replies) << "no peers in " << kPeers << " (fixture http.peers)";
    }

    // The target is opened before the request is made, so a failed download still leaves a file,
    // an empty one if nothing arrived. It is closed before returning so that the caller can check
    // its size and content. EXPECT is used because ASSERT cannot return from a function that gives
    // a value.
    int Download(const std::wstring& url, ULONGLONG maxBytes = kNoDownloadLimit) {
        CFile file;
        EXPECT_EQ(OpenDownloadTarget(file, L"./QMSteamLauncher.exe"), TARGET_OPENED);
        int result = DownloadUrlToFile(file, url.c_str(), maxBytes);
        file.Close();
        return result;
    }

    // The address at which the reply server sends `reply` byte for byte; `name` is this test's own.
    std::wstring Reply(const std::string& name, const std::string& reply) {
        // The server reads the file when the request comes in, so it must be written before the
        // address is used.
        EXPECT_TRUE(qmtest::WriteFile(kPeers / "replies" / name, reply));
        return Url(m_replies, name);
    }

    qmtest::TempCwd m_cwd;
    int m_nginx = 0;
    int m_replies = 0;
};

TEST_F(WinInetDownloadTest, FileFromNginxIsStoredWithItsSizeAndDigest) {
    g_downloadProgress.bCounting = true;
    std::uint32_t before = g_downloadProgress.nBytesReceived;
    CountingApi api(CountingApi::Fault::None);
    // Declared after the counting layer, so the scope ends while the layer it points to still
    // exists.
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(Url(m_nginx, "QMSteamLauncher.exe")), DL_OK);

    const auto served = std::filesystem::file_size(kPeers / "patch" / "QMSteamLauncher.exe");
    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), served);
    std::string published;
    // Extraction stops at white space, so only the first word of the file, the digest, is
    // compared.
    std::ifstream(kPeers / "patch" / "QMSteamLauncher.exe.md5") >> published;
    EXPECT_EQ(CMD5Checksum::DigestOfFile(L"QMSteamLauncher.exe"),
              CString(std::wstring(published.begin(), published.end())));
    // The counter runs on from earlier downloads, hence the difference; being unsigned, it stays
    // right even if the counter wraps.
    EXPECT_EQ(g_downloadProgress.nBytesReceived - before, served);
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Download File Start", "Download file success!"));
    // An exact number, not just equal counts, so an extra handle is noticed as well as a leaked
    // one.
    EXPECT_EQ(api.m_opened, 2);
    EXPECT_EQ(api.m_closed, 2);
    EXPECT_LE(api.m_largestRead, 32768u);
}

TEST_F(WinInetDownloadTest, MissingFileOnNginxIsAStatusFailure) {
    EXPECT_EQ(Download(Url(m_nginx, "missing.exe")), DL_HTTP_STATUS_FAILED);
    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    // There is no "Download File Start" line: the status is examined before the download counts as
    // started.
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http status failed! (404)"));
}

TEST_F(WinInetDownloadTest, StopRequestedBeforeTheCallEndsBeforeAnyByteIsWritten) {
    g_downloadProgress.bCounting = true;
    // The stop is already set when the call is made, yet the start line is logged: the request is
    // opened and the stop takes effect before the first write.
    g_downloadProgress.bStopRequested = true;

    EXPECT_EQ(Download(Url(m_nginx, "QMSteamLauncher.exe")), DL_STOPPED);

    EXPECT_EQ(std::filesystem::file_size("QMSteamLauncher.exe"), 0u);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Download File Start"));
}

TEST_F(WinInetDownloadTest, RefusedConnectionIsAnOpenFailure) {
    int port = qmtest::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Download(Url(port, "QMSteamLauncher.exe")), DL_URL_OPEN_FAILED);
    EXPECT_THAT(qmtest::ReadLogMessages(), ElementsAre("Internet http open failed!"));
}

TEST_F(WinInetDownloadTest, RequestCarriesTheTwoNoCacheHeaders) {
    // The server keeps the request head before it sends the reply, so the ".request" file is there
    // once the download has returned.
    EXPECT_EQ(Download(Reply("no-cache", qmtest::ReplyHead(200, {"Content-Length: 2"}) + "ok")),
              DL_OK);

    std::vector<std::string> lines = qmtest::ReadLines(kPeers / "replies" / "no-cache.request");
    // Header lines end in CRLF, and a '\r' left at the end would make each value comparison fail.
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /no-cache HTTP/1.1");
    // WinINet spells the extra headers its own way ("Name: value"): compared as headers.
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
}

TEST_F(WinInetDownloadTest, TrickledBodyEndsAtTheDeadlineAsAStall) {
    std::string body(60, 'b');
    // The ".trickle" ending makes the server send the body a byte every 100 ms: 60 bytes need
    // about 6 seconds, well past the 1000 ms deadline below.
    std::wstring url =
        Reply("deadline.trickle", qmtest::ReplyHead(200, {"Content-Length: 60"}) + body);
    CFile file;
    ASSERT_EQ(OpenDownloadTarget(file, L"./QMSteamLauncher.exe"), TARGET_OPENED);
    // Called directly because the Download helper has no parameter for the deadline.
    int result = DownloadUrlToFile(file, url.c_str(), kSmallDownloadBytes, {}, 1000);
    file.Close();

    EXPECT_EQ(result, DL_DATA_AVAILABLE_FAILED);
    EXPECT_THAT(qmtest::ReadLogMessages(),
                ElementsAre("Download File Start", "Internet query data available failed!"));
    std::string stored = qmtest::ReadFile("QMSteamLauncher.exe");
    // How many bytes arrive depends on timing, so the file is only required to be an incomplete,
    // unaltered beginning of the body.
    EXPECT_LT(stored.size(), body.size());
    EXPECT_EQ(stored, body.substr(0, stored.size()));
}

class HostileReplyTest : public WinInetDownloadTest,
                         public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyTest, GivesItsCodeLogAndFile) {
    const HostileCase& c = GetParam();

    // The case's name is also the file name on the reply server, so names must differ between
    // cases.
    EXPECT_EQ(Download(Reply(c.name, c.reply), c.maxBytes), c.result);

    EXPECT_EQ(qmtest::ReadFile("QMSteamLauncher.exe"), c.stored);
    EXPECT_EQ(qmtest::ReadLogMessages(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileReplyTest, testing::ValuesIn(qmtest::HostileReplies()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             // The name becomes part of the test's name, for which GoogleTest
                             // accepts only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

class LayerFaultTest : public WinInetDownloadTest, public testing::WithParamInterface<FaultCase> {};

// The address is that of the file that downloads correctly elsewhere, so the result comes from the
// injected fault alone.
TEST_P(LayerFaultTest, ReportsItsCodeAndReleasesEveryHandle) {
    CountingApi api(GetParam().fault);
    ScopedInternetApi scope(&api);

    EXPECT_EQ(Download(Url(m_nginx, "QMSteamLauncher.exe")), GetParam().result);

    EXPECT_EQ(qmtest::ReadLogMessages(), GetParam().log);
    // Compared with each other and not with 2, since how many handles get opened depends on where
    // the fault strikes.
    EXPECT_EQ(api.m_opened, api.m_closed);
}

INSTANTIATE_TEST_SUITE_P(Faults, LayerFaultTest, testing::ValuesIn(qmtest::LayerFaults()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
