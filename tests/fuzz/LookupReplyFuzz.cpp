// The EU account lookup's reply as the launcher reads it: the service's bytes, whatever they are,
// give one of the reply's results and never a throw, and only a reply within the size and
// nesting bounds is read at all; no value it hands on holds a control character.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/LookupReply.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

namespace {

bool HoldsControlCharacter(const CString& value) {
    return std::any_of(value.begin(), value.end(), [](wchar_t c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    LookupReply reply = ReadLookupReply(text);
    using R = LookupReplyResult;
    switch (reply.result) {
        case R::NotJson:
        case R::NoSteamId:
            FUZZ_CHECK(reply.steamId.empty() && reply.userName.empty() && reply.otp.empty());
            break;
        case R::NoUserName:
            FUZZ_CHECK(!reply.steamId.empty() && reply.userName.empty() && reply.otp.empty());
            break;
        case R::NoOtp:
            FUZZ_CHECK(!reply.steamId.empty() && !reply.userName.empty() && reply.otp.empty());
            break;
        case R::Account:
            FUZZ_CHECK(!reply.steamId.empty() && !reply.userName.empty() && !reply.otp.empty());
            break;
        default:
            FUZZ_CHECK(!"a result the window does not know");
    }
    for (const CString* value : {&reply.steamId, &reply.userName, &reply.otp})
        FUZZ_CHECK(!HoldsControlCharacter(*value));
    if (size > kLookupReplyMaxBytes ||
        LookupReplyDepth(text, kLookupReplyMaxDepth) > kLookupReplyMaxDepth)
        FUZZ_CHECK(reply.result == R::NotJson);
    return 0;
}
