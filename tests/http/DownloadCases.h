// What the download's tests share in both builds: an internet API that counts the handles it
// gives out and fails a chosen call, and the replies a broken or hostile server may give with what
// the download must make of each.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/InternetApi.h"
#include "update/HttpDownload.h"

namespace qmtest {

// Counts the handles the layer gives out and takes back, and fails one chosen call.
class CountingApi : public InternetApiWrapper {
  public:
    // None lets each call through to the wrapped layer; the other values name the one call that is
    // refused every time it is made.
    enum class Fault { None, Open, OpenUrl, DataAvailable, Read };
    explicit CountingApi(Fault fault)
        : InternetApiWrapper(InternetApi::Default()), m_fault(fault) {}

    HINTERNET InternetOpenW(LPCWSTR a, DWORD t, LPCWSTR p, LPCWSTR b, DWORD f) override {
        // Refusing before the wrapped call means no handle is made, so there is none to count or
        // close.
        if (m_fault == Fault::Open) return nullptr;
        // The base class is named in the call because an unqualified one would come back to this
        // override and recurse without end.
        return Count(InternetApiWrapper::InternetOpenW(a, t, p, b, f));
    }
    HINTERNET InternetOpenUrlW(HINTERNET s, LPCWSTR u, LPCWSTR h, DWORD n, DWORD f,
                               DWORD_PTR c) override {
        // A session opened beforehand is already counted here, so the download still has that one
        // handle to give back after this failure.
        if (m_fault == Fault::OpenUrl) return nullptr;
        return Count(InternetApiWrapper::InternetOpenUrlW(s, u, h, n, f, c));
    }
    BOOL InternetQueryDataAvailable(HINTERNET r, DWORD* n, DWORD f, DWORD_PTR c) override {
        // The refusal leaves *n as the caller had it, so only the return value tells of the
        // failure.
        if (m_fault == Fault::DataAvailable) return FALSE;
        return InternetApiWrapper::InternetQueryDataAvailable(r, n, f, c);
    }
    BOOL InternetReadFile(HINTERNET r, void* b, DWORD n, DWORD* read) override {
        if (m_fault == Fault::Read) return FALSE;
        // Records the size asked for, not the bytes that arrived, and only for reads passed on to
        // the wrapped layer.
        m_largestRead = std::max(m_largestRead, n);
        return InternetApiWrapper::InternetReadFile(r, b, n, read);
    }
    BOOL InternetCloseHandle(HINTERNET h) override {
        BOOL closed = InternetApiWrapper::InternetCloseHandle(h);
        // Only a close the layer accepts counts, so a refused one cannot hide a handle that was
        // never given back.
        if (closed) ++m_closed;
        return closed;
    }

    // Session and URL handles share this count; once a download has ended, m_opened equal to
    // m_closed means as many were closed as were given out.
    int m_opened = 0;
    int m_closed = 0;
    DWORD m_largestRead = 0;

  private:
    // Null passes through uncounted, so a real failure of the wrapped layer leaves the balance
    // alone too.
    HINTERNET Count(HINTERNET h) {
        if (h) ++m_opened;
        return h;
    }
    Fault m_fault;
};

struct FaultCase {
    const char* name;
    CountingApi::Fault fault;
    int result;
    std::vector<std::string> log;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase; without it a failing case is shown as raw bytes.
inline void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Each call of the layer failing in turn, against a file the patch server has.
inline const std::vector<FaultCase>& LayerFaults() {
    // Built on the first call and kept until the program ends, so references into the table stay
    // valid. "Download File Start" is expected only where the URL was opened before the fault.
    static const std::vector<FaultCase> cases = {
        {"SessionOpen",
         CountingApi::Fault::Open,
         DL_INTERNET_OPEN_FAILED,
         {"Internet session open failed!"}},
        {"UrlOpen",
         CountingApi::Fault::OpenUrl,
         DL_URL_OPEN_FAILED,
         {"Internet http open failed!"}},
        {"DataAvailable",
         CountingApi::Fault::DataAvailable,
         DL_DATA_AVAILABLE_FAILED,
         {"Download File Start", "Internet query data available failed!"}},
        {"Read",
         CountingApi::Fault::Read,
         DL_READ_FAILED,
         {"Download File Start", "Internet read file failed!"}},
    };
    return cases;
}

// A reply head: status line, the given header lines, blank line.
inline std::string ReplyHead(int status, const std::vector<std::string>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    // Each header comes without its line end, which is added here. ReplyHead(200,
    // {"Content-Length: 0"}) gives the status line, that header and the blank line that ends the
    // head.
    for (const std::string& header : headers) head += header + "\r\n";
    return head + "\r\n";
}

struct HostileCase {
    const char* name;
    // Any Content-Length in it is literal text, never computed from the body, so a case can state
    // one length and send another.
    std::string reply;  // sent whole, then the connection closes
    int result;
    std::vector<std::string> log;
    std::string stored;
    // Stands last with a default so that a case may leave it out and run without a limit.
    ULONGLONG maxBytes = kNoDownloadLimit;
};

inline void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

inline const std::vector<HostileCase>& HostileReplies() {
    // Must stand before the table, whose entries copy it while they are built.
    static const std::vector<std::string> success = {"Download File Start",
                                                     "Download file success!"};
    // The numbers in the log follow from the bodies: "only forty" is 10 bytes of a stated 100,
    // hence "(10 of 100)", and those 10 stay stored. With a limit of 10, a stated 11 is refused
    // before the start line is logged; a stated 4 passes that check, and the 100000 bytes that
    // follow are refused after it. Exactly 10 is still accepted.
    static const std::vector<HostileCase> cases = {
        {"ChunkedWithoutLength",
         ReplyHead(200, {"Transfer-Encoding: chunked"}) + "5\r\nhello\r\n0\r\n\r\n",
         DL_QUERY_INFO_FAILED,
         {"Internet http query info failed!"},
         ""},
        {"EndOfConnectionWithoutLength",
         ReplyHead(200, {"Connection: close"}) + "hello",
         DL_QUERY_INFO_FAILED,
         {"Internet http query info failed!"},
         ""},
        {"ZeroLength",
         ReplyHead(200, {"Content-Length: 0"}),
         DL_BAD_SIZE,
         {"The size of downloading file is not correct!"},
         ""},
        {"LengthNotANumber",
         ReplyHead(200, {"Content-Length: abc"}) + "xyz",
         DL_BAD_SIZE,
         {"The size of downloading file is not correct!"},
         ""},
        {"LengthWithTrailingText", ReplyHead(200, {"Content-Length: 12abc"}) + "twelve bytes",
         DL_OK, success, "twelve bytes"},
        {"NotFoundPage",
         ReplyHead(404, {"Content-Length: 9"}) + "not found",
         DL_HTTP_STATUS_FAILED,
         {"Internet http status failed! (404)"},
         ""},
        {"ServerErrorPage",
         ReplyHead(500, {"Content-Length: 5"}) + "oops!",
         DL_HTTP_STATUS_FAILED,
         {"Internet http status failed! (500)"},
         ""},
        {"BodyCutShort",
         ReplyHead(200, {"Content-Length: 100"}) + "only forty",
         DL_INCOMPLETE,
         {"Download File Start", "Download file incomplete! (10 of 100)"},
         "only forty"},
        {"BodyLongerThanLength", ReplyHead(200, {"Content-Length: 4"}) + "four and more", DL_OK,
         success, "four and more"},
        {"NegativeLength", ReplyHead(200, {"Content-Length: -5"}) + "body", DL_OK, success, "body"},
        // What should be a small file: neither a stated nor an actual length past the limit
        // reaches the disk.
        {"LengthPastTheLimit",
         ReplyHead(200, {"Content-Length: 11"}) + "eleven byte",
         DL_TOO_LARGE,
         {"Download file too large! (more than 10 bytes)"},
         "",
         10},
        {"BodyPastTheLimit",
         ReplyHead(200, {"Content-Length: 4"}) + std::string(100000, 'x'),
         DL_TOO_LARGE,
         {"Download File Start", "Download file too large! (more than 10 bytes)"},
         "",
         10},
        {"BodyAtTheLimit", ReplyHead(200, {"Content-Length: 10"}) + "ten bytes!", DL_OK, success,
         "ten bytes!", 10},
    };
    return cases;
}

}  // namespace qmtest
