// The account lookup's reply as the launcher reads it: the service's bytes in, what the window
// acts on out. Kept apart from the transfer and the window so anything can feed it bytes (the
// unit tests, a fuzzer) without a network, a window or Steam.
//
// Contract: a pure function of its input and the locale's multibyte encoding (the "thread ANSI
// code page" of the design); it never throws, whatever the bytes, and its memory stays
// proportional to at most kLookupReplyMaxBytes of input. The JSON reader keeps its old lenient
// reading: comments allowed, any top-level value, text after the first value ignored. A reply
// that is longer than kLookupReplyMaxBytes, nested deeper than kLookupReplyMaxDepth, or that the
// reader refuses is NotJson. Members that are missing, empty or not strings count as missing; a
// value read that holds a control character (below U+0020, or U+007F) makes the reply NotJson.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text/CString.h"

// A lookup reply is a few hundred bytes; anything near this is not one.
inline constexpr size_t kLookupReplyMaxBytes = 64 * 1024;
// Nesting of arrays and objects; the JSON reader's own recursion stops near here, by throwing.
inline constexpr int kLookupReplyMaxDepth = 1000;

enum class LookupReplyResult {
    TransferFailed,  // no reply came whole (DecideLookup only): the user is told, the launcher ends
    NotJson,         // not a reply at all: the user is told and the launcher ends
    NoSteamId,       // no "steamid" in "result": the sign-up page, for the player's own Steam ID
    NoUserName,      // steamId filled
    NoOtp,           // steamId and userName filled
    Account,         // all three filled
};

struct LookupReply {
    LookupReplyResult result = LookupReplyResult::NotJson;
    CString steamId;
    CString userName;
    CString otp;
};

LookupReply ReadLookupReply(std::string_view text);

// What the window does with a lookup, from what the transfer gave it: any code but 0 means
// TransferFailed whatever arrived; after a whole transfer the reply text decides, as
// ReadLookupReply reads its 8-bit form. Pure, like the reading.
LookupReply DecideLookup(int transferCode, const CString& replyText);

// The deepest nesting of arrays and objects in the first JSON value of `text`, as the lenient
// reader would see it (brackets inside strings and comments do not count); stops counting once
// past `limit`.
int LookupReplyDepth(std::string_view text, int limit);
