// The update descriptor as the start-up reads it: the patch server's bytes written as
// QMSteamLauncher.cfg, its two lines read through the file layer, line 1 compared with the own
// version, line 2 turned into the progress bar's total.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "platform/text/CString.h"
#include "tests/fuzz/FuzzSupport.h"
#include "update/LauncherSignature.h"
#include "update/UpdateDescriptor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFileBytes("QMSteamLauncher.cfg", data, size);
    CString line1 = L"left over", line2 = L"left over";
    FUZZ_CHECK(ReadUpdateDescriptor(L"./QMSteamLauncher.cfg", &line1, &line2));

    // Each byte is one character, the first LF ends line 1, and a CR before it goes with it.
    FUZZ_CHECK(line1.size() + line2.size() <= size);
    FUZZ_CHECK(line1.find(L'\n') == CString::npos && line2.find(L'\n') == CString::npos);
    for (wchar_t c : line1 + line2) FUZZ_CHECK(c >= 0 && c <= 0xFF);
    FUZZ_CHECK(std::equal(line1.begin(), line1.end(), data,
                          [](wchar_t c, uint8_t b) { return c == static_cast<wchar_t>(b); }));

    bool newer = CString(L"1.0.0.1") != line1;
    int total = UpdateTotalBytes(line2);
    // A size the counter holds adds up exactly; any other is held at the bounds, never wrapped.
    long long stated = std::wcstoll(line2.c_str(), nullptr, 10);
    if (stated >= 0 && stated <= 1000000000) FUZZ_CHECK(total == stated + UpdateDescriptorBytes());
    if (stated > INT_MAX) FUZZ_CHECK(total == INT_MAX);
    if (stated < INT_MIN) FUZZ_CHECK(total == INT_MIN + UpdateDescriptorBytes());
    FUZZ_CHECK(newer || line1 == L"1.0.0.1");
    return 0;
}
