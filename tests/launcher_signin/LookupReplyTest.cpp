// The account lookup's reply read on its own, bytes in: what a hostile or broken service can
// send, and the lenient reading a well-behaved one relies on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "launcher/LookupReply.h"

namespace {

const std::string kFound = R"({"result":{"steamid":"76561198011112222"},"UserName":"u","otp":"p"})";

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The found reply with an extra member that makes it exactly `size` bytes long.
std::string FoundOfSize(size_t size) {
    std::string head = kFound.substr(0, kFound.size() - 1) + R"(,"pad":")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// n arrays, each inside the one before, closed again.
std::string NestedArrays(size_t n) {
    return std::string(n, '[') + std::string(n, ']');
}

// The found reply with the given user name and one-time password, as JSON text.
std::string FoundWith(const std::string& userName, const std::string& otp) {
    return R"({"result":{"steamid":"76561198011112222"},"UserName":")" + userName + R"(","otp":")" +
           otp + R"("})";
}

struct ReplyCase {
    const char* name;
    std::string text;
    LookupReplyResult result;
    // For an account: the user name it must give; null where the locale's encoding decides it.
    const wchar_t* userName = L"u";
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LookupReplyCases : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LookupReplyCases, ReplyGivesResult) {
    const ReplyCase& c = GetParam();
    LookupReply reply = ReadLookupReply(c.text);
    EXPECT_EQ(reply.result, c.result);
    if (c.result == LookupReplyResult::Account) {
        EXPECT_EQ(std::wstring(reply.steamId), L"76561198011112222");
        if (c.userName) {
            EXPECT_EQ(std::wstring(reply.userName), c.userName);
        }
        EXPECT_FALSE(reply.userName.IsEmpty());
        EXPECT_EQ(std::wstring(reply.otp), L"p");
    }
    if (c.result == LookupReplyResult::NotJson || c.result == LookupReplyResult::NoSteamId) {
        EXPECT_TRUE(reply.steamId.IsEmpty());
        EXPECT_TRUE(reply.userName.IsEmpty());
        EXPECT_TRUE(reply.otp.IsEmpty());
    }
}

using R = LookupReplyResult;

INSTANTIATE_TEST_SUITE_P(
    Replies, LookupReplyCases,
    ::testing::Values(
        ReplyCase{"Found", kFound, R::Account}, ReplyCase{"Empty", "", R::NotJson},
        ReplyCase{"Null", "null", R::NoSteamId},
        ReplyCase{"NoUserName", R"({"result":{"steamid":"7"}})", R::NoUserName},
        ReplyCase{"NoOtp", R"({"result":{"steamid":"7"},"UserName":"u"})", R::NoOtp},
        // What the reader leaves alone: comments, and text after the first value.
        ReplyCase{"CommentsAround", "/* a */ // b\n" + kFound + "\n// c", R::Account},
        ReplyCase{"TrailingText", kFound + " and then some text", R::Account},
        // Nesting: deep enough for any reply, and no deeper. The reader's own recursion gives
        // up by throwing, at about the same depth; neither may end the launcher.
        ReplyCase{"ArraysNested999", NestedArrays(999), R::NoSteamId},
        ReplyCase{"ArraysNested1000", NestedArrays(1000), R::NoSteamId},
        ReplyCase{"OpenArrays1001", std::string(1001, '['), R::NotJson},
        ReplyCase{"ArraysNested1001", NestedArrays(1001), R::NotJson},
        ReplyCase{"OpenObjects1001", Repeat(R"({"a":)", 1001), R::NotJson},
        // Within the bound of brackets, but the innermost value is one level too deep for the
        // reader, which throws.
        ReplyCase{"ObjectsNested1000WithValue",
                  Repeat(R"({"a":)", 1000) + "0" + std::string(1000, '}'), R::NotJson},
        ReplyCase{"DeepReplyOfAHostileServer", Repeat(R"({"a":)", 100000), R::NotJson},
        ReplyCase{"DeepInsideAFoundReply",
                  kFound.substr(0, kFound.size() - 1) + R"(,"x":)" + std::string(5000, '[') +
                      std::string(5000, ']') + "}",
                  R::NotJson},
        // Brackets that are text are no nesting.
        ReplyCase{
            "BracketsInAString",
            kFound.substr(0, kFound.size() - 1) + R"(,"x":"\"[{)" + std::string(5000, '[') + "\"}",
            R::Account},
        ReplyCase{"BracketsInABlockComment", "/*" + std::string(5000, '[') + "*/" + kFound,
                  R::Account},
        ReplyCase{"BracketsInALineComment", "//" + std::string(5000, '{') + "\r" + kFound,
                  R::Account},
        ReplyCase{"BracketsAfterTheFirstValue", kFound + std::string(5000, '['), R::Account},
        ReplyCase{"BracketsAfterAScalar", "null" + std::string(5000, '['), R::NoSteamId},
        // Length: a reply is a few hundred bytes; the bound leaves room and no more.
        ReplyCase{"FoundOfTheBoundsLength", FoundOfSize(kLookupReplyMaxBytes), R::Account},
        ReplyCase{"FoundOneByteLonger", FoundOfSize(kLookupReplyMaxBytes + 1), R::NotJson},
        // Bytes that are no text at all.
        ReplyCase{"NulBytes", std::string("{\0\0}", 4), R::NotJson},
        ReplyCase{"HighBytes", "\xff\xfe{\x80}", R::NotJson},
        // A control character in a value the launcher passes on would cut or split the game's
        // command line or the sign-up address: such a reply is no reply.
        ReplyCase{"UserNameWithEscapedNul", FoundWith(R"(alice\u0000 x)", "p"), R::NotJson},
        ReplyCase{"UserNameWithCr", FoundWith(R"(alice\r)", "p"), R::NotJson},
        ReplyCase{"UserNameWithRawLf", FoundWith("alice\nx", "p"), R::NotJson},
        ReplyCase{"UserNameWithTab", FoundWith(R"(a\tb)", "p"), R::NotJson},
        ReplyCase{"UserNameWithDel", FoundWith(R"(alice\u007f)", "p"), R::NotJson},
        ReplyCase{"UserNameWithRawDel", FoundWith("alice\x7f", "p"), R::NotJson},
        ReplyCase{"UserNameWithUnitSeparator", FoundWith(R"(a\u001fb)", "p"), R::NotJson},
        ReplyCase{"OtpWithEscapedNul", FoundWith("u", R"(p\u0000 /steam)"), R::NotJson},
        ReplyCase{"OtpWithLf", FoundWith("u", R"(p\n)"), R::NotJson},
        ReplyCase{"OtpWithDel", FoundWith("u", R"(p\u007f)"), R::NotJson},
        ReplyCase{"SteamIdWithCrLf",
                  R"({"result":{"steamid":"7656\r\n1"},"UserName":"u","otp":"p"})", R::NotJson},
        ReplyCase{"SteamIdWithNul",
                  R"({"result":{"steamid":"7656\u00001"},"UserName":"u","otp":"p"})", R::NotJson},
        // What stays a name: spaces, text past ASCII, and control characters in members the
        // launcher does not read.
        ReplyCase{"UserNameWithSpace", FoundWith("alice x", "p"), R::Account, L"alice x"},
        ReplyCase{"UserNameEscapedNonAscii", FoundWith(R"(J\u00fcrgen)", "p"), R::Account, nullptr},
        ReplyCase{"UserNameNonAscii", FoundWith("J\xc3\xbcrgen", "p"), R::Account, nullptr},
        ReplyCase{"ControlCharacterInAnUnreadMember",
                  kFound.substr(0, kFound.size() - 1) + R"(,"x":"\u0000\r\n\u007f"})", R::Account}),
    [](const auto& info) { return std::string(info.param.name); });

// The nesting count on its own: the JSON reader would refuse most of what the count gets wrong
// anyway, by throwing, so a wrong count would go unseen through ReadLookupReply alone.
// A failed transfer decides alone, whatever arrived before it failed; a whole one hands its text
// to the reading.
TEST(DecideLookup, FailedTransferDecidesAloneWholeOneIsRead) {
    const wchar_t* found = LR"({"result":{"steamid":"7"},"UserName":"u","otp":"p"})";
    struct Case {
        const char* name;
        int code;
        const wchar_t* text;
        LookupReplyResult result;
        const wchar_t* otp;
    };
    const Case cases[] = {
        {"failed after a whole account", 28, found, LookupReplyResult::TransferFailed, L""},
        {"no transfer at all", -100, L"", LookupReplyResult::TransferFailed, L""},
        {"whole account", 0, found, LookupReplyResult::Account, L"p"},
        {"whole, not JSON", 0, L"<html>", LookupReplyResult::NotJson, L""},
        {"whole, no account", 0, L"{}", LookupReplyResult::NoSteamId, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LookupReply reply = DecideLookup(c.code, c.text);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(std::wstring(reply.otp), c.otp);
        if (c.result == LookupReplyResult::TransferFailed) {
            EXPECT_TRUE(reply.steamId.empty() && reply.userName.empty());
        }
    }
}

TEST(LookupReplyDepth, CountsTheFirstValuesNestingAsTheReaderReadsIt) {
    EXPECT_EQ(LookupReplyDepth("", 10), 0);
    EXPECT_EQ(LookupReplyDepth("null", 10), 0);
    EXPECT_EQ(LookupReplyDepth(R"( {"a":[1,{"b":[]}],"c":{}})", 10), 4);
    EXPECT_EQ(LookupReplyDepth(R"([ "]]\"[[[" , /* [[[ */ // [[[)"
                               "\n [] ])",
                               10),
              2);
    EXPECT_EQ(LookupReplyDepth("/* { */ [[ ]] [[[[[[", 10), 2);
    EXPECT_EQ(LookupReplyDepth(std::string(5000, '['), 10), 11);
    EXPECT_EQ(LookupReplyDepth("[[" + std::string(100, '{'), 1000), 102);
}

}  // namespace
