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

// The sanitizer records where each block was allocated by walking frame pointers, and the JSON
// library, built without them, gives a stack of stray words for each of its allocations: every
// one a new record, kept for the process's life. That grew the run by about 600 bytes an input
// until it met libFuzzer's memory limit (2 GiB after 2.3 million inputs) and slowed it from about
// 18,000 inputs a second to 3,000. Two frames, the allocator and its caller, are all of such a
// stack that is true; a report on replay may ask for more (ASAN_OPTIONS=malloc_context_size=30).
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2";
}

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
