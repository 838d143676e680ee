// The smaller forms of a new executable: the patch from the running release and the compressed
// file the signed statement offers (update/UpdateStatement.h), which the self-update takes
// before the full file. Each form is checked as it arrives (its own size and SHA-256 against the
// statement), decoded by libzstd under bounds (one frame; a window no larger than the executable
// and its base need; never more output than the statement's executable size) into the side file,
// and the output must be the statement's executable (size and SHA-256) before the form counts as
// taken. Any failure is one log line naming the form and why; the caller then takes the next
// form, the full executable last, which is checked as before.
//
// Contract: nothing throws; no box is shown. ChooseLauncherForms and LauncherDecoder are pure
// and run on any thread; FetchSmallerForm blocks its caller (the self-update's worker) for the
// downloads and logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/File.h"
#include "platform/text/CString.h"
#include "update/HttpDownload.h"
#include "update/UpdateStatement.h"

enum class LauncherFormKind { kPatch, kCompressed, kFull };

struct LauncherForm {
    LauncherFormKind kind = LauncherFormKind::kFull;
    // The statement's file for a patch or the compressed file; unset for the full executable.
    std::optional<LauncherFormFile> file;
};

// The forms to try, in order: the patch whose base is the running image (`ownSha256`, 64
// lowercase hex digits; nullopt when the image could not be read), then the compressed file,
// then the full executable, each only where the statement offers it (the full one always).
std::vector<LauncherForm> ChooseLauncherForms(const UpdateStatement& statement,
                                              const std::optional<std::string>& ownSha256);

// The form's name as the log says it: "the patch from this release (QMSteamLauncher.exe.from-
// ....zst)", "the compressed file (QMSteamLauncher.exe.zst)", "the full file".
CString LauncherFormLabel(const LauncherForm& form);

// The largest window, as a power of two, that a frame decoding to `outputSize` bytes against a
// base of `baseSize` bytes (0: none) may ask for: the next power of two at or above the larger of
// the two, and one more doubling, as the publisher's tool writes them.
unsigned MaxWindowLog(std::uint64_t outputSize, std::uint64_t baseSize);

// Decodes one zstd frame fed in pieces, writing its output to `sink`, which answers false when it
// could not take it. The frame must decode to exactly `outputSize` bytes (a header that names
// another size is refused before any output), its window within MaxWindowLog, nothing after it;
// `base` (empty: none) is the reference a patch was made against and must outlive the decoder.
class LauncherDecoder {
  public:
    using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;
    LauncherDecoder(std::uint64_t outputSize, std::string_view base, Sink sink);
    ~LauncherDecoder();
    LauncherDecoder(const LauncherDecoder&) = delete;
    LauncherDecoder& operator=(const LauncherDecoder&) = delete;

    // False once the bytes cannot be what is asked for (Why says why); every later call is false.
    bool Feed(const unsigned char* data, std::size_t size);
    // The end of the input: false unless the frame ended and gave exactly the output size.
    bool Finish();
    // Why the decode failed, a short clause for the log line; empty while it holds.
    const std::string& Why() const { return m_why; }
    std::uint64_t Produced() const { return m_produced; }

  private:
    bool Fail(std::string why);
    bool CheckHeader(const unsigned char* data, std::size_t size);

    struct Context;
    std::unique_ptr<Context> m_context;
    std::uint64_t m_outputSize;
    std::uint64_t m_baseSize;
    Sink m_sink;
    std::string m_header;  // the first bytes, until the frame's header reads whole
    bool m_headerRead = false;
    bool m_ended = false;
    std::uint64_t m_produced = 0;
    std::string m_why;
};

enum class SmallerFormOutcome {
    kTaken,     // the side file holds the statement's executable, seen whole by the observer
    kNotTaken,  // none offered, or each failed (one log line each): take the full file
    kStopped,   // the update's stop was asked for during a download
};

// Tries each smaller form ChooseLauncherForms gives for the running image, in order. Before each
// attempt `restart` makes the side file afresh (into `target`) and gives the observer of the
// bytes written to it. The progress record counts each form from zero against its stated size
// and the MD5 descriptor's 33 bytes (DownloadProgress::nExpectedBytes); after a failure it is
// left at that of the full file.
SmallerFormOutcome FetchSmallerForm(CFile& target, const CString& baseUrl,
                                    const UpdateStatement& statement,
                                    const std::function<DownloadBlockObserver()>& restart);
