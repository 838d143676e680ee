// The EU account lookup against real local servers: the stand-in web service in each of its
// reply modes (over the build's scheme, https by default, with its pinned certificate), and a
// hand-written server for replies and transfers the service never gives; and every way a transfer
// can end through a double of the internet seam, without a server. One file for both builds: a
// row per platform where their TLS differs.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LauncherCertificate.h"
#include "LauncherSettings.h"
#include "SigninTestSupport.h"
#include "launcher/AccountLookup.h"
#include "launcher/LookupReply.h"
#include "platform/http/InternetApi.h"
#include "tests/support/LauncherWindowPeer.h"
#include "tests/support/RawHttpServer.h"

namespace signin {
namespace {

constexpr char kTicketHex[] = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
constexpr char kServiceSteamId[] = "76561198011112222";
constexpr wchar_t kServiceSteamIdW[] = L"76561198011112222";
constexpr wchar_t kOwnSteamIdW[] = L"76561197999990001";  // the harness's QM_STEAM_ID

enum class SteamIdOut { Service, Own, Empty };

std::wstring ExpectedSteamId(SteamIdOut kind) {
    switch (kind) {
        case SteamIdOut::Service:
            return kServiceSteamIdW;
        case SteamIdOut::Own:
            return kOwnSteamIdW;
        case SteamIdOut::Empty:
            break;
    }
    return L"";
}

class AccountLookupTest : public LauncherHarness {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenSteam(QM_APPID_EU));
        ASSERT_EQ(ToUtf8(LauncherWindowPeer::TicketHex(*m_dlg)), kTicketHex);
        ClearLog();
    }

    bool Lookup(const std::wstring& lookupUrl) {
        m_lookupUrl = lookupUrl;
        LauncherWindowPeer::LookupUrl(*m_dlg) = m_lookupUrl.c_str();
        return GetUserInfo(m_dlg.get(), m_steamId, m_userName, m_otp);
    }

    // The lookup told the user and ended the window, and left every output empty.
    void ExpectFatalFailure() {
        EXPECT_EQ(std::wstring(m_steamId), L"");
        EXPECT_EQ(std::wstring(m_userName), L"");
        EXPECT_EQ(std::wstring(m_otp), L"");
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(std::wstring(boxes[0].text), kAuthResultFailText);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(WindowEnded());
        EXPECT_EQ(Log(), std::vector<std::string>{"CloseDialog"});
    }

    // The lookup left the window open with these outputs, and told the user nothing.
    void ExpectAnswered(SteamIdOut steamId, const wchar_t* userName, const wchar_t* otp) {
        EXPECT_EQ(std::wstring(m_steamId), ExpectedSteamId(steamId));
        EXPECT_EQ(std::wstring(m_userName), userName);
        EXPECT_EQ(std::wstring(m_otp), otp);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(WindowEnded());
    }

    std::wstring m_lookupUrl;
    CString m_steamId, m_userName, m_otp;
};

// --- The stand-in web service, mode by mode --------------------------------------------------

struct ServiceCase {
    const char* mode;
    bool result;
    SteamIdOut steamId;
    const wchar_t* userName;
    const wchar_t* otp;
    bool fatal;  // box, window ended, outputs empty
    const char* lastTrace;
};

void PrintTo(const ServiceCase& c, std::ostream* os) {
    *os << c.mode;
}

class LookupServiceModes : public AccountLookupTest,
                           public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(LookupServiceModes, ReplyDecidesOutputs) {
    const ServiceCase& c = GetParam();
    WebService service({"--lookup", c.mode, "--user", "lookup-user", "--otp", "lookup-otp",
                        "--steamid", kServiceSteamId});
    ASSERT_TRUE(service.ok());

    bool result = Lookup(service.LookupUrl());

    EXPECT_EQ(result, c.result);
    // The request carries the ticket as the address's end.
    auto record = service.Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], std::string("lookup ") + kTicketHex);
    EXPECT_TRUE(DebugOutput().ends_with(std::string(c.lastTrace) + "\n")) << DebugOutput();
    if (c.fatal) {
        ExpectFatalFailure();
        return;
    }
    ExpectAnswered(c.steamId, c.userName, c.otp);
    // The lookup's traces never reach the launcher log.
    EXPECT_TRUE(Log().empty());
}

constexpr char kStart[] = "GetUserInfo Info start";
constexpr char kSuccess[] = "GetUserInfo Info sucess";
constexpr char kParseError[] = "GetUserInfo json parsing err";

INSTANTIATE_TEST_SUITE_P(
    Modes, LookupServiceModes,
    ::testing::Values(
        ServiceCase{"found", true, SteamIdOut::Service, L"lookup-user", L"lookup-otp", false,
                    kSuccess},
        ServiceCase{"comment", true, SteamIdOut::Service, L"lookup-user", L"lookup-otp", false,
                    kSuccess},
        ServiceCase{"trailing", true, SteamIdOut::Service, L"lookup-user", L"lookup-otp", false,
                    kSuccess},
        // The 302 itself carries no account: only the followed reply can give one.
        ServiceCase{"redirect", true, SteamIdOut::Service, L"lookup-user", L"lookup-otp", false,
                    kSuccess},
        ServiceCase{"noaccount", false, SteamIdOut::Service, L"", L"", false, kStart},
        ServiceCase{"nootp", false, SteamIdOut::Service, L"lookup-user", L"", false, kStart},
        // UserName and otp are top-level members; inside "result" they do not count.
        ServiceCase{"nested", false, SteamIdOut::Service, L"", L"", false, kStart},
        ServiceCase{"noresult", false, SteamIdOut::Own, L"", L"", false, kStart},
        ServiceCase{"notjson", false, SteamIdOut::Empty, L"", L"", true, kParseError},
        ServiceCase{"empty", false, SteamIdOut::Empty, L"", L"", true, kParseError},
        // A hostile server: too deep for the JSON reader, cut at the bound at once
        // (a failed transfer), or cut by the time-out. The service itself never
        // ends the endless, trickling and stalling replies: only the launcher can.
        ServiceCase{"deeparray", false, SteamIdOut::Empty, L"", L"", true, kParseError},
        ServiceCase{"deepobject", false, SteamIdOut::Empty, L"", L"", true, kStart},
        ServiceCase{"endless", false, SteamIdOut::Empty, L"", L"", true, kStart},
        ServiceCase{"huge", false, SteamIdOut::Empty, L"", L"", true, kStart},
        ServiceCase{"trickle", false, SteamIdOut::Empty, L"", L"", true, kStart},
        ServiceCase{"stall", false, SteamIdOut::Empty, L"", L"", true, kStart}),
    [](const auto& info) { return std::string(info.param.mode); });

// On Windows the encoding is the system's ANSI code page, which a running test cannot switch.
#ifndef _WIN32
TEST_F(AccountLookupTest, NonAsciiUserNameIsReadInTheLocaleEncoding) {
    ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    WebService service({"--lookup", "nonascii"});
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(Lookup(service.LookupUrl()));
    EXPECT_EQ(std::wstring(m_userName), L"J\u00fcrgen");
}
#endif

// --- Replies the service never gives ----------------------------------------------------------

struct BodyCase {
    const char* name;
    int status;
    std::string body;
    bool result;
    SteamIdOut steamId;
    const wchar_t* userName;
    const wchar_t* otp;
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class LookupReplyBodies : public AccountLookupTest,
                          public ::testing::WithParamInterface<BodyCase> {};

TEST_P(LookupReplyBodies, ReplyDecidesOutputs) {
    const BodyCase& c = GetParam();
    qmtest::RawHttpServer server([&](qmtest::RawHttpServer::Connection& connection) {
        connection.Send(qmtest::RawHttpServer::Head(
            c.status, {"Content-Type: application/json",
                       "Content-Length: " + std::to_string(c.body.size()), "Connection: close"}));
        connection.Send(c.body);
    });
    ASSERT_TRUE(server.Start());

    bool result = Lookup(server.WideUrl("api/steam?ticket="));

    EXPECT_EQ(result, c.result);
    ExpectAnswered(c.steamId, c.userName, c.otp);
}

const std::string kFound = R"({"result":{"steamid":"76561198011112222"},"UserName":"u","otp":"p"})";

INSTANTIATE_TEST_SUITE_P(
    Bodies, LookupReplyBodies,
    ::testing::Values(
        BodyCase{"EmptyObject", 200, "{}", false, SteamIdOut::Own, L"", L""},
        BodyCase{"Null", 200, "null", false, SteamIdOut::Own, L"", L""},
        BodyCase{"TopLevelArray", 200, "[1,2]", false, SteamIdOut::Own, L"", L""},
        BodyCase{"ResultNotAnObject", 200,
                 R"({"result":"76561198011112222","UserName":"u","otp":"p"})", false,
                 SteamIdOut::Own, L"", L""},
        BodyCase{"SteamIdIsANumber", 200,
                 R"({"result":{"steamid":76561198011112222},"UserName":"u","otp":"p"})", false,
                 SteamIdOut::Own, L"", L""},
        BodyCase{"SteamIdEmpty", 200, R"({"result":{"steamid":""},"UserName":"u","otp":"p"})",
                 false, SteamIdOut::Own, L"", L""},
        BodyCase{"UserNameIsAnObject", 200,
                 R"({"result":{"steamid":"76561198011112222"},"UserName":{"n":"u"},"otp":"p"})",
                 false, SteamIdOut::Service, L"", L""},
        BodyCase{"OtpIsANumber", 200,
                 R"({"result":{"steamid":"76561198011112222"},"UserName":"u","otp":7})", false,
                 SteamIdOut::Service, L"u", L""},
        BodyCase{"OtpEmpty", 200,
                 R"({"result":{"steamid":"76561198011112222"},"UserName":"u","otp":""})", false,
                 SteamIdOut::Service, L"u", L""},
        // The HTTP status is not examined: the body decides.
        BodyCase{"ErrorStatusWithAccount", 500, kFound, true, SteamIdOut::Service, L"u", L"p"},
        BodyCase{"ExtraMembersIgnored", 200,
                 R"({"x":[1,{"y":null}],"result":{"steamid":"76561198011112222","z":1},)"
                 R"("UserName":"u","otp":"p","more":true})",
                 true, SteamIdOut::Service, L"u", L"p"},
        // The body is text up to a NUL byte; what follows it is not part of the reply.
        BodyCase{"NulAfterTheObject", 200, kFound + std::string("\0{garbage", 9), true,
                 SteamIdOut::Service, L"u", L"p"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Transport failures -----------------------------------------------------------------------

TEST_F(AccountLookupTest, ServerDownTellsUserAndEndsWindow) {
    int port = qmtest::FreeLoopbackPort();
    EXPECT_FALSE(Lookup(L"http://127.0.0.1:" + std::to_wstring(port) + L"/api/steam?ticket="));
    ExpectFatalFailure();
}

// Takes the lookup's whole 5-second transfer limit.
TEST_F(AccountLookupTest, SilentServerTimesOutTellsUserAndEndsWindow) {
    qmtest::RawHttpServer server([](qmtest::RawHttpServer::Connection& connection) {
        // A head and half a found reply, then nothing more until the server stops.
        connection.Send(qmtest::RawHttpServer::Head(200, {"Content-Length: 500"}));
        connection.Send(R"({"result":{"steamid":"76561198011112222"},)");
        connection.Stall();
    });
    ASSERT_TRUE(server.Start());
    EXPECT_FALSE(Lookup(server.WideUrl("api/steam?ticket=")));
    ExpectFatalFailure();
}

TEST(HttpGetText, FailedTransferKeepsWhatArrived) {
    qmtest::RawHttpServer server([](qmtest::RawHttpServer::Connection& connection) {
        connection.Send(qmtest::RawHttpServer::Head(200, {"Content-Length: 100"}));
        connection.Send("partial body");
    });
    ASSERT_TRUE(server.Start());
    CString text;
    EXPECT_NE(HttpGetText(server.WideUrl("x"), text), 0);
    EXPECT_EQ(std::wstring(text), L"partial body");
}

// What a server sends decides how the transfer ends: taken whole up to the bound, cut at once
// one byte past it (a NUL byte counts like any other) or past libcurl's own bound on headers,
// cut by the time-out when the bytes come too slowly or never, whatever the stage.
struct TransferCase {
    const char* name;
    std::function<void(qmtest::RawHttpServer::Connection&)> serve;
    std::wstring scheme;
    int code;
    size_t maxText;  // what the text holds at most (whole, on success)
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpGetTextTransfers : public ::testing::TestWithParam<TransferCase> {};

TEST_P(HttpGetTextTransfers, ServerDecidesHowTheTransferEnds) {
    const TransferCase& c = GetParam();
    qmtest::RawHttpServer server(c.serve);
    ASSERT_TRUE(server.Start());
    CString text;
    int code = HttpGetText(c.scheme + server.WideUrl("api/steam?ticket=").substr(4), text);
    EXPECT_EQ(code, c.code) << curl_easy_strerror(static_cast<CURLcode>(code));
    EXPECT_LE(text.size(), c.maxText);
    if (code == CURLE_OK) {
        EXPECT_EQ(text.size(), c.maxText);
    }
}

// Sends `block` until the peer goes away or the server stops.
std::function<void(qmtest::RawHttpServer::Connection&)> Endless(std::string block) {
    return [block](qmtest::RawHttpServer::Connection& connection) {
        if (!connection.Send(qmtest::RawHttpServer::Head(200, {"Connection: close"}))) return;
        while (connection.Send(block)) {
        }
    };
}

std::function<void(qmtest::RawHttpServer::Connection&)> Body(std::string body) {
    return [body](qmtest::RawHttpServer::Connection& connection) {
        connection.Send(qmtest::RawHttpServer::Head(
            200, {"Content-Length: " + std::to_string(body.size()), "Connection: close"}));
        connection.Send(body);
    };
}

const size_t kBound = kLookupReplyMaxBytes;

INSTANTIATE_TEST_SUITE_P(
    Transfers, HttpGetTextTransfers,
    ::testing::Values(
        TransferCase{"BodyOfTheBoundsLength", Body(std::string(kBound, 'x')), L"http", CURLE_OK,
                     kBound},
        TransferCase{"BodyOneByteLonger", Body(std::string(kBound + 1, 'x')), L"http",
                     CURLE_WRITE_ERROR, kBound},
        TransferCase{"EndlessBody", Endless(std::string(4096, 'x')), L"http", CURLE_WRITE_ERROR,
                     kBound},
        TransferCase{"EndlessNulBytes", Endless(std::string(4096, '\0')), L"http",
                     CURLE_WRITE_ERROR, 0},
        // Header lines without end are bounded by libcurl itself (300 KiB of them).
        TransferCase{"EndlessHeaders",
                     [](qmtest::RawHttpServer::Connection& connection) {
                         std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
                         if (!connection.Send("HTTP/1.1 200 OK\r\n")) return;
                         while (connection.Send(line)) {
                         }
                     },
                     L"http", CURLE_RECV_ERROR, 0},
        // Each of these takes the whole 5-second time-out.
        TransferCase{"Trickle",
                     [](qmtest::RawHttpServer::Connection& connection) {
                         connection.Send(qmtest::RawHttpServer::Head(200, {}));
                         while (connection.Send("x")) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                         }
                     },
                     L"http", CURLE_OPERATION_TIMEDOUT, 100},
        TransferCase{"HeadThenNothing",
                     [](qmtest::RawHttpServer::Connection& connection) {
                         connection.Send(qmtest::RawHttpServer::Head(200, {"Content-Length: 9"}));
                         connection.Stall();
                     },
                     L"http", CURLE_OPERATION_TIMEDOUT, 0},
        TransferCase{"TlsHandshakeNeverAnswered",
                     [](qmtest::RawHttpServer::Connection& connection) { connection.Stall(); },
                     L"https", CURLE_OPERATION_TIMEDOUT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The peer's certificate and scheme ----------------------------------------------------------

// The pinned certificate under a name it carries is the one peer the ticket goes to; any other is
// refused before the request is sent. Where the platforms' TLS differs, a row each: OpenSSL checks
// the chain first and Schannel the pinned key; Schannel matches DNS names only, so there the
// pinned certificate under its IP address (which it lists) is refused as well.
TEST_F(AccountLookupTest, OnlyThePinnedPeerUnderItsNameGetsTheTicket) {
    struct Case {
        const char* name;
        bool ownCertificate;  // one of the service's own making instead of the pinned one
        const char* host;
        int code;
    };
    const Case cases[] = {
        {"by name", false, "localhost", CURLE_OK},
#ifdef _WIN32
        {"by IP address", false, "127.0.0.1", CURLE_PEER_FAILED_VERIFICATION},
        {"other certificate", true, "localhost", CURLE_SSL_PINNEDPUBKEYNOTMATCH},
#else
        {"by IP address", false, "127.0.0.1", CURLE_OK},
        {"other certificate", true, "127.0.0.1", CURLE_PEER_FAILED_VERIFICATION},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--lookup", "found", "--user", "u", "--otp", "p"};
        if (c.ownCertificate) {
            // The service makes a certificate of its own when the files are missing.
            args.insert(args.end(), {"--cert", (Dir() / "other-cert.pem").string(), "--key",
                                     (Dir() / "other-key.pem").string()});
        }
        WebService service(args, "https");
        ASSERT_TRUE(service.ok());
        std::wstring url = FromUtf8(std::string("https://") + c.host + ":" +
                                    std::to_string(service.Port()) + "/api/steam?ticket=");
        CString text;
        int code = HttpGetText(url + L"x", text);
        EXPECT_EQ(code, c.code) << curl_easy_strerror(static_cast<CURLcode>(code));
        if (c.code == CURLE_OK) {
            EXPECT_EQ(ReadLookupReply(WideToAnsi(text)).result, LookupReplyResult::Account);
            EXPECT_EQ(service.Record(), std::vector<std::string>{"lookup x"});
        } else {
            EXPECT_EQ(std::wstring(text), L"");
            EXPECT_TRUE(service.Record().empty());
        }
    }
}

// What the window does when the peer is refused: the box, CloseDialog, and nothing sent.
TEST_F(AccountLookupTest, CertificateOtherThanThePinnedOneEndsTheWindow) {
    WebService service({"--cert", (Dir() / "other-cert.pem").string(), "--key",
                        (Dir() / "other-key.pem").string(), "--lookup", "found"},
                       "https");
    ASSERT_TRUE(service.ok());
    EXPECT_FALSE(Lookup(service.LookupUrl()));
    ExpectFatalFailure();
    EXPECT_TRUE(service.Record().empty());
}

#ifndef _WIN32  // the certificates are made with the distribution's openssl
// The public key of a PEM certificate as libcurl pins it, by the same commands the build uses.
std::string PublicKeyPin(const std::filesystem::path& cert) {
    std::string command = "openssl x509 -noout -pubkey -in '" + cert.string() +
                          "' | openssl pkey -pubin -outform DER | openssl dgst -sha256 -binary |"
                          " openssl base64 -A";
    std::string hash;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[128];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) hash.append(buffer, n);
        pclose(pipe);
    }
    return hash.size() == 44 ? "sha256//" + hash : "";
}

// A chain to the pinned certificate is not enough: a pinned certificate that can sign would
// vouch for every leaf it signs. A throwaway authority signs a leaf for the service's very
// address; trusted as the only authority it lets the leaf through, and with its own key pinned,
// as the build pins the service's, the leaf is refused before the ticket is sent.
TEST_F(AccountLookupTest, PeerWhoseKeyIsNotThePinnedOneIsRefusedThoughItChainsToThePin) {
    const std::filesystem::path dir = Dir();
    const std::string make =
        "cd '" + dir.string() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
        " -subj /CN=pin-test-authority -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign -keyout ca-key.pem -out ca.pem"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -subj /CN=127.0.0.1 -keyout leaf-key.pem -out leaf.csr"
        " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n'"
        " > leaf.ext && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca-key.pem"
        " -CAcreateserial -days 1 -extfile leaf.ext -out leaf.pem";
    ASSERT_EQ(std::system(("(" + make + ") >/dev/null 2>&1").c_str()), 0);
    const std::string caPem = qmtest::ReadFile(dir / "ca.pem");
    const std::string caPin = PublicKeyPin(dir / "ca.pem");
    const std::string leafPin = PublicKeyPin(dir / "leaf.pem");
    ASSERT_FALSE(caPin.empty());
    ASSERT_FALSE(leafPin.empty());
    WebService service({"--cert", (dir / "leaf.pem").string(), "--key",
                        (dir / "leaf-key.pem").string(), "--lookup", "found"},
                       "https");
    ASSERT_TRUE(service.ok());

    struct Case {
        const char* name;
        std::string pin;
        int code;
        size_t requests;  // what the service saw, in all, after the case
    };
    const Case cases[] = {
        {"chain alone", "", CURLE_OK, 1},
        {"the authority's key pinned", caPin, CURLE_SSL_PINNEDPUBKEYNOTMATCH, 1},
        {"the leaf's own key pinned", leafPin, CURLE_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString text;
        EXPECT_EQ(HttpGetText(service.LookupUrl() + L"x", text,
                              LookupPeerPin{caPem.c_str(), c.pin.c_str()}),
                  c.code);
        EXPECT_EQ(service.Record().size(), c.requests);
    }
}
#endif

// Over https, a redirect to plain http would hand the reply to anyone on the way.
TEST_F(AccountLookupTest, RedirectFromHttpsToHttpIsNotFollowed) {
    WebService service({"--port", "0", "--lookup", "elsewhere"}, "https");
    ASSERT_TRUE(service.ok());
    CString text;
    EXPECT_EQ(HttpGetText(service.LookupUrl() + L"x", text), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(ReadLookupReply(WideToAnsi(text)).result, LookupReplyResult::NotJson);
    EXPECT_EQ(service.Record(), std::vector<std::string>{"lookup x"});
    EXPECT_FALSE(Lookup(service.LookupUrl()));
    ExpectFatalFailure();
    EXPECT_EQ(service.Record(),
              (std::vector<std::string>{"lookup x", std::string("lookup ") + kTicketHex}));
}

// A peer that speaks only plain HTTP is still served by a build configured for it.
TEST_F(AccountLookupTest, PlainHttpPeerWhereConfigured) {
    WebService service({"--lookup", "found", "--user", "u", "--otp", "p"}, "http");
    ASSERT_TRUE(service.ok());
    ASSERT_EQ(service.LookupUrl().rfind(L"http://", 0), 0u);
    EXPECT_TRUE(Lookup(service.LookupUrl()));
    EXPECT_EQ(std::wstring(m_userName), L"u");
    EXPECT_EQ(std::wstring(m_otp), L"p");
}

// --- Through the internet seam, without a server ----------------------------------------------

// Stands in for the network: records each bounded GET and ends it as the case says.
class ScriptedTransfer : public InternetApiWrapper {
  public:
    ScriptedTransfer(int code, std::string body)
        : InternetApiWrapper(InternetApi::Default()), m_code(code), m_body(std::move(body)) {}
    int HttpGetBounded(const BoundedGetRequest& request, std::string& body) override {
        m_requests.push_back(request);
        if (m_code != kLookupNoHandle) body = m_body;
        return m_code;
    }
    std::vector<BoundedGetRequest> m_requests;

  private:
    int m_code;
    std::string m_body;
};

struct SeamCase {
    const char* name;
    int code;
    std::string body;  // what arrived, whole or in part
    bool result;
    bool fatal;  // box, window ended, outputs empty
    const char* lastTrace;
    SteamIdOut steamId = SteamIdOut::Empty;
    const wchar_t* userName = L"";
    const wchar_t* otp = L"";
};

void PrintTo(const SeamCase& c, std::ostream* os) {
    *os << c.name;
}

class LookupThroughTheSeam : public AccountLookupTest,
                             public ::testing::WithParamInterface<SeamCase> {};

TEST_P(LookupThroughTheSeam, TransferEndDecidesWhatTheWindowDoes) {
    const SeamCase& c = GetParam();
    ScriptedTransfer transfer(c.code, c.body);
    ScopedInternetApi scope(&transfer);

    bool result = Lookup(L"https://eu.example:446/api/steam?ticket=");

    EXPECT_EQ(result, c.result);
    ASSERT_EQ(transfer.m_requests.size(), 1u);
    const BoundedGetRequest& request = transfer.m_requests[0];
    EXPECT_EQ(request.url, std::string("https://eu.example:446/api/steam?ticket=") + kTicketHex);
    EXPECT_EQ(request.timeoutSeconds, 5);
    EXPECT_EQ(request.maxBytes, kLookupReplyMaxBytes);
    EXPECT_STREQ(request.certPem, kEuApiPinnedCertPem);
    EXPECT_STREQ(request.publicKey, kEuApiPinnedPublicKey);
    EXPECT_TRUE(DebugOutput().ends_with(std::string(c.lastTrace) + "\n")) << DebugOutput();
    if (c.fatal) {
        ExpectFatalFailure();
        return;
    }
    ExpectAnswered(c.steamId, c.userName, c.otp);
}

const std::string kHalfFound = R"({"result":{"steamid":"76561198011112222"},)";

// A failed transfer ends the window whatever arrived before the failure, a whole account
// included; a whole one is read whatever its HTTP status was (the seam does not look at it).
INSTANTIATE_TEST_SUITE_P(
    Ends, LookupThroughTheSeam,
    ::testing::Values(
        SeamCase{"NoHandle", kLookupNoHandle, "", false, true, kStart},
        SeamCase{"ConnectionRefused", CURLE_COULDNT_CONNECT, "", false, true, kStart},
        SeamCase{"HostNotResolved", CURLE_COULDNT_RESOLVE_HOST, "", false, true, kStart},
        SeamCase{"TlsHandshakeFailed", CURLE_SSL_CONNECT_ERROR, "", false, true, kStart},
        SeamCase{"CertificateNotThePinnedOne", CURLE_PEER_FAILED_VERIFICATION, "", false, true,
                 kStart},
        SeamCase{"PublicKeyNotThePinnedOne", CURLE_SSL_PINNEDPUBKEYNOTMATCH, "", false, true,
                 kStart},
        SeamCase{"RedirectToPlainHttpRefused", CURLE_UNSUPPORTED_PROTOCOL, "", false, true, kStart},
        SeamCase{"TimedOutHalfway", CURLE_OPERATION_TIMEDOUT, kHalfFound, false, true, kStart},
        SeamCase{"TimedOutAfterAWholeAccount", CURLE_OPERATION_TIMEDOUT, kFound, false, true,
                 kStart},
        SeamCase{"PastTheSizeBound", CURLE_WRITE_ERROR,
                 kFound + std::string(kLookupReplyMaxBytes - kFound.size(), ' '), false, true,
                 kStart},
        SeamCase{"ConnectionCutShort", CURLE_PARTIAL_FILE, kFound, false, true, kStart},
        SeamCase{"ErrorStatusPage", CURLE_OK, "<html><body>502 Bad Gateway</body></html>", false,
                 true, kParseError},
        SeamCase{"EmptyBody", CURLE_OK, "", false, true, kParseError},
        SeamCase{"ControlCharacterInUserName", CURLE_OK,
                 R"({"result":{"steamid":"76561198011112222"},"UserName":"u\u0000x","otp":"p"})",
                 false, true, kParseError},
        SeamCase{"Account", CURLE_OK, kFound, true, false, kSuccess, SteamIdOut::Service, L"u",
                 L"p"},
        SeamCase{"NoSteamId", CURLE_OK, "{}", false, false, kStart, SteamIdOut::Own},
        SeamCase{"NoOtp", CURLE_OK, R"({"result":{"steamid":"76561198011112222"},"UserName":"u"})",
                 false, false, kStart, SteamIdOut::Service, L"u"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failures' box and CloseDialog come through HttpGetText's code alone: what it leaves in the
// text is the transfer's, up to the first NUL byte, and nothing when no transfer was made.
TEST(HttpGetText, TextIsWhatTheSeamReceivedUpToANul) {
    struct Case {
        const char* name;
        int code;
        std::string body;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"whole", CURLE_OK, "abc", L"abc"},
        {"failed, part kept", CURLE_OPERATION_TIMEDOUT, "ab", L"ab"},
        {"cut at a NUL", CURLE_OK, std::string("ab\0cd", 5), L"ab"},
        {"no handle: untouched", kLookupNoHandle, "", L"before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransfer transfer(c.code, c.body);
        ScopedInternetApi scope(&transfer);
        CString text = L"before";
        EXPECT_EQ(HttpGetText(L"http://eu.example/x", text), c.code);
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

}  // namespace
}  // namespace signin
