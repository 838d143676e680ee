// The internet layer over libcurl on its own: what the download relies on beyond the happy path.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/http/InternetApi.h"
#include "platform/http/InternetHandle.h"
#include "tests/support/Files.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"

using qmtest::RawHttpServer;

namespace {

// The time-out goes on the session before any request is opened from it, so it already covers the
// wait for a reply's head inside InternetOpenUrlW. FailuresLeaveTheirErrorCodes depends on that
// when it passes 300 ms.
InternetHandle OpenSession(DWORD receiveTimeoutMs = 10000) {
    InternetHandle session(
        inet::InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    inet::InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs,
                             sizeof(receiveTimeoutMs));
    return session;
}

// The flags make each call go to the server and keep the reply out of the cache, so one test's
// reply cannot answer another's request. A failed open gives a handle that tests false, with the
// reason in InternetGetLastError.
InternetHandle OpenUrl(const InternetHandle& session, const std::wstring& url) {
    return InternetHandle(
        inet::InternetOpenUrlW(session.get(), url.c_str(), nullptr, 0,
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
}

std::wstring QueryText(const InternetHandle& request, DWORD level) {
    WCHAR text[64] = {};
    // The size is in bytes both ways: the whole buffer going in, the text without its terminator
    // coming out. For "200" it returns as 3 * sizeof(WCHAR), and the division gives back three
    // characters.
    DWORD size = sizeof(text);
    // A marker no header value equals, so a failed query shows up as a plain mismatch in the
    // caller's EXPECT_EQ.
    if (!inet::HttpQueryInfoW(request.get(), level, text, &size, nullptr)) return L"<failed>";
    return std::wstring(text, size / sizeof(WCHAR));
}

class InternetApiTest : public testing::Test {
  protected:
    // The tests create "patch" by a relative path, so it lands here. As a fixture member it
    // outlives the servers, which are locals of the test bodies.
    qmtest::TempCwd m_cwd;
};

TEST_F(InternetApiTest, LargeBodyIsPulledInBoundedBlocks) {
    std::filesystem::create_directory("patch");
    // 3145728 bytes, 48 times the 65536 allowed below, so a layer that took in the whole body at
    // once could not pass.
    std::string body(3 << 20, '\0');
    // A fixed seed gives the same bytes on each run, and the full range of byte values shows up
    // any handling of the body as text.
    std::mt19937 generator(7);
    for (char& c : body) c = static_cast<char>(generator());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before nginx starts.
    std::ofstream("patch/big.bin", std::ios::binary) << body;
    qmtest::NginxServer nginx("patch");
    ASSERT_TRUE(nginx.Start()) << nginx.Error();

    InternetHandle session = OpenSession();
    InternetHandle request = OpenUrl(session, nginx.WideUrl("big.bin"));
    ASSERT_TRUE(request);
    EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), L"200");
    EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_LENGTH), std::to_wstring(body.size()));

    std::string received;
    char block[32768];
    DWORD largestReady = 0;
    for (;;) {
        DWORD ready = 0;
        // This must succeed at the end of the body too. The end is told by a read that succeeds
        // with zero bytes, not by a failed query.
        ASSERT_TRUE(inet::InternetQueryDataAvailable(request.get(), &ready, 0, 0));
        largestReady = std::max(largestReady, ready);
        DWORD read = 0;
        ASSERT_TRUE(inet::InternetReadFile(request.get(), block, sizeof(block), &read));
        if (read == 0) break;
        received.append(block, read);
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 3 MB binary strings.
    EXPECT_TRUE(received == body);
    // Never more than one network block held, whatever the size of the body.
    EXPECT_LE(largestReady, 65536u);
}

TEST_F(InternetApiTest, HeaderQueriesReportMissingHeadersAndShortBuffers) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        // The padding around the number must be gone from the queried value. The single body byte
        // falls far short of the stated length, which does not matter because this test reads
        // headers only.
        c.Send(RawHttpServer::Head(203, {"Content-Length:   1234567  "}) + "x");
    });
    ASSERT_TRUE(server.Start());
    InternetHandle session = OpenSession();
    InternetHandle request = OpenUrl(session, server.WideUrl("a"));
    ASSERT_TRUE(request);

    EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_LENGTH), L"1234567");
    DWORD status = 0, size = sizeof(status);
    // With the number flag the answer is a DWORD written straight into the variable, not text.
    ASSERT_TRUE(inet::HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                     &status, &size, nullptr));
    EXPECT_EQ(status, 203u);

    WCHAR tiny[2] = {};
    // The previous call used the same variable for its own result, so it is set again to the room
    // this buffer has.
    size = sizeof(tiny);
    EXPECT_FALSE(
        inet::HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, tiny, &size, nullptr));
    EXPECT_EQ(inet::InternetGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // On a short buffer the size becomes what is needed, terminator included: seven digits and a
    // NUL make 8 characters, counted in bytes.
    EXPECT_EQ(size, 8 * sizeof(WCHAR));
}

TEST_F(InternetApiTest, ReplyWithoutLengthHasNoLengthHeader) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        // One chunk of three bytes, then the zero chunk that ends the body. The reader must see
        // "abc" without this framing.
        c.Send(RawHttpServer::Head(200, {"Transfer-Encoding: chunked"}) + "3\r\nabc\r\n0\r\n\r\n");
    });
    ASSERT_TRUE(server.Start());
    InternetHandle session = OpenSession();
    InternetHandle request = OpenUrl(session, server.WideUrl("a"));
    ASSERT_TRUE(request);

    WCHAR text[64] = {};
    DWORD size = sizeof(text);
    EXPECT_FALSE(
        inet::HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr));
    EXPECT_EQ(inet::InternetGetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
    // The chunked body itself still reads.
    char body[16];
    DWORD read = 0;
    ASSERT_TRUE(inet::InternetReadFile(request.get(), body, sizeof(body), &read));
    EXPECT_EQ(std::string(body, read), "abc");
}

TEST_F(InternetApiTest, RedirectIsFollowedToTheFinalReply) {
    std::filesystem::create_directory("patch");
    std::ofstream("patch/target.txt") << "moved here";
    qmtest::NginxServer nginx("patch");
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    // The handler uses nginx by reference, so nginx is declared first and is destroyed after this
    // server.
    RawHttpServer server([&](RawHttpServer::Connection& c) {
        c.Send(RawHttpServer::Head(302,
                                   {"Location: " + nginx.Url("target.txt"), "Content-Length: 0"}));
    });
    ASSERT_TRUE(server.Start());

    InternetHandle session = OpenSession();
    InternetHandle request = OpenUrl(session, server.WideUrl("old.txt"));
    ASSERT_TRUE(request);
    // The 302 is not what the caller sees: status and body both come from nginx, on another port.
    EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), L"200");
    char body[64];
    DWORD read = 0;
    ASSERT_TRUE(inet::InternetReadFile(request.get(), body, sizeof(body), &read));
    EXPECT_EQ(std::string(body, read), "moved here");
}

TEST_F(InternetApiTest, FailuresLeaveTheirErrorCodes) {
    InternetHandle session = OpenSession(/*receiveTimeoutMs=*/300);
    int port = qmtest::FreeLoopbackPort();
    std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/x";
    // Nothing listens on the port just found, so the connection is refused. The address is plain
    // ASCII, so widening it char by char is exact.
    EXPECT_FALSE(OpenUrl(session, std::wstring(refused.begin(), refused.end())));
    EXPECT_EQ(inet::InternetGetLastError(), ERROR_INTERNET_CANNOT_CONNECT);

    // The connection is accepted but no head is ever sent, so the 300 ms run out while the request
    // is still being opened.
    RawHttpServer silent([](RawHttpServer::Connection& c) { c.Stall(); });
    ASSERT_TRUE(silent.Start());
    EXPECT_FALSE(OpenUrl(session, silent.WideUrl("x")));
    EXPECT_EQ(inet::InternetGetLastError(), ERROR_INTERNET_TIMEOUT);
}

TEST_F(InternetApiTest, TimeoutSetOnTheRequestHoldsForTheRestOfItsBody) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        // Five bytes of the promised 100: the read after "first" has to wait for more, and only a
        // time-out can end it.
        c.Send(RawHttpServer::Head(200, {"Content-Length: 100"}) + "first");
        c.Stall();
    });
    ASSERT_TRUE(server.Start());
    // The session would wait for ever: only the request's own time-out can end the read.
    InternetHandle session = OpenSession(/*receiveTimeoutMs=*/0xFFFFFFFF);
    InternetHandle request = OpenUrl(session, server.WideUrl("a"));
    ASSERT_TRUE(request);
    DWORD shortWait = 300;
    ASSERT_TRUE(inet::InternetSetOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &shortWait,
                                         sizeof(shortWait)));

    // Only this flag is shared while the reader runs. The text and the error code are plain
    // variables, read here after join.
    std::atomic<bool> ended{false};
    std::string received;
    DWORD error = 0;
    std::thread reader([&] {
        char block[256];
        DWORD read = 0;
        while (inet::InternetReadFile(request.get(), block, sizeof(block), &read) && read > 0)
            received.append(block, read);
        // Taken on the reader's own thread, straight after the call that ended the loop, before
        // another call can replace it.
        error = inet::InternetGetLastError();
        ended = true;
    });
    bool endedInTime = qmtest::WaitUntil([&] { return ended.load(); });
    // If the time-out never fires, stopping the server frees the blocked read; without it the join
    // would hang the whole run.
    if (!endedInTime) server.Stop();
    reader.join();

    EXPECT_TRUE(endedInTime) << "the request's time-out was not applied";
    EXPECT_EQ(received, "first");
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
}

TEST_F(InternetApiTest, HandlesCloseOnceInAnyOrder) {
    RawHttpServer server([](RawHttpServer::Connection& c) {
        c.Send(RawHttpServer::Head(200, {"Content-Length: 4"}) + "data");
    });
    ASSERT_TRUE(server.Start());
    // Raw handles instead of InternetHandle, because the test closes each one itself, and then a
    // second time.
    HINTERNET session =
        inet::InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET request =
        inet::InternetOpenUrlW(session, server.WideUrl("a").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr);

    DWORD ready = 0;
    EXPECT_FALSE(inet::InternetQueryDataAvailable(session, &ready, 0, 0))
        << "a session has no body";
    // The session goes first, while its request is still open with an unread body.
    EXPECT_TRUE(inet::InternetCloseHandle(session));
    char body[8];
    DWORD read = 0;
    ASSERT_TRUE(inet::InternetReadFile(request, body, sizeof(body), &read))
        << "the request outlives it";
    EXPECT_EQ(std::string(body, read), "data");
    EXPECT_TRUE(inet::InternetCloseHandle(request));
    // A second close must be reported as a failure for either kind of handle, and must do no other
    // harm.
    EXPECT_FALSE(inet::InternetCloseHandle(request));
    EXPECT_FALSE(inet::InternetCloseHandle(session));
}

}  // namespace
