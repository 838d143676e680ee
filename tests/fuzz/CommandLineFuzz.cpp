// The command line: the arguments the process was started with (fuzzer bytes cut at NULs, as
// argv arrives) joined into the application's command-line text, the restart marker looked for
// in it, and the text split again as the self-update splits it to start its successor. Also a
// command-line text taken whole from the fuzzer, wide characters of any value included.
#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/text/CString.h"
#include "platform/ui/App.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    bool wholeText = input.ConsumeBool();
    CString line;
    std::vector<CString> given;
    if (wholeText) {
        // Any 32-bit value as a character: what a command line may hold after the locale's
        // decoding is not ours to choose.
        while (input.remaining_bytes() >= sizeof(uint32_t))
            line += static_cast<wchar_t>(input.ConsumeIntegral<uint32_t>());
    } else {
        std::string bytes = input.ConsumeRemainingBytesAsString();
        std::vector<std::string> args = {"QMSteamLauncher.exe"};
        size_t start = 0;
        while (start <= bytes.size()) {
            size_t end = bytes.find('\0', start);
            if (end == std::string::npos) end = bytes.size();
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        line = JoinCommandLine(static_cast<int>(args.size()), argv.data());
        for (size_t i = 1; i < args.size(); ++i) given.push_back(AnsiToWide(args[i]));
    }

    // The restart marker: found exactly where the text holds it.
    int marker = line.Find(L"QMSteamLauncher.exe");
    FUZZ_CHECK(marker == -1 ||
               line.compare(static_cast<size_t>(marker), 19, L"QMSteamLauncher.exe") == 0);

    // The successor's arguments: the command line with the marker appended, split again.
    std::vector<CString> argv = CommandLineToArgv(line + L"QMSteamLauncher.exe");
    FUZZ_CHECK(!argv.empty());
    size_t characters = 0;
    for (const CString& a : argv) characters += a.size();
    FUZZ_CHECK(characters <= line.size() + 19);

    // Arguments that need no escaping (no quote, no backslash) come back as they went in.
    if (!wholeText) {
        bool plain = true;
        for (const CString& a : given) plain = plain && a.find_first_of(L"\"\\") == CString::npos;
        if (plain) FUZZ_CHECK(CommandLineToArgv(line) == given);
    }
    return 0;
}
