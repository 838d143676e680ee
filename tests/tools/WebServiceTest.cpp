// The stand-in web service, reached over real HTTP on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using qmtest::ChildProcess;
using qmtest::ReadFile;
using qmtest::TempDir;

// The default key and one-time password expected below carry the first 16 characters of this
// ticket ("KEY-0a1b2c3d4e5f6071", "OTP-0a1b2c3d4e5f6071"), so a change here means changing those
// literals too.
constexpr const char* kTicket = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// One service process per test, on ports the system picks, stopped with SIGTERM at the end: a
// service that does not end cleanly on SIGTERM fails the test that started it.
class WebServiceTest : public ::testing::Test {
  protected:
    // Spawns the service and learns its ports from its standard output, one line per listener.
    // m_ports must be empty on entry, so a second Start in one test needs a Stop before it. A
    // failed ASSERT here returns from this helper only: the test body goes on with a null
    // m_client, which Get turns into a failed result.
    void Start(std::vector<std::string> extra, int plainListeners = 1) {
        std::vector<std::string> args = {QM_WEBSERVICE_PATH, "--record", m_dir / "record.txt"};
        for (int i = 0; i < plainListeners; ++i) {
            args.insert(args.end(), {"--port", "0"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        m_service = std::make_unique<ChildProcess>(qmtest::SpawnOptions{args}.CaptureStdout());
        ASSERT_GT(m_service->pid(), 0);
        // The read loop below stops at this count. Without the extra one for TLS, one port line
        // would stay unread.
        const size_t listeners = plainListeners + (HasTls(extra) ? 1 : 0);
        std::string line;
        while (m_ports.size() < listeners && m_service->ReadLine(line)) {
            // The port is what follows the last colon, since a URL has an earlier one after its
            // scheme: a line ending in ":40123" gives 40123. A line without a colon is parsed from
            // its start, as npos + 1 is 0, and std::stoi throws if no number stands there.
            m_ports.push_back(std::stoi(line.substr(line.rfind(':') + 1)));
            // The TLS port is in m_ports as well, so the size check below counts it.
            if (line.find("https") != std::string::npos) m_tlsPort = m_ports.back();
        }
        ASSERT_EQ(m_ports.size(), listeners) << "the service did not start";
        // The plain client takes the first reported port, so the service has to report a plain
        // listener before the TLS one.
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_ports[0]);
    }

    static bool HasTls(const std::vector<std::string>& args) {
        for (const auto& arg : args) {
            if (arg == "--tls-port") return true;
        }
        return false;
    }

    // Does nothing when no service runs, so TearDown may follow an explicit Stop. Clearing the
    // ports is what lets the next Start wait for new lines instead of finding its count already
    // reached.
    void Stop() {
        if (!m_service) return;
        m_client.reset();
        m_service->Signal(SIGTERM);
        int status = m_service->Wait();
        // A process killed by the signal itself has no exit status, so WIFEXITED fails it just as
        // a nonzero exit code does.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        m_service.reset();
        m_ports.clear();
        m_tlsPort = 0;
    }

    void TearDown() override { Stop(); }

    // After a failed Start there is no client. The connection error returned then makes the
    // caller's ASSERT_TRUE fail in place of a null dereference.
    httplib::Result Get(const std::string& target) {
        if (!m_client) return httplib::Result(nullptr, httplib::Error::Connection);
        return m_client->Get(target.c_str());
    }
    std::string Record() { return ReadFile(m_dir / "record.txt"); }
    std::string Origin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

    // Declared first and therefore destroyed last, after the client and the process object whose
    // record file lies in it.
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<httplib::Client> m_client;
    // In the order the service reported them; the framed tests use index 1 as the other origin.
    std::vector<int> m_ports;
    // Zero means that no https line was seen.
    int m_tlsPort = 0;
};

TEST_F(WebServiceTest, GateAnswersTicketWithMemberPageThatStartsTheGame) {
    Start({});
    auto res = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<h1>Quill Mire</h1>"), std::string::npos);
    EXPECT_NE(res->body.find("window.external.ExecuteGameLauncher(\"KEY-0a1b2c3d4e5f6071\")"),
              std::string::npos);
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    // Compared whole, so one gate request must leave exactly one line.
    EXPECT_EQ(Record(), std::string("gate ") + kTicket + "\n");
}

TEST_F(WebServiceTest, GateRefusesMissingOrMalformedTicketWithoutTitle) {
    Start({});
    // The parameter is absent, then empty, then not hexadecimal. The last one decodes to zz
    // followed by a quote and a closing angle bracket, which could end an HTML attribute if it
    // were echoed raw.
    for (const char* target : {"/member/steam/Gate", "/member/steam/Gate?SteamSessionTicket=",
                               "/member/steam/Gate?SteamSessionTicket=zz%22%3E"}) {
        auto res = Get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->body.find("Quill Mire"), std::string::npos) << target;
        EXPECT_EQ(res->body.find("ExecuteGameLauncher"), std::string::npos) << target;
    }
}

TEST_F(WebServiceTest, GateWithoutTitleCallsNothing) {
    // The ticket is well formed here, so the missing title and call come from the option and not
    // from a refusal.
    Start({"--member-without-title"});
    auto gate = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    auto other = Get("/member/steam/Home");
    ASSERT_TRUE(gate && other);
    EXPECT_EQ(gate->body.find("Quill Mire"), std::string::npos);
    EXPECT_EQ(gate->body.find("ExecuteGameLauncher"), std::string::npos);
    EXPECT_EQ(other->body.find("Quill Mire"), std::string::npos);
}

TEST_F(WebServiceTest, IdleGateShowsTitleAndNeverCallsTheLauncher) {
    // The title without the call is what sets this mode apart from the refusals and from
    // --member-without-title.
    Start({"--gate", "idle"});
    auto res = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("Quill Mire"), std::string::npos);
    EXPECT_EQ(res->body.find("ExecuteGameLauncher"), std::string::npos);
}

// A key chosen by the test must reach the page as one intact script string, whatever it holds.
TEST_F(WebServiceTest, ChosenKeyIsQuotedSafelyInThePage) {
    Start({"--game-key", "a \"b\" \\ </script> /pass:x"});
    auto res = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("ExecuteGameLauncher(\"a \\\"b\\\" \\\\ \\u003c/script> /pass:x\")"),
              std::string::npos)
        << res->body;
}

TEST_F(WebServiceTest, FramedGateEmbedsAPageOfAnotherOriginThatCallsTheLauncher) {
    // Two plain listeners on one host make two origins, because the port is part of an origin.
    Start({"--gate", "framed"}, 2);
    auto gate = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->status, 302);
    EXPECT_EQ(gate->get_header_value("Location"), "/member/steam/FramedGate");

    auto framed = Get("/member/steam/FramedGate");
    ASSERT_TRUE(framed);
    EXPECT_NE(framed->body.find("Quill Mire"), std::string::npos);
    // The call may stand only in the frame's page; if the outer page held it too, the two origins
    // could not be told apart.
    EXPECT_EQ(framed->body.find("ExecuteGameLauncher"), std::string::npos);
    const std::string frameSrc = Origin(m_ports[1]) + "/other/CallBridge?from=frame";
    EXPECT_NE(framed->body.find("<iframe src=\"" + frameSrc + "\">"), std::string::npos)
        << framed->body;

    // No browser runs here, so the test fetches the frame itself and later sends the beacon
    // request that the page's script would have sent.
    httplib::Client otherSite("127.0.0.1", m_ports[1]);
    auto frame = otherSite.Get("/other/CallBridge?from=frame");
    ASSERT_TRUE(frame);
    EXPECT_NE(frame->body.find("ExecuteGameLauncher(\"FRAME-KEY\")"), std::string::npos);
    // The page reports its call back, so a test can tell a refused call from a page that never ran.
    EXPECT_NE(frame->body.find("fetch('/beacon?from=frame')"), std::string::npos);
    ASSERT_TRUE(otherSite.Get("/beacon?from=frame"));
    // Loading the frame writes the "other" line and the beacon the "called" line. The text is
    // searched for, not compared whole, because the gate requests come earlier in the same file.
    EXPECT_NE(Record().find("other frame\ncalled frame\n"), std::string::npos) << Record();
}

TEST_F(WebServiceTest, FramedLoopGateEmbedsAFrameThatCallsInALoopAndCountsItsCalls) {
    Start({"--gate", "framedloop"}, 2);
    auto gate = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->get_header_value("Location"), "/member/steam/FramedGate?loop=1");
    auto framed = Get("/member/steam/FramedGate?loop=1");
    ASSERT_TRUE(framed);
    // The loop=1 of the outer page turns into from=frameloop in the frame's address, and that name
    // comes back in the record.
    const std::string frameSrc = Origin(m_ports[1]) + "/other/CallBridge?from=frameloop";
    EXPECT_NE(framed->body.find("<iframe src=\"" + frameSrc + "\">"), std::string::npos)
        << framed->body;

    httplib::Client otherSite("127.0.0.1", m_ports[1]);
    auto frame = otherSite.Get("/other/CallBridge?from=frameloop");
    ASSERT_TRUE(frame);
    EXPECT_NE(frame->body.find("window.external.ExecuteGameLauncher(\"FRAME-KEY\")"),
              std::string::npos);
    // Only the text of the script is checked: its loop is bounded by a time, two seconds after it
    // starts, and not by a number of calls.
    EXPECT_NE(frame->body.find("Date.now() + 2000"), std::string::npos) << frame->body;
    // The count is made up by the test. It must come out as a line of its own between the page
    // load and the "called" line.
    ASSERT_TRUE(otherSite.Get("/beacon?from=frameloop&calls=1234"));
    EXPECT_NE(Record().find("other frameloop\ncalls 1234\ncalled frameloop\n"), std::string::npos)
        << Record();
}

TEST_F(WebServiceTest, OtherGateSendsTheBrowserToAnotherOriginAtTopLevel) {
    // Nothing has to listen at this origin, since the client does not follow the redirect and only
    // the Location header is compared. The target page is then fetched from the service itself.
    Start({"--gate", "other", "--other-origin", "http://localhost:1"});
    auto gate = Get(std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket);
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->status, 302);
    EXPECT_EQ(gate->get_header_value("Location"), "http://localhost:1/other/CallBridge?from=other");
    auto page = Get("/other/CallBridge?from=other");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("ExecuteGameLauncher(\"OTHER-SITE-KEY\")"), std::string::npos);
}

TEST_F(WebServiceTest, SignUpPageShowsTitleAndEscapedSteamId) {
    Start({});
    auto res = Get("/en/Member/steamsignup/76561197960287930");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<h1>Quill Mire</h1>"), std::string::npos);
    EXPECT_NE(res->body.find(">76561197960287930</span>"), std::string::npos);
    // The path decodes to a b tag. The page must show it as entities, while the record below keeps
    // the decoded characters.
    auto hostile = Get("/en/Member/steamsignup/%3Cb%3E");
    ASSERT_TRUE(hostile);
    EXPECT_NE(hostile->body.find(">&lt;b&gt;</span>"), std::string::npos);
    EXPECT_EQ(Record(), "signup 76561197960287930\nsignup <b>\n");
}

// One row of the lookup table: options added to the command line, then the status and the exact
// body they must produce.
struct LookupCase {
    std::vector<std::string> args;
    int status;
    std::string body;
};

TEST_F(WebServiceTest, LookupRepliesByMode) {
    // Bodies are compared byte by byte, so the order of the members and the lack of spaces matter.
    // Some rows below wrap this text in more text.
    const std::string found =
        R"({"result":{"steamid":"76561197960287930"},"UserName":"quillplayer","otp":"OTP-0a1b2c3d4e5f6071"})";
    // Only "notjson" changes the status; the other failures arrive with 200 and show in the body
    // alone. The "nonascii" name is spelt as UTF-8 bytes, and the "hostile" row puts quotes, a
    // backslash and slash options into the name and the password.
    const std::vector<LookupCase> cases = {
        {{}, 200, found},
        {{"--lookup", "found", "--user", "anna", "--otp", "s3cret", "--steamid", "42"},
         200,
         R"({"result":{"steamid":"42"},"UserName":"anna","otp":"s3cret"})"},
        {{"--lookup", "noaccount"}, 200, R"({"result":{"steamid":"76561197960287930"}})"},
        {{"--lookup", "nootp"},
         200,
         R"({"result":{"steamid":"76561197960287930"},"UserName":"quillplayer"})"},
        {{"--lookup", "nested"},
         200,
         R"({"result":{"steamid":"76561197960287930","UserName":"quillplayer","otp":"OTP-0a1b2c3d4e5f6071"}})"},
        {{"--lookup", "noresult"}, 200, R"({"error":"unknown ticket"})"},
        {{"--lookup", "notjson"}, 502, "<html><body><h1>502 Bad Gateway</h1></body></html>\n"},
        {{"--lookup", "empty"}, 200, ""},
        {{"--lookup", "comment"},
         200,
         "/* account of the ticket */\n" + found + "\n// end of reply\n"},
        {{"--lookup", "trailing"}, 200, found + " and then some text"},
        {{"--lookup", "nonascii"},
         200,
         "{\"result\":{\"steamid\":\"76561197960287930\"},\"UserName\":\"J\xc3\xbcrgen\","
         "\"otp\":\"OTP-0a1b2c3d4e5f6071\"}"},
        {{"--lookup", "hostile"},
         200,
         R"({"result":{"steamid":"76561197960287930"},"UserName":"player \"one\" /pass:evil \\ two","otp":"p w/\"d\" /steam /id:admin"})"},
    };
    for (const auto& c : cases) {
        // Works because every row that is not empty starts with --lookup and its mode.
        const std::string mode = c.args.empty() ? "default" : c.args[1];
        SCOPED_TRACE(mode);
        // Each row needs its own process. Without this, the old port would still satisfy Start's
        // count and the request would go to the wrong one. In the first round there is nothing to
        // stop, and TearDown ends the last service.
        Stop();
        Start(c.args);
        auto res = Get(std::string("/api/steam?ticket=") + kTicket);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body);
    }
    // Searched for, since every service of the loop was given the same record path.
    EXPECT_NE(Record().find(std::string("lookup ") + kTicket + "\n"), std::string::npos);
}

TEST_F(WebServiceTest, RedirectingLookupLeadsToTheFoundReply) {
    Start({"--lookup", "redirect"});
    auto first = Get(std::string("/api/steam?ticket=") + kTicket);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 302);
    // Following is off by default in httplib, which is why the first request could see the 302
    // itself.
    m_client->set_follow_location(true);
    auto followed = Get(std::string("/api/steam?ticket=") + kTicket);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200);
    EXPECT_NE(followed->body.find(R"("otp":"OTP-0a1b2c3d4e5f6071")"), std::string::npos);
}

// The slow reply outlasts a client that gives up, and a pending slow reply does not keep the
// service from ending on SIGTERM (checked in TearDown).
TEST_F(WebServiceTest, SlowLookupOutlastsAShortClientTimeout) {
    Start({"--lookup", "slow"});
    // One second without data ends the request, so the result holds an error and no response.
    m_client->set_read_timeout(1, 0);
    auto res = Get(std::string("/api/steam?ticket=") + kTicket);
    EXPECT_FALSE(res);
}

// What a client reading the hostile replies gets: how the head came, how many body bytes, and
// the first and last of them. A content receiver that has enough stops the transfer.
struct StreamRead {
    int status = 0;
    // Empty when the head carries no Content-Length.
    std::string length;
    size_t bytes = 0;
    // Takes at most 64 bytes of each chunk while it holds fewer than 64, so it can grow past that:
    // chunks of 10 and 100 bytes leave 74.
    std::string first;
    std::string last;
    // False when the receiver stopped the transfer as well as when it timed out or broke off.
    bool completed = false;
};

class HostileLookupTest : public WebServiceTest {
  protected:
    // Reads until at least this many body bytes have come. Chunks are counted whole, so the total
    // may overshoot; SIZE_MAX reads to the end of the body.
    StreamRead Read(size_t enough) {
        StreamRead read;
        // Limits each wait for data, not the whole transfer, so a long body passes while a silent
        // one fails after a second.
        m_client->set_read_timeout(1, 0);
        auto res = m_client->Get(
            (std::string("/api/steam?ticket=") + kTicket).c_str(), httplib::Headers(),
            [&](const httplib::Response& head) {
                read.status = head.status;
                read.length = head.get_header_value("Content-Length");
                return true;
            },
            [&](const char* data, size_t size) {
                if (read.first.size() < 64) read.first.append(data, std::min<size_t>(size, 64));
                // Keeps the final 64 bytes over all chunks. With 30 bytes held and 70 new ones,
                // the joined 100 are cut from offset 36; below 64 in total the offset is 0 and all
                // of it stays.
                read.last = (read.last + std::string(data, size))
                                .substr(std::max<size_t>(read.last.size() + size, 64) - 64);
                read.bytes += size;
                // Returning false cancels the transfer, and httplib then reports an error, which
                // leaves completed false.
                return read.bytes < enough;
            });
        read.completed = static_cast<bool>(res);
        return read;
    }
};

// The common start of the found, huge, endless and trickled replies, cut off before the value of
// the name.
const std::string kFoundStart = R"({"result":{"steamid":"76561197960287930"},"UserName":)";

TEST_F(HostileLookupTest, DeepRepliesAreBracketsOnly) {
    Start({"--lookup", "deeparray"});
    auto array = Get(std::string("/api/steam?ticket=") + kTicket);
    ASSERT_TRUE(array);
    // Brackets are opened and not closed, so the body is nesting alone and not valid JSON.
    EXPECT_EQ(array->body, std::string(1001, '['));
    Stop();
    Start({"--lookup", "deepobject"});
    auto object = Get(std::string("/api/steam?ticket=") + kTicket);
    ASSERT_TRUE(object);
    std::string expected;
    // Five characters a round, so the expected body is 500,000 bytes long.
    for (int i = 0; i < 100000; ++i) expected += R"({"a":)";
    EXPECT_EQ(object->body, expected);
}

TEST_F(HostileLookupTest, HugeReplyIsAValidFoundReplyOf100MB) {
    Start({"--lookup", "huge"});
    StreamRead read = Read(SIZE_MAX);
    EXPECT_TRUE(read.completed);
    EXPECT_EQ(read.length, "100000000");
    EXPECT_EQ(read.bytes, 100000000u);
    EXPECT_EQ(read.first.substr(0, kFoundStart.size()), kFoundStart);
    // The 64 bytes kept are 62 of filler, the closing quote and the closing brace, which shows
    // that the reply was ended properly.
    EXPECT_EQ(read.last, std::string(62, 'x') + "\"}");
}

// The service never ends these bodies itself: the client stops reading (or times out) and the
// service still ends on SIGTERM (TearDown).
TEST_F(HostileLookupTest, EndlessReplyGoesOnPastAnyBound) {
    Start({"--lookup", "endless"});
    // Stops at 8 MiB, or 8,388,608 bytes. The count is checked as a minimum because the last chunk
    // is counted whole.
    StreamRead read = Read(8 * 1024 * 1024);
    EXPECT_FALSE(read.completed);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.length, "");
    EXPECT_GE(read.bytes, 8u * 1024 * 1024);
    EXPECT_EQ(read.first.substr(0, kFoundStart.size()), kFoundStart);
}

TEST_F(HostileLookupTest, TrickleSendsTheFoundReplyByteByByte) {
    Start({"--lookup", "trickle"});
    StreamRead read = Read(3);
    EXPECT_FALSE(read.completed);
    EXPECT_EQ(read.status, 200);
    // Holds only if the bytes arrive in separate pieces: a single larger chunk would leave more
    // than three characters in first.
    EXPECT_EQ(read.first, kFoundStart.substr(0, 3));
}

TEST_F(HostileLookupTest, StallSendsTheHeadThenNothing) {
    Start({"--lookup", "stall"});
    // A single byte would be enough to stop, so ending with none means that the read timeout ended
    // it.
    StreamRead read = Read(1);
    EXPECT_FALSE(read.completed);
    EXPECT_EQ(read.status, 200);
    // The head promises a length although no body byte follows.
    EXPECT_NE(read.length, "");
    EXPECT_EQ(read.bytes, 0u);
}

TEST_F(WebServiceTest, TlsListenerServesWithACertificateItMadeForLoopback) {
    const std::string cert = m_dir / "cert.pem";
    Start({"--tls-port", "0", "--cert", cert, "--key", m_dir / "key.pem"});
    ASSERT_NE(m_tlsPort, 0);
    httplib::SSLClient tls("127.0.0.1", m_tlsPort);
    // The test writes no certificate itself. The file the service leaves at this path serves as
    // the only trust anchor, so it may be read only after Start has returned.
    tls.set_ca_cert_path(cert.c_str());
    tls.enable_server_certificate_verification(true);
    auto res = tls.Get((std::string("/member/steam/Gate?SteamSessionTicket=") + kTicket).c_str());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_NE(res->body.find("Quill Mire"), std::string::npos);
}

TEST(WebServiceCommandLine, RejectsBadArguments) {
    // Each list is copied, so the program path can be put in front of it. The rows cover no
    // listener at all, an option without its value, a port above 65535, unknown mode names, a TLS
    // port without certificate paths and an unknown option.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {},
             {"--port"},
             {"--port", "70000"},
             {"--port", "0", "--lookup", "sometimes"},
             {"--port", "0", "--gate", "maybe"},
             {"--tls-port", "0"},
             {"--port", "0", "--frobnicate", "1"},
         }) {
        args.insert(args.begin(), QM_WEBSERVICE_PATH);
        // Start is not used, because it waits for port lines and these runs must end by themselves
        // with status 2.
        ChildProcess service(qmtest::SpawnOptions{args});
        int status = service.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args.size();
    }
}

}  // namespace
