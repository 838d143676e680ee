// The smaller forms of an update as the launcher meets them: which form it tries for its own
// image, and the decoder's bounds against frames made by libzstd itself, good and hostile.
#include <gtest/gtest.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_WINDOWLOG_MAX
#include <zstd.h>

#include <optional>
#include <string>
#include <vector>

#include "update/CompressedLauncher.h"
#include "update/UpdateStatement.h"

namespace {

// Bytes that compress somewhat and differ from run to run in no way.
std::string Executable(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((i % 64 < 40) ? 'A' + (i / 64) % 7 : (state >> 16) & 0xff);
    }
    return bytes;
}

struct FrameOptions {
    std::string base;
    int windowLog = 0;  // 0: the library's choice
    bool statesSize = true;
};

std::string Frame(const std::string& bytes, const FrameOptions& o = {}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    if (o.windowLog) ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, o.windowLog);
    if (!o.base.empty()) ZSTD_CCtx_refPrefix(cctx, o.base.data(), o.base.size());
    std::string out(ZSTD_compressBound(bytes.size()) + 64, '\0');
    std::size_t size = 0;
    if (o.statesSize) {
        size = ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size());
    } else {
        // A stream whose length the encoder is not told: the header states no size and keeps
        // the window given.
        ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
        ZSTD_outBuffer buffer{out.data(), out.size(), 0};
        size = ZSTD_compressStream2(cctx, &buffer, &in, ZSTD_e_continue);
        while (!ZSTD_isError(size) &&
               (size = ZSTD_compressStream2(cctx, &buffer, &in, ZSTD_e_end)) > 0) {
        }
        if (!ZSTD_isError(size)) size = buffer.pos;
    }
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

struct Decoded {
    bool ok = false;
    std::string why;
    std::string output;
};

Decoded Decode(const std::string& frame, std::uint64_t size, const std::string& base = {},
               std::size_t piece = 32768, bool refuse = false) {
    Decoded d;
    LauncherDecoder decoder(size, base, [&](const unsigned char* data, std::size_t n) {
        d.output.append(reinterpret_cast<const char*>(data), n);
        return !refuse;
    });
    bool fed = true;
    for (std::size_t at = 0; fed && at < frame.size(); at += piece)
        fed = decoder.Feed(reinterpret_cast<const unsigned char*>(frame.data()) + at,
                           std::min(piece, frame.size() - at));
    d.ok = fed && decoder.Finish();
    d.why = decoder.Why();
    EXPECT_LE(d.output.size(), size) << "output past the stated size reached the sink";
    return d;
}

TEST(CompressedLauncher, DecodesOnlyTheStatedExecutableWithinItsBounds) {
    const std::string release = Executable(300000, 1);
    // The next release: most of it the same, a few stretches changed.
    std::string next = release;
    for (std::size_t at : {1000u, 150000u, 299000u}) next.replace(at, 500, Executable(500, at));
    const std::string other = Executable(300000, 9);
    const std::string zst = Frame(next);
    const std::string patch = Frame(next, {release});
    ASSERT_LT(patch.size(), zst.size() / 10) << "the patch should be a fraction of the file";
    const std::string small = Frame(next.substr(0, 1000));

    struct Case {
        const char* name;
        std::string frame;
        std::uint64_t size;
        std::string base;
        const char* why;  // empty: decodes to `next`
        std::size_t piece = 32768;
    };
    const Case cases[] = {
        {"the compressed file", zst, next.size(), {}, ""},
        {"the compressed file, a byte at a time", zst, next.size(), {}, "", 1},
        {"the patch on its base", patch, next.size(), release, ""},
        {"the patch on its base, in odd pieces", patch, next.size(), release, "", 7},
        {"the patch on another base", patch, next.size(), other, "does not decode"},
        {"the patch without its base", patch, next.size(), {}, "does not decode"},
        {"no frame at all", Executable(5000, 3), next.size(), {}, "not a zstd frame"},
        {"an empty frame header", std::string(4, '\0'), next.size(), {}, "not a zstd frame"},
        {"a frame cut short",
         zst.substr(0, zst.size() - 10),
         next.size(),
         {},
         "ends within its frame"},
        {"only the header", zst.substr(0, 20), next.size(), {}, "ends within its frame"},
        {"a frame of more than the executable", zst, next.size() - 1, {}, "states 300000 bytes"},
        {"a frame of less than the executable", small, next.size(), {}, "states 1000 bytes"},
        {"a frame stating no size",
         Frame(next, {{}, 20, false}),
         next.size(),
         {},
         "does not state the executable's size"},
        {"a window past the bound",
         Frame(next.substr(0, 1000), {{}, 27, false}),
         next.size(),
         {},
         "window of 134217728 bytes is larger than the 1048576 bytes allowed"},
        {"a second frame after the first", zst + small, next.size(), {}, "bytes follow its frame"},
        {"a broken checksum",
         zst.substr(0, zst.size() - 1) + char(zst.back() ^ 1),
         next.size(),
         {},
         "does not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = Decode(c.frame, c.size, c.base, c.piece);
        if (*c.why == '\0') {
            EXPECT_TRUE(d.ok) << d.why;
            EXPECT_EQ(d.output, next);
        } else {
            EXPECT_FALSE(d.ok);
            EXPECT_NE(d.why.find(c.why), std::string::npos) << d.why;
        }
    }
    // The side file that cannot take the output ends the decode at once.
    Decoded refused = Decode(zst, next.size(), {}, 32768, true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.why, "its output was refused");
}

TEST(CompressedLauncher, TheWindowBoundCoversTheLargerFileAndNoMore) {
    struct Case {
        std::uint64_t output, base;
        unsigned log;
    } cases[] = {
        {1, 0, 11},  // the library's smallest window, one doubling
        {(1u << 21) + 1, 0, 23},
        {1u << 21, 0, 22},
        {1000, 1u << 24, 25},  // a patch: its base decides
        {3u << 20, 2u << 20, 23},
        {1ull << 40, 0, ZSTD_WINDOWLOG_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaxWindowLog(c.output, c.base), c.log) << c.output << " " << c.base;
}

LauncherFormFile Patch(char base) {
    const std::string sha(64, base);
    return {PatchLauncherName(sha), 100, std::string(64, '1'), sha};
}

TEST(CompressedLauncher, TriesThePatchFromItsOwnImageThenTheCompressedFileThenTheFullOne) {
    const LauncherFormFile zst{kCompressedLauncherName, 1000, std::string(64, '2'), ""};
    using K = LauncherFormKind;
    struct Case {
        const char* name;
        std::optional<LauncherFormFile> compressed;
        std::vector<LauncherFormFile> patches;
        std::optional<std::string> own;
        std::vector<K> kinds;
        std::string patchBase = {};
    };
    const Case cases[] = {
        {"its patch among others",
         zst,
         {Patch('a'), Patch('b')},
         std::string(64, 'b'),
         {K::kPatch, K::kCompressed, K::kFull},
         std::string(64, 'b')},
        {"no patch from its release",
         zst,
         {Patch('a')},
         std::string(64, 'c'),
         {K::kCompressed, K::kFull}},
        {"its own image unreadable", zst, {Patch('a')}, std::nullopt, {K::kCompressed, K::kFull}},
        {"a patch but no compressed file",
         std::nullopt,
         {Patch('a')},
         std::string(64, 'a'),
         {K::kPatch, K::kFull},
         std::string(64, 'a')},
        {"nothing smaller offered", std::nullopt, {}, std::string(64, 'a'), {K::kFull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateStatement s;
        s.compressed = c.compressed;
        s.patches = c.patches;
        std::vector<LauncherForm> forms = ChooseLauncherForms(s, c.own);
        std::vector<K> kinds;
        for (const LauncherForm& f : forms) kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.kinds);
        if (!c.patchBase.empty()) {
            EXPECT_EQ(forms[0].file->baseSha256, c.patchBase);
        }
        EXPECT_FALSE(forms.back().file.has_value());
    }
}

}  // namespace
