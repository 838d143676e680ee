#include "util/Log.h"

#include <mutex>
#include <string>
#include <type_traits>

#include "platform/env/Env.h"
#include "platform/file/File.h"

namespace {

// The launcher's two threads take turns here rather than refusing each other the file: with
// the file opened without sharing, the loser of a race would otherwise lose its line.
std::mutex g_writers;

std::string ToLogBytes(const CString& line) {
    std::string bytes;
    bytes.reserve(line.size());
    // One byte per character; a character beyond one byte would cut the line short, so it is
    // written as '?' and the line stays whole.
    for (wchar_t c : line) bytes += static_cast<char>(static_cast<unsigned>(c) <= 0xFF ? c : L'?');
    return bytes;
}

// A character's code point (a UTF-16 unit on Windows), whatever the sign of wchar_t here.
unsigned CodeOf(wchar_t c) {
    return static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(c));
}

}  // namespace

void WriteLog(const CString& message) {
    try {
        Env* env = Env::Current();
        std::tm date{};
        bool haveDate = env->GetLocalTime(&date);

        std::lock_guard<std::mutex> lock(g_writers);
        CFile file;
        // Another launcher of the same start may hold the log for a line of its own (a new
        // launcher on probation and the old one that watches it write at the same moment): the
        // line waits its turn rather than being lost.
        constexpr int kTurns = 200;
        constexpr DWORD kTurnMs = 10;
        for (int turn = 0;; ++turn) {
            CFileException error;
            if (file.Open(kLogFileName,
                          CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate |
                              CFile::modeNoLink | CFile::shareExclusive | CFile::typeBinary,
                          &error))
                break;
            if (error.m_cause != CFileException::sharingViolation || turn + 1 == kTurns) return;
            env->Sleep(kTurnMs);
        }
        auto failure = CatchFileException([&] {
            file.SeekToEnd();
            std::tm now{};
            wchar_t timePart[64] = L"";
            if (!env->GetLocalTime(&now) || wcsftime(timePart, 64, L"%H:%M:%S] ", &now) == 0)
                timePart[0] = L'\0';
            CString line;
            line.Format(L"[%04d-%02d-%02d %s%s\r\n", haveDate ? date.tm_year + 1900 : 0,
                        haveDate ? date.tm_mon + 1 : 0, haveDate ? date.tm_mday : 0, timePart,
                        message.c_str());
            std::string bytes = ToLogBytes(line);
            file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
            file.Close();
        });
        if (failure) {
            env->OutputDebugString(failure->GetErrorMessage(1024));
            file.Abort();
        }
    } catch (...) {
        // The log never fails towards its caller.
    }
}

CString LogExcerpt(const CString& text, size_t maxChars) {
    CString excerpt;
    for (wchar_t c : text) {
        unsigned code = CodeOf(c);
        CString shown;
        if (code >= 0x20 && code < 0x7F)
            shown.assign(1, c);
        else if (code <= 0xFF)
            shown.Format(L"\\x%02X", code);
        else if (code <= 0xFFFF)
            shown.Format(L"\\u%04X", code);
        else
            shown.Format(L"\\U%08X", code);
        if (excerpt.size() + shown.size() > maxChars) {
            CString tail;
            tail.Format(L"... (%llu characters)", static_cast<unsigned long long>(text.size()));
            return excerpt + tail;
        }
        excerpt += shown;
    }
    return excerpt;
}
