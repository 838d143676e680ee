// The account lookup's transfer on Windows (libcurl over Schannel) against the demo world's web
// service, which lookup-peers.sh runs on the Linux side: the pinned certificate is the one trust,
// the peer's name is checked, and a redirect never leaves https. Replies and the bound on them are
// the same code as on Linux and are tested there.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/AccountLookup.h"
#include "launcher/LookupReply.h"
#include "platform/text/Ansi.h"
#include "tests/support/Files.h"

namespace {

const std::filesystem::path kPeers = QM_LOOKUP_PEERS;

std::wstring LookupUrl(const std::string& scheme, const std::string& host,
                       const std::string& service, const std::string& ticket) {
    std::string port;
    std::ifstream(kPeers / (service + "." + scheme)) >> port;
    return FromUtf8(scheme + "://" + host + ":" + port + "/api/steam?ticket=" + ticket);
}

// How often the service was asked `what` for `ticket` (each test has a ticket of its own).
long Asked(const std::string& service, const std::string& what, const std::string& ticket) {
    std::vector<std::string> lines = qmtest::ReadLines(kPeers / (service + ".record"));
    return std::count(lines.begin(), lines.end(), what + " " + ticket);
}

TEST(AccountLookupOnWindows, PinnedServiceByItsNameGivesTheAccount) {
    CString text;
    ASSERT_EQ(HttpGetText(LookupUrl("https", "localhost", "found", "a1"), text), CURLE_OK);
    LookupReply reply = ReadLookupReply(WideToAnsi(text));
    EXPECT_EQ(reply.result, LookupReplyResult::Account);
    EXPECT_EQ(std::wstring(reply.userName), L"lookup-user");
    EXPECT_EQ(std::wstring(reply.otp), L"lookup-otp");
    EXPECT_EQ(Asked("found", "lookup", "a1"), 1);
}

TEST(AccountLookupOnWindows, PlainHttpPeerIsServed) {
    CString text;
    ASSERT_EQ(HttpGetText(LookupUrl("http", "127.0.0.1", "found", "a2"), text), CURLE_OK);
    EXPECT_EQ(ReadLookupReply(WideToAnsi(text)).result, LookupReplyResult::Account);
}

// In each case the connection is refused before the request, so the ticket never leaves.
TEST(AccountLookupOnWindows, PeerThatIsNotThePinnedOneNeverGetsTheTicket) {
    struct Case {
        const char* name;
        std::string host, service, ticket;
        int code;
    };
    const Case cases[] = {
        // A certificate of its own making: every name right, the certificate not the pinned one
        // (libcurl over Schannel compares the pinned public key before the chain).
        {"other certificate", "localhost", "other", "b1", CURLE_SSL_PINNEDPUBKEYNOTMATCH},
        // The pinned certificate under a name it does not carry as a DNS name (libcurl over
        // Schannel compares DNS names only, so an address by IP fails even where the
        // certificate lists the IP).
        {"name not in the certificate", "127.0.0.1", "found", "b2", CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CString text;
        EXPECT_EQ(HttpGetText(LookupUrl("https", c.host, c.service, c.ticket), text), c.code);
        EXPECT_EQ(std::wstring(text), L"");
        EXPECT_EQ(Asked(c.service, "lookup", c.ticket), 0);
    }
}

TEST(AccountLookupOnWindows, RedirectFromHttpsToHttpIsNotFollowed) {
    CString text;
    EXPECT_EQ(HttpGetText(LookupUrl("https", "localhost", "elsewhere", "c1"), text),
              CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(ReadLookupReply(WideToAnsi(text)).result, LookupReplyResult::NotJson);
    EXPECT_EQ(Asked("elsewhere", "lookup", "c1"), 1);
    EXPECT_EQ(Asked("elsewhere", "lookup-final", "c1"), 0);
}

}  // namespace
