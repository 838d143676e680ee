// The publisher's signature check on the files the worker downloaded: the fuzzer's bytes become
// the signature file and the launcher. A third of the inputs carry a real signature of the
// launcher, flipped where the fuzzer says, so the search also runs where a check nearly holds.
// The file check must agree with the same check on the bytes in memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/TestKey.h"
#include "update/LauncherSignature.h"

namespace {

// The publisher's key for these inputs.
const fuzz::TestKey& Key() {
    static const fuzz::TestKey key(0x51);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir();
    Key();
    return 0;
}

// Input: a mode byte; for mode 0 a length byte and that many signature bytes, for the others 64
// bytes XORed into the real signature; then the launcher.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    int mode = input.ConsumeIntegralInRange<int>(0, 2);
    std::string signature;
    std::string mask;
    if (mode == 0) {
        signature = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 130));
    } else {
        mask = input.ConsumeBytesAsString(ed25519::kSignatureBytes);
    }
    std::string launcher = input.ConsumeRemainingBytesAsString();
    if (mode != 0) {
        signature = Key().Sign(launcher.data(), launcher.size());
        for (size_t i = 0; i < mask.size() && i < signature.size(); ++i) signature[i] ^= mask[i];
        // Mode 2: a signature file one byte too long or too short.
        if (mode == 2 && !mask.empty()) {
            if (mask[0] & 1)
                signature.pop_back();
            else
                signature.push_back(mask[0]);
        }
    }
    fuzz::WriteFileBytes("QMSteamLauncher.exe.sig", signature);
    fuzz::WriteFileBytes("QMSteamLauncher.new", launcher);

    bool fromFiles = VerifyLauncherSignature(Key().PublicKey(), L"./QMSteamLauncher.new",
                                             L"./QMSteamLauncher.exe.sig");
    bool inMemory = signature.size() == ed25519::kSignatureBytes &&
                    ed25519::Verify(Key().PublicKey(), signature, launcher.data(), launcher.size());
    FUZZ_CHECK(fromFiles == inMemory);
    // An untouched signature of the right length holds.
    if (mode == 1 && mask.find_first_not_of('\0') == std::string::npos) FUZZ_CHECK(fromFiles);
    return 0;
}
