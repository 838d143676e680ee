// The internet API over CurlTransfer: sessions keep the options that later requests take, and
// each request handle owns one transfer.
#include "platform/http/InternetApi.h"

#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/http/CurlBoundedGet.h"
#include "platform/http/CurlTransfer.h"
#include "platform/text/Ansi.h"

namespace {

// These three codes carry the numbers Windows gives the same names.
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;

// One slot per thread, so a failure is read back on the thread that made the failing call. Only
// FailWith writes it: a call that succeeds leaves the previous code in place, so the value means
// something only right after a failure.
thread_local DWORD t_lastError = 0;

// Returns FALSE so that a BOOL method can record the code and leave in one statement.
// InternetOpenUrlW, which returns a handle, calls it and then returns nullptr itself.
BOOL FailWith(DWORD error) {
    t_lastError = error;
    return FALSE;
}

// The virtual destructor lets HandleTable delete either kind through this base, and makes the type
// polymorphic, which the dynamic_cast in Find depends on.
struct InternetObject {
    virtual ~InternetObject() = default;
};

struct Session : InternetObject {
    bool useEnvironmentProxy = true;
    // What a fresh session waits before it gives up, until the caller says otherwise.
    DWORD connectTimeoutMs = 60000;
    DWORD receiveTimeoutMs = 30000;
    DWORD sendTimeoutMs = 30000;
    DWORD transferTimeoutMs = 0;
};

// Enters the table only after WaitForHeaders has succeeded, so the methods that find a Request use
// its transfer without a null check. It keeps no link to its Session, so closing the session
// leaves it open.
struct Request : InternetObject {
    std::unique_ptr<CurlTransfer> transfer;
};

// Handles are checked against the live ones, so a stale or doubly closed handle is an error
// instead of a crash.
class HandleTable {
  public:
    // The table takes ownership, and the object's address becomes the handle. It is handed out as
    // an InternetObject pointer, the type that Find and Remove cast back to; a derived pointer
    // passed through an untyped handle would not be sure to survive that cast.
    HINTERNET Add(std::unique_ptr<InternetObject> object) {
        std::lock_guard<std::mutex> lock(m_mutex);
        InternetObject* raw = object.release();
        m_live.insert(raw);
        return raw;
    }
    template <typename T>
    T* Find(HINTERNET handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_live.find(static_cast<InternetObject*>(handle));
        // The cast runs only on a pointer found in the set, so an unknown handle is compared but
        // not dereferenced. A live handle of the other kind also gives nullptr, which is how a
        // session passed to a read call ends as ERROR_INVALID_HANDLE.
        return it == m_live.end() ? nullptr : dynamic_cast<T*>(*it);
    }
    // Gives ownership back to the caller, so the object is destroyed after the lock is released
    // and a slow teardown does not hold up other handles.
    std::unique_ptr<InternetObject> Remove(HINTERNET handle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_live.find(static_cast<InternetObject*>(handle));
        if (it == m_live.end()) return nullptr;
        std::unique_ptr<InternetObject> object(*it);
        m_live.erase(it);
        return object;
    }

  private:
    std::mutex m_mutex;
    std::unordered_set<InternetObject*> m_live;
};

std::string Narrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    // Keeps code points up to 0xFF as single bytes and turns the rest into a question mark: U+00E9
    // becomes byte E9, U+20AC becomes '?'. The unsigned cast sends a negative wchar_t to the
    // question mark too.
    for (wchar_t c : text) out += static_cast<char>(static_cast<unsigned>(c) <= 0xFF ? c : L'?');
    return out;
}

// The extra header text: one header per line, LF or CR LF between them.
std::vector<std::string> SplitHeaders(LPCWSTR headers, DWORD length) {
    std::vector<std::string> lines;
    if (!headers) return lines;
    // A length of -1 means the text ends at its terminator. Any other length is a count of
    // characters, and the text then needs no terminator.
    size_t n = length == static_cast<DWORD>(-1) ? std::wcslen(headers) : length;
    std::wstring text(headers, n);
    size_t start = 0;
    // The test is <= so that a last line without a line feed, or an empty rest, still ends the
    // loop normally. For "A: 1\r\nB: 2\r\n", 12 characters long, start goes 0, 6, 12, 13: two
    // headers are kept and the empty piece at 12 is dropped.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (!line.empty()) lines.push_back(Narrow(line));
        start = end + 1;
    }
    return lines;
}

// Lengths are in bytes, not characters. A buffer that is too small gets the size needed with the
// terminator; a success reports the size without it. With a 4-byte wchar_t, "200" asks for 16
// bytes and then reports 12.
BOOL StoreText(const std::string& value, void* buffer, DWORD* bufferLength) {
    DWORD needed = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* out = static_cast<wchar_t*>(buffer);
    // Widening through unsigned char keeps a byte such as E9 at 0xE9 where plain char is signed
    // and would turn negative.
    for (size_t i = 0; i < value.size(); ++i) out[i] = static_cast<unsigned char>(value[i]);
    out[value.size()] = L'\0';
    *bufferLength = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    return TRUE;
}

class CurlApi : public InternetApi {
  public:
    HINTERNET InternetOpenW(LPCWSTR, DWORD accessType, LPCWSTR, LPCWSTR, DWORD) override {
        auto session = std::make_unique<Session>();
        // Any access type other than direct takes the proxy from the environment. The agent,
        // proxy, bypass and flags arguments are ignored.
        session->useEnvironmentProxy = accessType != INTERNET_OPEN_TYPE_DIRECT;
        return m_handles.Add(std::move(session));
    }

    BOOL InternetSetOptionW(HINTERNET handle, DWORD option, void* buffer,
                            DWORD bufferLength) override {
        // Requests and sessions share one table, so the handle's kind decides which options apply.
        // A handle that is neither falls through to the session check and fails there.
        if (Request* request = m_handles.Find<Request>(handle))
            return SetRequestOption(*request, option, buffer, bufferLength);
        Session* session = m_handles.Find<Session>(handle);
        if (!session) return FailWith(ERROR_INVALID_HANDLE);
        if (!buffer || bufferLength < sizeof(DWORD)) return FailWith(ERROR_INVALID_PARAMETER);
        DWORD value = *static_cast<DWORD*>(buffer);
        switch (option) {
            case INTERNET_OPTION_CONNECT_TIMEOUT:
                session->connectTimeoutMs = value;
                return TRUE;
            // Both receive options write the same field, so the later call wins.
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
            case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
                session->receiveTimeoutMs = value;
                return TRUE;
            case INTERNET_OPTION_SEND_TIMEOUT:
            case INTERNET_OPTION_DATA_SEND_TIMEOUT:
                // A request is a few hundred bytes and leaves in one write; kept for the record.
                session->sendTimeoutMs = value;
                return TRUE;
            default:
                return FailWith(ERROR_INVALID_PARAMETER);
        }
    }

    // Applies to requests opened afterwards, since InternetOpenUrlW copies the session's values
    // when it opens one.
    BOOL SetTransferTimeout(HINTERNET handle, DWORD milliseconds) override {
        Session* session = m_handles.Find<Session>(handle);
        if (!session) return FailWith(ERROR_INVALID_HANDLE);
        session->transferTimeoutMs = milliseconds;
        return TRUE;
    }

    HINTERNET InternetOpenUrlW(HINTERNET handle, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                               DWORD, DWORD_PTR) override {
        Session* session = m_handles.Find<Session>(handle);
        if (!session) {
            FailWith(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!url) {
            FailWith(ERROR_INTERNET_INVALID_URL);
            return nullptr;
        }
        CurlTransfer::Options options;
        options.url = ToUtf8(url);
        options.headers = SplitHeaders(headers, headersLength);
        options.useEnvironmentProxy = session->useEnvironmentProxy;
        options.connectTimeoutMs = session->connectTimeoutMs;
        // The session's receive time-out becomes the transfer's stall time-out, the same one that
        // SetRequestOption changes later on an open request.
        options.stallTimeoutMs = session->receiveTimeoutMs;
        options.transferTimeoutMs = session->transferTimeoutMs;
        auto request = std::make_unique<Request>();
        request->transfer = std::make_unique<CurlTransfer>(options);
        if (!request->transfer->WaitForHeaders()) {
            // The code is taken from the transfer before the return destroys it. The request never
            // reached the table, so the caller has no handle to close.
            FailWith(request->transfer->Error());
            return nullptr;
        }
        return m_handles.Add(std::move(request));
    }

    BOOL HttpQueryInfoW(HINTERNET handle, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                        DWORD*) override {
        Request* request = m_handles.Find<Request>(handle);
        if (!request) return FailWith(ERROR_INVALID_HANDLE);
        if (!bufferLength) return FailWith(ERROR_INVALID_PARAMETER);
        std::string value;
        // The number flag only picks the output form, so it is masked off before choosing what to
        // look up.
        switch (infoLevel & ~HTTP_QUERY_FLAG_NUMBER) {
            case HTTP_QUERY_STATUS_CODE:
                value = std::to_string(request->transfer->Status());
                break;
            case HTTP_QUERY_CONTENT_LENGTH: {
                auto header = request->transfer->Header("Content-Length");
                if (!header) return FailWith(ERROR_HTTP_HEADER_NOT_FOUND);
                value = *header;
                break;
            }
            default:
                return FailWith(ERROR_HTTP_INVALID_QUERY_REQUEST);
        }
        // With the flag the answer is a binary DWORD instead of text: status 404 fills 4 bytes
        // with the value 404. A null or short buffer gets the required size back, so a caller can
        // ask for the size first.
        if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
            if (!buffer || *bufferLength < sizeof(DWORD)) {
                *bufferLength = sizeof(DWORD);
                return FailWith(ERROR_INSUFFICIENT_BUFFER);
            }
            *static_cast<DWORD*>(buffer) =
                static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
            *bufferLength = sizeof(DWORD);
            return TRUE;
        }
        return StoreText(value, buffer, bufferLength);
    }

    BOOL InternetQueryDataAvailable(HINTERNET handle, DWORD* bytesAvailable, DWORD,
                                    DWORD_PTR) override {
        Request* request = m_handles.Find<Request>(handle);
        if (!request) return FailWith(ERROR_INVALID_HANDLE);
        if (!bytesAvailable) return FailWith(ERROR_INVALID_PARAMETER);
        // The count goes through a local, so the caller's variable is written only on success.
        size_t available = 0;
        if (!request->transfer->WaitForData(&available))
            return FailWith(request->transfer->Error());
        *bytesAvailable = static_cast<DWORD>(available);
        return TRUE;
    }

    BOOL InternetReadFile(HINTERNET handle, void* buffer, DWORD bytesToRead,
                          DWORD* bytesRead) override {
        Request* request = m_handles.Find<Request>(handle);
        if (!request) return FailWith(ERROR_INVALID_HANDLE);
        // A null buffer is accepted only for a read of zero bytes; bytesRead is required in either
        // case.
        if (!bytesRead || (!buffer && bytesToRead > 0)) return FailWith(ERROR_INVALID_PARAMETER);
        size_t read = 0;
        if (!request->transfer->Read(buffer, bytesToRead, &read))
            return FailWith(request->transfer->Error());
        *bytesRead = static_cast<DWORD>(read);
        return TRUE;
    }

    BOOL InternetCloseHandle(HINTERNET handle) override {
        // Serves sessions and requests alike. The removed object is a temporary, destroyed at the
        // end of this condition, and a request's transfer goes with it.
        if (!m_handles.Remove(handle)) return FailWith(ERROR_INVALID_HANDLE);
        return TRUE;
    }

    // Nothing is ever cached here, so there is never an entry to drop.
    BOOL DeleteUrlCacheEntryW(LPCWSTR) override { return FailWith(ERROR_FILE_NOT_FOUND); }

    DWORD InternetGetLastError() override { return t_lastError; }

    // Works without a handle or session. The outcome is the returned int, and t_lastError is left
    // alone.
    int HttpGetBounded(const BoundedGetRequest& request, std::string& body) override {
        return CurlHttpGetBounded(request, body);
    }

  private:
    // A request is connected and its request sent: only the wait for the next byte is left.
    static BOOL SetRequestOption(Request& request, DWORD option, void* buffer, DWORD bufferLength) {
        if (!buffer || bufferLength < sizeof(DWORD)) return FailWith(ERROR_INVALID_PARAMETER);
        switch (option) {
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
            case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
                request.transfer->SetStallTimeout(*static_cast<DWORD*>(buffer));
                return TRUE;
            case INTERNET_OPTION_CONNECT_TIMEOUT:
            case INTERNET_OPTION_SEND_TIMEOUT:
            case INTERNET_OPTION_DATA_SEND_TIMEOUT:
                return TRUE;
            default:
                return FailWith(ERROR_INVALID_PARAMETER);
        }
    }

    HandleTable m_handles;
};

}  // namespace

// The first call creates the object and later calls return the same one, so a handle opened
// through one caller is valid through another.
InternetApi* CurlInternetApi() {
    static CurlApi* api = new CurlApi();  // never destroyed: handles may outlive static teardown
    return api;
}
