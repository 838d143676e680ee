// The decode path of a smaller update form: hostile frames fed to LauncherDecoder as the download
// hands them over, against a base of the target's own (a patch on its base, on another base, or
// a compressed file with none). Whatever the frame, the output never passes the stated size, the
// decoder asks for no window past its bound (libFuzzer's memory limit would catch one), and a
// decode it accepts is exactly what libzstd's own one-shot decode of that frame gives.
#include <fuzzer/FuzzedDataProvider.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "update/CompressedLauncher.h"

namespace {

// A release's executable as the target's patches are made against (make-seeds.py makes the
// same bytes: each byte is its index times 7, modulo 251).
const std::string& Base() {
    static const std::string base = [] {
        std::string bytes(20000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) % 251);
        return bytes;
    }();
    return base;
}

const std::string& OtherBase() {
    static const std::string other = [] {
        std::string bytes = Base();
        bytes[bytes.size() / 2] ^= 0x55;
        return bytes;
    }();
    return other;
}

}  // namespace

// Input: from the end, which base (0: none, 1: the base, 2: another base), the stated output size
// (1 to 64 KiB) and the size of the pieces the download hands over; the rest is the frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int which = input.ConsumeIntegralInRange<int>(0, 2);
    const std::uint64_t stated = input.ConsumeIntegralInRange<std::uint32_t>(1, 65536);
    const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 40000);
    const std::string frame = input.ConsumeRemainingBytesAsString();
    const std::string& base = which == 1 ? Base() : which == 2 ? OtherBase() : std::string();

    std::string output;
    LauncherDecoder decoder(stated, base, [&](const unsigned char* bytes, std::size_t n) {
        output.append(reinterpret_cast<const char*>(bytes), n);
        FUZZ_CHECK(output.size() <= stated);
        return true;
    });
    bool fed = true;
    for (std::size_t at = 0; fed && at < frame.size(); at += piece)
        fed = decoder.Feed(reinterpret_cast<const unsigned char*>(frame.data()) + at,
                           std::min(piece, frame.size() - at));
    const bool ok = fed && decoder.Finish();
    FUZZ_CHECK(ok == decoder.Why().empty());
    FUZZ_CHECK(decoder.Produced() == output.size());
    if (!ok) return 0;

    FUZZ_CHECK(output.size() == stated);
    // The same frame through the library's one-shot path, on the same base, gives the same bytes.
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    FUZZ_CHECK(dctx != nullptr);
    if (!base.empty()) ZSTD_DCtx_refPrefix(dctx, base.data(), base.size());
    std::string again(stated, '\0');
    std::size_t got =
        ZSTD_decompressDCtx(dctx, again.data(), again.size(), frame.data(), frame.size());
    ZSTD_freeDCtx(dctx);
    FUZZ_CHECK(!ZSTD_isError(got) && got == stated && again == output);
    return 0;
}
