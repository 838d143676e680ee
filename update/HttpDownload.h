// Downloads of single files from the patch server into local files.
//
// Calling order in every caller: OpenDownloadTarget, then DownloadUrlToFile on the same file
// object, then CFile::Abort whatever the result (a close that fails has nothing to add to the
// result code, and Abort never throws), then act on the result code. Each operation
// blocks its caller, reports through its result and the launcher log only, and throws nothing.
//
// DownloadUrlToFile always reaches the server (no cache), waits at most ten seconds for any
// connection or byte, and streams the body to the file in blocks of at most 32,768 bytes; the
// partly written file is left for the caller to deal with. Besides that stall time-out, the
// whole transfer has a deadline (DownloadDeadlineMs below): a server that sends a byte now and then
// cannot hold its caller for long. Past the deadline the download ends as a stalled one does, with
// the code of the call that was waiting (DL_URL_OPEN_FAILED before the reply's head is in,
// DL_DATA_AVAILABLE_FAILED or DL_READ_FAILED in the body) and its log line.
//
// Result codes and their log lines:
//   0 DL_OK                    "Download file success!"
//   2 DL_INTERNET_OPEN_FAILED  "Internet session open failed!"
//   3 DL_URL_OPEN_FAILED       "Internet http open failed!"        (name, connection, time-out)
//   4 DL_QUERY_INFO_FAILED     "Internet http query info failed!"  (no readable Content-Length,
//                                                                   e.g. a chunked reply)
//   5 DL_DATA_AVAILABLE_FAILED "Internet query data available failed!"
//   6 DL_READ_FAILED           "Internet read file failed!"
//   7 DL_STOPPED               (none: the caller logs its own line)
//   8 DL_BAD_SIZE              "The size of downloading file is not correct!"
//                              (Content-Length reads as 0, text included)
//   9 DL_HTTP_STATUS_FAILED    "Internet http status failed! (<status>)"
//                              A reply outside 2xx: an error page is never stored as the file.
//  10 DL_INCOMPLETE            "Download file incomplete! (<received> of <Content-Length>)"
//                              The body ended before its Content-Length. A longer body is kept
//                              whole and is a success.
//  11 DL_WRITE_FAILED          "Download file write failed! : <cause> - <cause text>"
//                              A block could not be written to the target (disk full, target
//                              not open).
//  12 DL_TOO_LARGE             "Download file too large! (more than <limit> bytes)"
//                              The reply is longer than the caller's limit (by its
//                              Content-Length, or by what arrives): a hostile server cannot fill
//                              the disk with what should be a small file.
// Code 1 is never produced. OpenDownloadTarget answers with the two codes of its own, 19 and 20
// (TARGET_OPEN_FAILED, TARGET_OPENED); the launcher also reports an update descriptor it cannot
// read as 19. The numbers are what the person sees in "... - (<code>)" boxes and the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/file/File.h"
#include "platform/text/CString.h"

// Shared between the downloading thread and the self-update window's thread without a lock:
// every field is a single word read and written whole, with relaxed ordering.
struct DownloadProgress {
    // Bytes received by every download made while counting; set back to 0 only by a
    // self-update that tries a smaller form of the executable first, at the start of each form.
    std::atomic<std::uint32_t> nBytesReceived{0};
    // The total the bar counts against while a form is fetched (its stated size and the MD5
    // descriptor's); 0: the total the start-up's check gave.
    std::atomic<std::int32_t> nExpectedBytes{0};
    // While false, downloads neither count nor honour a stop request.
    std::atomic<bool> bCounting{false};
    std::atomic<bool> bStopRequested{false};
};

extern DownloadProgress g_downloadProgress;

enum DownloadResult : int {
    DL_OK = 0,
    DL_INTERNET_OPEN_FAILED = 2,
    DL_URL_OPEN_FAILED = 3,
    DL_QUERY_INFO_FAILED = 4,
    DL_DATA_AVAILABLE_FAILED = 5,
    DL_READ_FAILED = 6,
    DL_STOPPED = 7,
    DL_BAD_SIZE = 8,
    DL_HTTP_STATUS_FAILED = 9,
    DL_INCOMPLETE = 10,
    DL_WRITE_FAILED = 11,
    DL_TOO_LARGE = 12,
    TARGET_OPEN_FAILED = 19,
    TARGET_OPENED = 20,
};

constexpr ULONGLONG kNoDownloadLimit = ~0ull;

// Creates `path` afresh for writing into `file` (closing what `file` held before): a name already
// there goes first (DeleteFileWithRetry, which removes a link or a second name without touching
// what it leads to), then a new file is made (CFile::modeCreateNew), so the body lands in that
// file and nowhere a planted name leads to. Returns TARGET_OPENED, or TARGET_OPEN_FAILED after
// "Error: Download File Open Failed!" and, unless the cause is "file not found", the cause's line
// (LogFileOpenException). `share` is the open's share mode: the new executable shuts other
// writers out (CFile::shareDenyWrite) for as long as its download is held.
DownloadResult OpenDownloadTarget(CFile& file, CString path, UINT share = CFile::shareDenyNone);

// Sees every block of a download once it has been written to the target, in order: the digests
// of an update are taken from the bytes as they arrive, so nothing is read back afterwards.
using DownloadBlockObserver = std::function<void(const BYTE* data, DWORD size)>;

// Deadlines. The variable QM_DOWNLOAD_DEADLINE_MS (milliseconds, read once) shortens each of them
// to at most its value, so that tests need not wait.
// A large file's: the time `expectedBytes` take at 16 KiB/s, never less than two minutes.
DWORD PacedDownloadDeadlineMs(ULONGLONG expectedBytes);
// A download limited to `maxBytes`: 30 s for a small file (up to kSmallDownloadBytes), else
// the large file's deadline for `maxBytes`.
constexpr ULONGLONG kSmallDownloadBytes = 64 * 1024;
DWORD DownloadDeadlineMs(ULONGLONG maxBytes);

// Fetches `url` into `file`, which OpenDownloadTarget opened; the file is left open. At most
// `maxBytes` are written (DL_TOO_LARGE past them). The whole transfer ends after `deadlineMs`.
DownloadResult DownloadUrlToFile(CFile& file, LPCWSTR url, ULONGLONG maxBytes,
                                 const DownloadBlockObserver& observer, DWORD deadlineMs);
// As above, with the deadline of a file of `maxBytes`.
DownloadResult DownloadUrlToFile(CFile& file, LPCWSTR url, ULONGLONG maxBytes = kNoDownloadLimit,
                                 const DownloadBlockObserver& observer = {});

// Takes each block of a download in order; false ends the download with DL_WRITE_FAILED, the
// sink having logged or kept its own reason.
using DownloadSink = std::function<bool(const BYTE* data, DWORD size)>;
// As DownloadUrlToFile, the blocks handed to `sink` instead of written to a file: a compressed
// executable is decoded as it arrives, and only what it decodes to is written.
DownloadResult DownloadUrlToSink(LPCWSTR url, ULONGLONG maxBytes, const DownloadSink& sink,
                                 DWORD deadlineMs);

// Logs "File Open Exception : <cause> - <text>".
void LogFileOpenException(CFileException& e);
