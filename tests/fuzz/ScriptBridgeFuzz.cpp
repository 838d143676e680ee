// A page's script call as it reaches the launcher: the method, the argument, the calling
// document's origin and address and the shown address, each a string of the page's (UTF-8 from
// the browser, decoded as the backend decodes it), through the bridge's admission rule and, once
// admitted, into the game launcher's arguments as the key route builds them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/browser/OriginPolicy.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const ExternalCallGate& Gate() {
    static const ExternalCallGate gate = [] {
        ExternalCallGate g;
        g.SetMethods({L"LauncherHidden", L"LauncherClose", L"ExecuteGameLauncher"});
        g.SetAllowedOrigins({L"res:/104", L"https://127.0.0.1:23443/member/steam/Gate",
                             L"http://127.0.0.1:23081/"});
        return g;
    }();
    return gate;
}

CString PageString(FuzzedDataProvider& input) {
    return FromUtf8(input.ConsumeRandomLengthString(4096));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir();  // refusals are logged
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ExternalCall call;
    call.topLevel = input.ConsumeBool();
    call.method = PageString(input);
    call.origin = PageString(input);
    call.href = PageString(input);
    CString shown = PageString(input);
    call.argument = FromUtf8(input.ConsumeRemainingBytesAsString());

    // An origin is empty or "scheme://...", and reducing it again changes nothing.
    for (const CString* url : {&call.origin, &call.href, &shown}) {
        CString origin = OriginOfUrl(*url);
        FUZZ_CHECK(origin.empty() || origin.find(L"://") != CString::npos);
        if (!origin.empty()) FUZZ_CHECK(OriginOfUrl(origin + L"/") == origin);
    }

    bool admitted = Gate().Admit(call, shown);
    if (admitted) {
        FUZZ_CHECK(call.topLevel);
        CString origin = OriginOfUrl(call.origin + L"/");
        FUZZ_CHECK(origin == L"res://" || origin == L"https://127.0.0.1:23443" ||
                   origin == L"http://127.0.0.1:23081");
        FUZZ_CHECK(origin == OriginOfUrl(shown));
    }

    // The key route: the key as a C string (up to its first NUL) is exactly one argument.
    CString key(call.argument.c_str());
    std::vector<CString> args = FormatArguments(L"/steam /SteamKey:%s", {key});
    FUZZ_CHECK(args.size() == 2 && args[0] == L"/steam" && args[1] == L"/SteamKey:" + key);
    std::vector<CString> account =
        FormatArguments(L"/id:%s /pass:%s /steam", {call.method, call.argument});
    FUZZ_CHECK(account.size() == 3 && account[0] == L"/id:" + call.method &&
               account[1] == L"/pass:" + call.argument && account[2] == L"/steam");
    for (const CString& a : account) (void)ToUtf8(a);
    return 0;
}
