// CString::Format with outside text as its arguments, in the formats the launcher writes such
// text with (log lines, message box records, addresses): wide text of any character values and
// narrow text in the process locale's encoding, valid or not, of any length. The text must come
// out as it went in, with no more memory or time than its length asks for.
#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/text/CString.h"
#include "tests/fuzz/FuzzSupport.h"
#include "util/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The launcher takes the locale from the environment; a UTF-8 one is what users have.
    std::setlocale(LC_ALL, "C.UTF-8");
    fuzz::EnterScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    int shape = input.ConsumeIntegralInRange<int>(0, 5);
    CString wide;
    if (input.ConsumeBool()) {
        // Any character value, NUL aside (a C string ends there).
        size_t count = input.ConsumeIntegralInRange<size_t>(0, 4096);
        for (size_t i = 0; i < count && input.remaining_bytes() >= 4; ++i) {
            wchar_t c = static_cast<wchar_t>(input.ConsumeIntegral<uint32_t>());
            if (c != 0) wide += c;
        }
    } else {
        wide = FromUtf8(input.ConsumeRandomLengthString(8192));
        wide = CString(wide.c_str());
    }
    std::string narrow = input.ConsumeRemainingBytesAsString();
    narrow.resize(std::char_traits<char>::length(narrow.c_str()));

    CString out;
    switch (shape) {
        case 0:
            out.Format(L"%s%s", wide.c_str(), L"QMSteamLauncher.cfg");
            FUZZ_CHECK(out == wide + L"QMSteamLauncher.cfg");
            break;
        case 1:
            out = FormatString(L"Util Delete file: (%s) failed!", wide.c_str());
            FUZZ_CHECK(out == L"Util Delete file: (" + wide + L") failed!");
            break;
        case 2:
            out.Format(L"[%04d-%02d-%02d %s%s\r\n", 2024, 1, 2, L"03:04:05] ", wide.c_str());
            FUZZ_CHECK(out == L"[2024-01-02 03:04:05] " + wide + L"\r\n");
            break;
        case 3: {
            // Narrow text in the locale's encoding: the message box record's "%hs".
            out.Format(L"%s\t%hs", wide.c_str(), narrow.c_str());
            CString decoded = AnsiToWide(narrow);
            // Text the locale cannot decode may come out empty, never as anything else.
            FUZZ_CHECK(out == wide + L"\t" + decoded || out.empty());
            break;
        }
        case 4:
            out = L"kept ";
            out.AppendFormat(L"%s%d%s", wide.c_str(), -7, L")");
            FUZZ_CHECK(out == L"kept " + wide + L"-7)");
            break;
        case 5:
            WriteLog(wide);
            break;
    }
    return 0;
}
