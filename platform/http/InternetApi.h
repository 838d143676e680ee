// The internet API, the launcher's one way to the network: for the downloads a session handle, a
// URL opened with extra request headers, reply headers as text, and the body pulled block by
// block; for the account lookup one bounded GET taken whole.
//
// Contract:
// - Every call goes through InternetApi::Current(), a seam of the Seam<T> shape
//   (platform/env/Seam.h): never null, the default is the system's own WinINet on Windows
//   (WinInetApi) and the libcurl implementation on Linux (CurlInternetApi); a test installs an
//   InternetApiWrapper that faults a call with ScopedInternetApi and the previous API comes back
//   when the scope ends.
// - The system's code calls through the inet:: functions below. On Windows the plain names are the
//   system's own functions, which a definition of ours would replace for the whole program.
// - Handles are opaque. Every handle that a call hands out must be given back to
//   InternetCloseHandle exactly once (InternetHandle does that). A request handle stays usable
//   after its session handle is closed.
// - InternetOpenUrlW returns once the final reply's status line and headers have arrived (redirects
//   are followed); a reply with any status is a successful open.
// - InternetQueryDataAvailable blocks until body bytes are ready or the body has ended, and reports
//   0 at the end. InternetReadFile hands out at most what is ready (blocking like the query when
//   nothing is), and reads 0 bytes with TRUE at the end of the body.
// - Time-outs are waits for the next byte: when nothing arrives for the receive time-out while a
//   call waits, the call fails with ERROR_INTERNET_TIMEOUT. Connecting is bounded by the connect
//   time-out. Time-outs set on a session hold for the requests it opens later; set on a request,
//   they hold for the rest of that request. (WinINet under Wine honours neither: a stalled
//   body is waited for until the peer closes, and then ends with success.)
// - A transfer time-out (SetTransferTimeout, ours: WinINet has none) bounds the whole of each
//   request a session opens afterwards, from the start of InternetOpenUrlW to the end of the
//   body, however steadily the bytes trickle in. Past it, the call that waits fails with
//   ERROR_INTERNET_TIMEOUT as a stalled one does, and so does every later wait of that request.
// - Failures return FALSE or a null handle and leave an error code for InternetGetLastError on
//   the calling thread.
// - The end of a body is no proof that it is whole: a connection that drops early ends the body
//   with success, and a body may run past its Content-Length (libcurl and WinINet under Wine read
//   on to the end of the connection). A caller compares what it read with the length it was told.
// - HttpGetBounded (ours) stands beside the download calls: one short GET read whole into
//   memory, for a reply of a few hundred bytes. It takes none of the handles above and
//   reports libcurl's transfer codes, since both systems run it on libcurl (CurlBoundedGet.h).
//
// The libcurl implementation: nothing buffers more than one network block (bytes are pulled from
// the connection as the caller asks for them). Proxies come from the environment (http_proxy,
// no_proxy, ...), as a preconfigured session does. There is no cache: the cache flags and
// DeleteUrlCacheEntryW have nothing to act on.
#pragma once

#include <cstddef>
#include <string>

#include "platform/env/Seam.h"
#include "platform/text/CString.h"

#ifndef _WIN32
// On Windows these are the system's own (<wininet.h>, through platform/text/ApiTypes.h).
using HINTERNET = void*;
using INTERNET_PORT = WORD;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;

constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
#endif

// One GET whose reply is taken whole, within bounds the caller sets.
struct BoundedGetRequest {
    std::string url;          // 8-bit text, as it goes on the wire
    long timeoutSeconds = 0;  // the whole transfer, from the connection on
    // Reply bytes taken at most, NUL bytes included: one more ends the transfer at once as a
    // failed one (libcurl's write error).
    size_t maxBytes = 0;
    // Over https: the one certificate the peer's chain must lead to (empty: the system's store),
    // and the public key the peer must show ("sha256//<base64 of the SHA-256 of the
    // SubjectPublicKeyInfo>"; empty: none pinned).
    const char* certPem = nullptr;
    const char* publicKey = nullptr;
};

// HttpGetBounded's result when no transfer could be made at all: outside libcurl's own codes
// (all non-negative), so the two are told apart.
constexpr int kHttpGetNoHandle = -100;

class InternetApi : public Seam<InternetApi> {
  public:
    virtual ~InternetApi() = default;

    // WinINet on Windows, libcurl elsewhere.
    static InternetApi* Default();

    virtual HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy,
                                    LPCWSTR proxyBypass, DWORD flags) = 0;
    // Time-out options take a DWORD of milliseconds.
    virtual BOOL InternetSetOptionW(HINTERNET handle, DWORD option, void* buffer,
                                    DWORD bufferLength) = 0;
    // The transfer time-out in milliseconds for the requests the session opens from now on;
    // 0, the default, sets none.
    virtual BOOL SetTransferTimeout(HINTERNET session, DWORD milliseconds) = 0;
    // headersLength: characters, or (DWORD)-1 for a zero-terminated text. The header text holds
    // one header per line; lines are separated by LF or CR LF.
    virtual HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers,
                                       DWORD headersLength, DWORD flags, DWORD_PTR context) = 0;
    // *bufferLength is in bytes, as for every wide query: on entry the buffer's size, on success
    // the bytes written without the terminator, on ERROR_INSUFFICIENT_BUFFER the bytes needed.
    // With HTTP_QUERY_FLAG_NUMBER the value is stored as a DWORD.
    virtual BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer,
                                DWORD* bufferLength, DWORD* index) = 0;
    virtual BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags,
                                            DWORD_PTR context) = 0;
    virtual BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead,
                                  DWORD* bytesRead) = 0;
    virtual BOOL InternetCloseHandle(HINTERNET handle) = 0;
    virtual BOOL DeleteUrlCacheEntryW(LPCWSTR url) = 0;
    // The calling thread's error code from its last failed call above.
    virtual DWORD InternetGetLastError() = 0;

    // Runs the request to its end. The result is libcurl's transfer code (0 on success) or
    // kHttpGetNoHandle; body receives the reply's bytes, each piece cut at its first NUL byte,
    // also when the transfer failed (then what arrived before the failure). Redirects are
    // followed; the HTTP status is not looked at.
    virtual int HttpGetBounded(const BoundedGetRequest& request, std::string& body) = 0;
};

#ifdef _WIN32
// The system's WinINet, every call passed on as it is (the process-wide default).
InternetApi* WinInetApi();
#else
// The libcurl implementation (the process-wide default).
InternetApi* CurlInternetApi();
#endif

// Installs an API for the life of this object (tests).
using ScopedInternetApi = Scoped<InternetApi>;

// Passes every call on to another API; tests override the calls they fault.
class InternetApiWrapper : public InternetApi {
  public:
    explicit InternetApiWrapper(InternetApi* target) : m_target(target) {}
    HINTERNET InternetOpenW(LPCWSTR a, DWORD t, LPCWSTR p, LPCWSTR b, DWORD f) override {
        return m_target->InternetOpenW(a, t, p, b, f);
    }
    BOOL InternetSetOptionW(HINTERNET h, DWORD o, void* b, DWORD n) override {
        return m_target->InternetSetOptionW(h, o, b, n);
    }
    BOOL SetTransferTimeout(HINTERNET s, DWORD ms) override {
        return m_target->SetTransferTimeout(s, ms);
    }
    HINTERNET InternetOpenUrlW(HINTERNET s, LPCWSTR u, LPCWSTR h, DWORD n, DWORD f,
                               DWORD_PTR c) override {
        return m_target->InternetOpenUrlW(s, u, h, n, f, c);
    }
    BOOL HttpQueryInfoW(HINTERNET r, DWORD l, void* b, DWORD* n, DWORD* i) override {
        return m_target->HttpQueryInfoW(r, l, b, n, i);
    }
    BOOL InternetQueryDataAvailable(HINTERNET r, DWORD* n, DWORD f, DWORD_PTR c) override {
        return m_target->InternetQueryDataAvailable(r, n, f, c);
    }
    BOOL InternetReadFile(HINTERNET r, void* b, DWORD n, DWORD* read) override {
        return m_target->InternetReadFile(r, b, n, read);
    }
    BOOL InternetCloseHandle(HINTERNET h) override { return m_target->InternetCloseHandle(h); }
    BOOL DeleteUrlCacheEntryW(LPCWSTR u) override { return m_target->DeleteUrlCacheEntryW(u); }
    DWORD InternetGetLastError() override { return m_target->InternetGetLastError(); }
    int HttpGetBounded(const BoundedGetRequest& r, std::string& body) override {
        return m_target->HttpGetBounded(r, body);
    }

  protected:
    InternetApi* m_target;
};

// The calls the way the launcher's code spells them, through the installed API.
namespace inet {

inline HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                               DWORD flags) {
    return InternetApi::Current()->InternetOpenW(agent, accessType, proxy, proxyBypass, flags);
}
inline BOOL InternetSetOptionW(HINTERNET handle, DWORD option, void* buffer, DWORD length) {
    return InternetApi::Current()->InternetSetOptionW(handle, option, buffer, length);
}
inline BOOL SetTransferTimeout(HINTERNET session, DWORD milliseconds) {
    return InternetApi::Current()->SetTransferTimeout(session, milliseconds);
}
inline HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers,
                                  DWORD headersLength, DWORD flags, DWORD_PTR context) {
    return InternetApi::Current()->InternetOpenUrlW(session, url, headers, headersLength, flags,
                                                    context);
}
inline BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                           DWORD* index) {
    return InternetApi::Current()->HttpQueryInfoW(request, infoLevel, buffer, bufferLength, index);
}
inline BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags,
                                       DWORD_PTR context) {
    return InternetApi::Current()->InternetQueryDataAvailable(request, bytesAvailable, flags,
                                                              context);
}
inline BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
    return InternetApi::Current()->InternetReadFile(request, buffer, bytesToRead, bytesRead);
}
inline BOOL InternetCloseHandle(HINTERNET handle) {
    return InternetApi::Current()->InternetCloseHandle(handle);
}
inline BOOL DeleteUrlCacheEntryW(LPCWSTR url) {
    return InternetApi::Current()->DeleteUrlCacheEntryW(url);
}
inline DWORD InternetGetLastError() {
    return InternetApi::Current()->InternetGetLastError();
}
inline int HttpGetBounded(const BoundedGetRequest& request, std::string& body) {
    return InternetApi::Current()->HttpGetBounded(request, body);
}

}  // namespace inet
