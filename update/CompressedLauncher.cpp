/*
 * Fetches an update in a form smaller than the full executable, a zstd patch against the running
 * image or a zstd-compressed file, and decodes it into the target as it downloads.
 * FetchSmallerForm tries the forms in the order ChooseLauncherForms gives them, and TryForm passes
 * each downloaded block through a LauncherDecoder to the file, the output hash and the observer.
 * Both the downloaded bytes and the decoded executable must match the signed statement. A failed
 * form leads to the next one, and the full file is left to the caller.
 */
#include "update/CompressedLauncher.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, ZSTD_frameHeader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/text/Ansi.h"
#include "update/LauncherSwap.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

// What the progress bar counts beside a form: the MD5 descriptor.
constexpr ULONGLONG kDigestDescriptorBytes = 33;

std::string Bytes(std::uint64_t n) {
    return std::to_string(n) + " bytes";
}

// The running image whole, and its SHA-256; nullopt when it cannot be read or is larger than any
// launcher may be. It is the base of a patch, so it is read once and kept while one is tried.
struct OwnImage {
    std::string bytes;
    std::string sha256;
};

// An empty or oversized file makes the lambda return with bytes still empty, which the test after
// it turns into nullopt, the same as a read error.
std::optional<OwnImage> ReadOwnImage() {
    CString path;
    GetModulePath(path);
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return std::nullopt;
    OwnImage image;
    bool read = !CatchFileException([&] {
        ULONGLONG length = file.GetLength();
        if (length == 0 || length > kMaxLauncherBytes) return;
        image.bytes.resize(length);
        std::size_t at = 0;
        while (at < image.bytes.size()) {
            UINT got = file.Read(image.bytes.data() + at, static_cast<UINT>(std::min<std::size_t>(
                                                              image.bytes.size() - at, 1u << 20)));
            if (got == 0) break;
            at += got;
        }
        // If the file ended before its stated length, the unread tail is cut off, so the hash
        // covers only bytes that were read.
        image.bytes.resize(at);
    });
    file.Abort();
    if (!read || image.bytes.empty()) return std::nullopt;
    std::optional<sha256::Digest> digest = sha256::Of(image.bytes.data(), image.bytes.size());
    if (!digest) return std::nullopt;
    image.sha256 = sha256::ToHex(*digest);
    return image;
}

// The expected count is clamped because the shared counter is a signed 32-bit number. A form of
// 1,000,000 bytes sets it to 1,000,033.
void CountFormInProgress(ULONGLONG formBytes) {
    g_downloadProgress.nBytesReceived.store(0, std::memory_order_relaxed);
    ULONGLONG total = formBytes + kDigestDescriptorBytes;
    g_downloadProgress.nExpectedBytes.store(
        static_cast<std::int32_t>(std::min<ULONGLONG>(total, 0x7fffffff)),
        std::memory_order_relaxed);
}

struct Attempt {
    bool stopped = false;
    std::string why;  // empty: taken
};

// Decoded bytes reach the target before either hash is complete, so what the target holds counts
// only when the returned Attempt is neither stopped nor carries a reason. The base must outlive
// the decoder, which refers to it.
Attempt TryForm(CFile& target, const CString& baseUrl, const LauncherFormFile& form,
                const UpdateStatement& statement, std::string_view base,
                const DownloadBlockObserver& observer) {
    sha256::Hasher formHash, outputHash;
    std::uint64_t formBytes = 0;
    std::string writeFault;
    LauncherDecoder decoder(statement.size, base, [&](const unsigned char* data, std::size_t size) {
        if (auto failure =
                CatchFileException([&] { target.Write(data, static_cast<UINT>(size)); })) {
            writeFault = "the side file could not be written (cause " +
                         std::to_string(failure->m_cause) + ")";
            return false;
        }
        outputHash.Add(data, size);
        if (observer) observer(data, static_cast<DWORD>(size));
        return true;
    });
    DownloadResult r = DownloadUrlToSink(
        baseUrl + FromUtf8(form.name).c_str(), form.size,
        [&](const BYTE* data, DWORD size) {
            formHash.Add(data, size);
            formBytes += size;
            return decoder.Feed(data, size);
        },
        PacedDownloadDeadlineMs(form.size));
    if (r == DL_STOPPED) return {true, {}};
    // The order of these tests picks the most exact reason. A failed write also makes the decoder
    // say its output was refused, and a refusal by the decoder also ends the download, so the
    // cause nearest the start is asked for first.
    if (!writeFault.empty()) return {false, writeFault};
    if (!decoder.Why().empty()) return {false, decoder.Why()};
    if (r == DL_TOO_LARGE) return {false, "it is larger than its stated " + Bytes(form.size)};
    if (r != DL_OK) return {false, "it did not download (" + std::to_string(r) + ")"};
    if (formBytes != form.size)
        return {false, "it is " + Bytes(formBytes) + ", not its stated " + Bytes(form.size)};
    std::optional<sha256::Digest> formDigest = formHash.Finish();
    if (!formDigest || sha256::ToHex(*formDigest) != form.sha256)
        return {false, "its SHA-256 is not the signed statement's"};
    if (!decoder.Finish()) return {false, decoder.Why()};
    std::optional<sha256::Digest> outputDigest = outputHash.Finish();
    if (!outputDigest || sha256::ToHex(*outputDigest) != statement.sha256)
        return {false, "it decodes to another executable than the signed statement names"};
    return {};
}

}  // namespace

// The order is the order of trying: a patch whose base is exactly the running image, then the
// compressed file, then the full file. Without ownSha256 no patch is offered. The full file is the
// last entry in every case and has no file description; FetchSmallerForm relies on both.
std::vector<LauncherForm> ChooseLauncherForms(const UpdateStatement& statement,
                                              const std::optional<std::string>& ownSha256) {
    std::vector<LauncherForm> forms;
    if (ownSha256)
        for (const LauncherFormFile& patch : statement.patches)
            if (patch.baseSha256 == *ownSha256) {
                forms.push_back({LauncherFormKind::kPatch, patch});
                break;
            }
    if (statement.compressed)
        forms.push_back({LauncherFormKind::kCompressed, statement.compressed});
    forms.push_back({LauncherFormKind::kFull, std::nullopt});
    return forms;
}

CString LauncherFormLabel(const LauncherForm& form) {
    switch (form.kind) {
        case LauncherFormKind::kPatch:
            return CString(L"the patch from this release (") + FromUtf8(form.file->name) + L")";
        case LauncherFormKind::kCompressed:
            return CString(L"the compressed file (") + FromUtf8(form.file->name) + L")";
        case LauncherFormKind::kFull:
            break;
    }
    return CString(L"the full file");
}

// Finds the smallest power of two that holds the larger of output and base, then allows one step
// more. For an output of 5,000,000 bytes and no base, 2^23 is the first to hold it, so the result
// is 24, a window of 16,777,216 bytes. The base counts because a patch refers back into it. The
// bound of 62 keeps the shift within 64 bits.
unsigned MaxWindowLog(std::uint64_t outputSize, std::uint64_t baseSize) {
    std::uint64_t larger = std::max(outputSize, baseSize);
    unsigned log = ZSTD_WINDOWLOG_MIN;
    while (log < 62 && (std::uint64_t{1} << log) < larger) ++log;
    return std::min<unsigned>(log + 1, ZSTD_WINDOWLOG_MAX);
}

struct LauncherDecoder::Context {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    // One block of output at a time, made once for the whole frame.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(ZSTD_DStreamOutSize());
    ~Context() { ZSTD_freeDCtx(dctx); }
};

// A failure here is only noted in m_why, and the first Feed or Finish then returns false. The base
// is referenced by zstd and not copied, so its bytes must stay in place until decoding ends.
LauncherDecoder::LauncherDecoder(std::uint64_t outputSize, std::string_view base, Sink sink)
    : m_context(std::make_unique<Context>()),
      m_outputSize(outputSize),
      m_baseSize(base.size()),
      m_sink(std::move(sink)) {
    ZSTD_DCtx* d = m_context->dctx;
    if (d == nullptr ||
        ZSTD_isError(ZSTD_DCtx_setParameter(
            d, ZSTD_d_windowLogMax, static_cast<int>(MaxWindowLog(outputSize, m_baseSize)))) ||
        (!base.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(d, base.data(), base.size()))))
        m_why = "no decoder could be made";
}

LauncherDecoder::~LauncherDecoder() = default;

// Keeps the first reason, since later failures may only follow from it. It returns false so that
// callers can fail and return in one statement.
bool LauncherDecoder::Fail(std::string why) {
    if (m_why.empty()) m_why = std::move(why);
    return false;
}

// The header says what the frame will ask for before any of it is decoded: its size, its window.
bool LauncherDecoder::CheckHeader(const unsigned char* data, std::size_t size) {
    // A download block may end inside the header, so its first bytes are gathered across calls, up
    // to the longest header zstd knows. They are only copied here; Feed still hands the same block
    // to the decoder.
    std::size_t take = std::min<std::size_t>(size, ZSTD_FRAMEHEADERSIZE_MAX - m_header.size());
    m_header.append(reinterpret_cast<const char*>(data), take);
    ZSTD_frameHeader header{};
    std::size_t need = ZSTD_getFrameHeader(&header, m_header.data(), m_header.size());
    if (ZSTD_isError(need)) return Fail("it is not a zstd frame");
    if (need > 0) return true;  // more bytes are needed to read it
    m_headerRead = true;
    if (header.frameType != ZSTD_frame) return Fail("it is not a zstd frame");
    // The same limit the constructor gave to zstd, tested here so that the reason can name both
    // sizes.
    const std::uint64_t allowed = std::uint64_t{1} << MaxWindowLog(m_outputSize, m_baseSize);
    if (header.windowSize > allowed)
        return Fail("its window of " + Bytes(header.windowSize) + " is larger than the " +
                    Bytes(allowed) + " allowed");
    if (header.frameContentSize != m_outputSize)
        return Fail(header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN
                        ? "its frame does not state the executable's size"
                        : "its frame states " + Bytes(header.frameContentSize) +
                              ", not the executable's " + Bytes(m_outputSize));
    return true;
}

// Takes the frame in blocks of any size. After a failure each further call returns false, and
// after the frame's end an empty block is still accepted.
bool LauncherDecoder::Feed(const unsigned char* data, std::size_t size) {
    if (!m_why.empty()) return false;
    if (size == 0) return true;
    if (m_ended) return Fail("bytes follow its frame");
    if (!m_headerRead && !CheckHeader(data, size)) return false;
    ZSTD_inBuffer in{data, size, 0};
    std::vector<unsigned char>& buffer = m_context->buffer;
    bool full = false;
    // A filled output buffer can mean that zstd holds more output although the input is used up,
    // so the loop goes on until a call leaves room in the buffer.
    while (in.pos < in.size || full) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        std::size_t ret = ZSTD_decompressStream(m_context->dctx, &out, &in);
        if (ZSTD_isError(ret)) {
            if (ZSTD_getErrorCode(ret) == ZSTD_error_frameParameter_windowTooLarge)
                return Fail("its window is larger than allowed");
            return Fail(std::string("its frame does not decode (") + ZSTD_getErrorName(ret) + ")");
        }
        // Tested before the sink is called, so no byte past the stated size is written. It also
        // keeps m_produced from exceeding m_outputSize, so the subtraction cannot wrap: with 90 of
        // 100 bytes produced, a block of 11 is more than the 10 left and fails.
        if (out.pos > m_outputSize - m_produced)
            return Fail("it decodes past the executable's " + Bytes(m_outputSize));
        if (out.pos > 0 && !m_sink(buffer.data(), out.pos)) return Fail("its output was refused");
        m_produced += out.pos;
        full = out.pos == out.size;
        if (ret == 0) {  // the frame is decoded and every byte of it given out
            m_ended = true;
            if (in.pos < in.size) return Fail("bytes follow its frame");
            break;
        }
    }
    return true;
}

// To be called after the last block: Feed cannot tell a frame that was cut short from one whose
// next block is still to come.
bool LauncherDecoder::Finish() {
    if (!m_why.empty()) return false;
    if (!m_ended) return Fail("it ends within its frame");
    if (m_produced != m_outputSize)
        return Fail("it decodes to " + Bytes(m_produced) + ", not the executable's " +
                    Bytes(m_outputSize));
    return true;
}

SmallerFormOutcome FetchSmallerForm(CFile& target, const CString& baseUrl,
                                    const UpdateStatement& statement,
                                    const std::function<DownloadBlockObserver()>& restart) {
    if (!statement.compressed && statement.patches.empty()) return SmallerFormOutcome::kNotTaken;
    // Only a patch needs the running image; it is read only when one is offered.
    std::optional<OwnImage> own = statement.patches.empty() ? std::nullopt : ReadOwnImage();
    std::vector<LauncherForm> forms =
        ChooseLauncherForms(statement, own ? std::optional(own->sha256) : std::nullopt);
    // Stops before the last entry, the full file, which is not fetched here. That also makes
    // form.file present in the loop and forms[i + 1] valid in the log line.
    for (std::size_t i = 0; i + 1 < forms.size(); ++i) {
        const LauncherForm& form = forms[i];
        CountFormInProgress(form.file->size);
        // Each attempt gets its own observer, because a failed one may already have seen part of
        // its output.
        DownloadBlockObserver observer = restart();
        std::string_view base = form.kind == LauncherFormKind::kPatch && own
                                    ? std::string_view(own->bytes)
                                    : std::string_view();
        Attempt attempt = TryForm(target, baseUrl, *form.file, statement, base, observer);
        if (attempt.stopped) return SmallerFormOutcome::kStopped;
        if (attempt.why.empty()) {
            WriteLog(CString(L"Update taken through ") + LauncherFormLabel(form));
            return SmallerFormOutcome::kTaken;
        }
        // Text of our own around sizes and a library's error name: nothing from the server.
        WriteLog(CString(L"Update: ") + LauncherFormLabel(form) + L" failed: " +
                 FromUtf8(attempt.why) + L"; taking " + LauncherFormLabel(forms[i + 1]));
    }
    // The caller goes on with the full file, so the progress starts again from zero with that
    // file's size.
    CountFormInProgress(statement.size);
    return SmallerFormOutcome::kNotTaken;
}
