/*
 * Fetches one URL over WinINet-style calls and passes the body on block by block, with a limit on
 * both its size and its duration. The file variant is a thin layer: it wraps the target in a sink
 * that writes and then informs the observer, and the sink variant runs the whole exchange. There
 * the order is session, time-outs, request, status, stated length, then a read loop ended by the
 * body's end, a failure, a refused block or a stop request. The loop shares only the global
 * progress record with other threads; while counting is on, it adds to the byte count and obeys
 * the stop flag.
 */
#include "update/HttpDownload.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <optional>

#include "platform/http/InternetApi.h"
#include "platform/http/InternetHandle.h"
#include "util/FileUtil.h"
#include "util/Log.h"

DownloadProgress g_downloadProgress;

namespace {

constexpr DWORD kReadBufferBytes = 32768;
constexpr DWORD kTimeoutMs = 10000;
// Ceiling for deadlines worked out in 64 bits, so that narrowing them to a DWORD cannot wrap round
// to a short one.
constexpr DWORD kMaxDword = std::numeric_limits<DWORD>::max();
constexpr DWORD kSmallDownloadDeadlineMs = 30 * 1000;
// At 16 KiB/s two minutes cover 1,966,080 bytes, so the pace only lengthens the deadline of files
// larger than that.
constexpr DWORD kLargeDownloadFloorMs = 2 * 60 * 1000;
// What the slowest line a player may still be on gets through.
constexpr ULONGLONG kFloorBytesPerSecond = 16 * 1024;
// Every download goes past any cache on the way, proxies included.
constexpr wchar_t kNoCacheHeaders[] = L"Cache-Control:no-cache\nPragma:no-cache";

LPCWSTR CauseText(int cause) {
    // Indexed by cause minus one, so the order must follow the numbering of the CFileException
    // causes: 13 picks the thirteenth text, the full disk. Causes outside 1 to 14, `none`
    // included, get the fallback text.
    static const LPCWSTR kTexts[] = {
        L"An unspecified error occurred.",
        L"The file could not be located.",
        L"All or part of the path is invalid.",
        L"The permitted number of open files was exceeded.",
        L"The file could not be accessed.",
        L"There was an attempt to use an invalid file handle.",
        L"The current working directory cannot be removed.",
        L"There are no more directory entries.",
        L"There was an error trying to set the file pointer.",
        L"There was a hardware error.",
        L"SHARE.EXE was not loaded, or a shared region was locked.",
        L"There was an attempt to lock a region that was already locked.",
        L"The disk is full.",
        L"The end of file was reached.",
    };
    if (cause < 1 || cause > 14) return L"EOCS - Can't Find Error Description.";
    return kTexts[cause - 1];
}

// Leading blanks and a sign, then decimal digits up to the first other character; 0 if none.
int TextToInt(const wchar_t* text) {
    // wcstol already saturates at the limits of long; the two clamps matter where long is wider
    // than int.
    long value = std::wcstol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void SetTimeouts(HINTERNET handle) {
    // These bound each single wait, not the transfer: a server that keeps sending small pieces
    // never trips them, which is why the session gets a transfer time-out as well.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
        DWORD timeout = kTimeoutMs;
        inet::InternetSetOptionW(handle, option, &timeout, sizeof(timeout));
    }
}

// The test switch's cap on every deadline; none when unset or not a positive number.
std::optional<DWORD> DeadlineCapMs() {
    // Initialised on the first call and kept for the process, so a later change of the variable
    // has no effect.
    static const std::optional<DWORD> cap = []() -> std::optional<DWORD> {
        const char* text = std::getenv("QM_DOWNLOAD_DEADLINE_MS");
        if (text == nullptr) return std::nullopt;
        char* end = nullptr;
        unsigned long long value = std::strtoull(text, &end, 10);
        // The whole text must be a number: "500" gives a cap of 500 ms, while "500ms" stops at the
        // "m" and gives none.
        if (end == text || *end != '\0' || value == 0) return std::nullopt;
        return static_cast<DWORD>(std::min<unsigned long long>(value, kMaxDword));
    }();
    return cap;
}

DWORD Capped(DWORD deadline) {
    if (std::optional<DWORD> cap = DeadlineCapMs()) return std::min(deadline, *cap);
    return deadline;
}

}  // namespace

DWORD PacedDownloadDeadlineMs(ULONGLONG expectedBytes) {
    // Rounds up without adding to `expectedBytes` first, which would overflow for
    // kNoDownloadLimit. 16,385 bytes give 2 seconds.
    ULONGLONG seconds =
        expectedBytes / kFloorBytesPerSecond + (expectedBytes % kFloorBytesPerSecond != 0 ? 1 : 0);
    // Compared in seconds before multiplying, so the result fits a DWORD. 10 MiB give 640 seconds,
    // so 640,000 ms; kNoDownloadLimit gives kMaxDword.
    ULONGLONG ms = seconds > kMaxDword / 1000 ? kMaxDword : seconds * 1000;
    return Capped(static_cast<DWORD>(std::max<ULONGLONG>(ms, kLargeDownloadFloorMs)));
}

DWORD DownloadDeadlineMs(ULONGLONG maxBytes) {
    // The limit itself still counts as small: 65,536 bytes get 30 seconds, 65,537 get the
    // two-minute floor.
    if (maxBytes <= kSmallDownloadBytes) return Capped(kSmallDownloadDeadlineMs);
    return PacedDownloadDeadlineMs(maxBytes);
}

void LogFileOpenException(CFileException& e) {
    WriteLog(FormatString(L"File Open Exception : %d - %s", e.m_cause, CauseText(e.m_cause)));
}

DownloadResult OpenDownloadTarget(CFile& file, CString path, UINT share) {
    CFileException error(CFileException::none, -1, nullptr);
    if (file.m_hFile != CFile::hFileNull) file.Close();
    // A name that could not be removed fails the exclusive create below, and that is the report.
    DeleteFileWithRetry(path);
    if (file.Open(path, CFile::modeCreateNew | CFile::modeWrite | share, &error))
        return TARGET_OPENED;
    WriteLog(L"Error: Download File Open Failed!");
    if (error.m_cause != CFileException::fileNotFound) LogFileOpenException(error);
    return TARGET_OPEN_FAILED;
}

DownloadResult DownloadUrlToFile(CFile& file, LPCWSTR url, ULONGLONG maxBytes,
                                 const DownloadBlockObserver& observer) {
    return DownloadUrlToFile(file, url, maxBytes, observer, DownloadDeadlineMs(maxBytes));
}

DownloadResult DownloadUrlToFile(CFile& file, LPCWSTR url, ULONGLONG maxBytes,
                                 const DownloadBlockObserver& observer, DWORD deadlineMs) {
    auto write = [&](const BYTE* data, DWORD size) {
        // A file exception is turned into false here, so it never unwinds through the download
        // loop and its open handles.
        if (auto failure = CatchFileException([&] { file.Write(data, size); })) {
            int cause = failure->m_cause;
            WriteLog(
                FormatString(L"Download file write failed! : %d - %s", cause, CauseText(cause)));
            return false;
        }
        // Reached only after a successful write, so a digest kept by the observer never includes a
        // block that the file refused.
        if (observer) observer(data, size);
        return true;
    };
    return DownloadUrlToSink(url, maxBytes, write, deadlineMs);
}

DownloadResult DownloadUrlToSink(LPCWSTR url, ULONGLONG maxBytes, const DownloadSink& sink,
                                 DWORD deadlineMs) {
    inet::DeleteUrlCacheEntryW(url);

    InternetHandle session(
        inet::InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        WriteLog(L"Internet session open failed!");
        return DL_INTERNET_OPEN_FAILED;
    }
    SetTimeouts(session.get());
    // Set before the URL is opened, because that call already waits for the connection and the
    // reply's head, and the deadline must cover this too.
    inet::SetTransferTimeout(session.get(), deadlineMs);

    InternetHandle request(inet::InternetOpenUrlW(
        session.get(), url, kNoCacheHeaders, static_cast<DWORD>(std::wcslen(kNoCacheHeaders)),
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
    if (!request) {
        session.Close();
        WriteLog(L"Internet http open failed!");
        return DL_URL_OPEN_FAILED;
    }
    // Again on the request, which then holds them for its own reads whatever the session passed
    // on to it.
    SetTimeouts(request.get());

    // An error page must not become the file: whatever it carries, it is not what was asked for.
    DWORD status = 0;
    // With the number flag the status arrives as a DWORD instead of text. If the query itself
    // fails, the log line shows the 0 set above.
    DWORD statusLength = sizeof(status);
    if (!inet::HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                              &status, &statusLength, nullptr) ||
        status < 200 || status > 299) {
        request.Close();
        session.Close();
        WriteLog(FormatString(L"Internet http status failed! (%u)", status));
        return DL_HTTP_STATUS_FAILED;
    }

    WCHAR contentLength[MAX_PATH] = {};
    DWORD contentLengthSize = MAX_PATH;
    if (!inet::HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, contentLength,
                              &contentLengthSize, nullptr)) {
        request.Close();
        session.Close();
        WriteLog(L"Internet http query info failed!");
        return DL_QUERY_INFO_FAILED;
    }
    int expected = TextToInt(contentLength);
    if (expected == 0) {
        WriteLog(L"The size of downloading file is not correct!");
        request.Close();
        session.Close();
        return DL_BAD_SIZE;
    }
    // Shared by the check of the stated length and the check in the loop, so both end with the
    // same clean-up, log line and code.
    auto tooLarge = [&] {
        request.Close();
        session.Close();
        WriteLog(FormatString(L"Download file too large! (more than %llu bytes)", maxBytes));
        return DL_TOO_LARGE;
    };
    // Refused before the first read, so the sink has received nothing. A reply that states less
    // than it sends is caught in the loop.
    if (expected > 0 && static_cast<ULONGLONG>(expected) > maxBytes) return tooLarge();

    WriteLog(L"Download File Start");
    BYTE buffer[kReadBufferBytes];
    ULONGLONG received = 0;
    for (;;) {
        // Looked at once per block, so a stop takes effect only after the network call or sink in
        // progress returns.
        if (g_downloadProgress.bCounting.load(std::memory_order_relaxed) &&
            g_downloadProgress.bStopRequested.load(std::memory_order_relaxed)) {
            request.Close();
            session.Close();
            return DL_STOPPED;
        }
        DWORD available = 0;
        if (!inet::InternetQueryDataAvailable(request.get(), &available, 0, 0)) {
            request.Close();
            session.Close();
            WriteLog(L"Internet query data available failed!");
            return DL_DATA_AVAILABLE_FAILED;
        }
        DWORD read = 0;
        // When nothing more is available this asks for 0 bytes, and the resulting `read` of 0 ends
        // the loop below.
        if (!inet::InternetReadFile(request.get(), buffer,
                                    available < kReadBufferBytes ? available : kReadBufferBytes,
                                    &read)) {
            request.Close();
            session.Close();
            WriteLog(L"Internet read file failed!");
            return DL_READ_FAILED;
        }
        if (read == 0) break;
        // `received` never exceeds `maxBytes`, so the subtraction cannot wrap, whereas a sum could
        // near kNoDownloadLimit. With a limit of 100 and 90 received, a block of 11 is refused
        // whole, before the sink sees it.
        if (read > maxBytes - received) return tooLarge();
        if (!sink(buffer, read)) {
            request.Close();
            session.Close();
            return DL_WRITE_FAILED;
        }
        // Counted only once the sink has taken the block, so the progress and the final length
        // check cover delivered bytes alone.
        received += read;
        if (g_downloadProgress.bCounting.load(std::memory_order_relaxed))
            g_downloadProgress.nBytesReceived.fetch_add(read, std::memory_order_relaxed);
    }

    request.Close();
    session.Close();
    // A connection that ends early looks like a finished body; only the stated length tells.
    if (expected > 0 && received < static_cast<ULONGLONG>(expected)) {
        WriteLog(FormatString(L"Download file incomplete! (%llu of %d)", received, expected));
        return DL_INCOMPLETE;
    }
    WriteLog(L"Download file success!");
    return DL_OK;
}
