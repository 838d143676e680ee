#include "launcher/LookupReply.h"

#include <json/json.h>

#include <algorithm>

#include "platform/text/Ansi.h"

namespace {

// A member that is present but not a string must not be read as text: it counts as missing,
// as does everything below a value that is not an object.
CString StringMember(const Json::Value& object, const char* name) {
    if (!object.isObject()) return CString();
    const Json::Value& value = object[name];
    return value.isString() ? AnsiToWide(value.asString()) : CString();
}

// The values go onto the game's command line and into the sign-up page's address, where a NUL
// ends the text early and a line break or tab splits it: a service that sends one sent no
// reply the launcher can act on.
bool HoldsControlCharacter(const CString& value) {
    return std::any_of(value.begin(), value.end(),
                       [](wchar_t c) { return c < L' ' || c == L'\x7f'; });
}

// The service's replies are read with the reader's old default leniency (comments allowed, any
// top-level value, text after the first value ignored); the newer builder is stricter, so the
// deprecated reader stays on purpose. The reader throws where its recursion gives up: that is
// a reply it could not read like any other.
bool ParseLenient(std::string_view text, Json::Value& root) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
        const char* begin = text.empty() ? "" : text.data();
        return reader.parse(begin, begin + text.size(), root);
#pragma GCC diagnostic pop
    } catch (...) {
        return false;
    }
}

}  // namespace

int LookupReplyDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i++];
        if (c == '"') {
            // The reader's string: a backslash takes the next byte with it, whatever it is.
            while (i < n) {
                char s = text[i++];
                if (s == '\\') {
                    ++i;
                } else if (s == '"') {
                    break;
                }
            }
        } else if (c == '/' && i < n && text[i] == '*') {
            size_t end = text.find("*/", i + 1);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '/' && i < n && text[i] == '/') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            // The first value is complete; the reader looks no further.
            if (--depth <= 0) break;
        } else if (depth == 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            // A first value that is no array or object holds no nesting.
            break;
        }
    }
    return deepest;
}

LookupReply ReadLookupReply(std::string_view text) {
    LookupReply reply;
    if (text.size() > kLookupReplyMaxBytes) return reply;
    if (LookupReplyDepth(text, kLookupReplyMaxDepth) > kLookupReplyMaxDepth) return reply;
    Json::Value root;
    if (!ParseLenient(text, root)) return reply;
    try {
        reply.result = LookupReplyResult::NoSteamId;
        reply.steamId = root.isObject() ? StringMember(root["result"], "steamid") : CString();
        if (reply.steamId.IsEmpty()) return reply;
        if (HoldsControlCharacter(reply.steamId)) return LookupReply();
        reply.result = LookupReplyResult::NoUserName;
        reply.userName = StringMember(root, "UserName");
        if (reply.userName.IsEmpty()) return reply;
        if (HoldsControlCharacter(reply.userName)) return LookupReply();
        reply.result = LookupReplyResult::NoOtp;
        reply.otp = StringMember(root, "otp");
        if (reply.otp.IsEmpty()) return reply;
        if (HoldsControlCharacter(reply.otp)) return LookupReply();
        reply.result = LookupReplyResult::Account;
    } catch (...) {
        // Reading members of a parsed document does not throw; should it ever (memory), the
        // reply counts as unread.
        return LookupReply();
    }
    return reply;
}

LookupReply DecideLookup(int transferCode, const CString& replyText) {
    if (transferCode != 0) {
        LookupReply failed;
        failed.result = LookupReplyResult::TransferFailed;
        return failed;
    }
    return ReadLookupReply(WideToAnsi(replyText));
}
