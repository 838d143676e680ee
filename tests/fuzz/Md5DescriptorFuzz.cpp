// The downloaded launcher's check against its MD5 descriptor: the fuzzer's bytes are the
// descriptor and the launcher as the worker finds them on disk. The check must say yes exactly
// when the descriptor's text (up to its first NUL, within the 100 bytes read) is the launcher's
// digest in lowercase hexadecimal, computed here by the distribution's crypto library.
#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "update/SelfUpdateWorker.h"

namespace {

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr)) std::abort();
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir();
    return 0;
}

// Input: one byte choosing how many of the next bytes are the descriptor (the server's
// descriptor is bounded at 4 KiB by its download), then the descriptor, then the launcher.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    size_t descriptorLength = input.ConsumeIntegralInRange<size_t>(0, 200);
    std::string descriptor = input.ConsumeBytesAsString(descriptorLength);
    std::string launcher = input.ConsumeRemainingBytesAsString();
    fuzz::WriteFileBytes("QMSteamLauncher.exe.MD5", descriptor);
    fuzz::WriteFileBytes("QMSteamLauncher.new", launcher);

    static CSelfUpdateWorker worker;
    worker.m_strLocalLauncherPath = L"./QMSteamLauncher.new";
    worker.m_strLocalDigestPath = L"./QMSteamLauncher.exe.MD5";
    bool verified = worker.VerifyDownloadedLauncher();

    std::string text = descriptor.substr(0, 100);
    text.resize(strnlen(text.c_str(), text.size()));
    FUZZ_CHECK(verified == (text == Md5Hex(launcher)));
    FUZZ_CHECK(!fuzz::MemoryFiles().Exists("QMSteamLauncher.exe.MD5"));  // the descriptor is gone
    return 0;
}
