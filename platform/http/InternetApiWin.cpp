// The internet API on the system's own WinINet: every call goes to the function of the same name
// with its arguments as they are, so the seam adds nothing to what Windows does, apart from the
// transfer time-out, which WinINet lacks and which is kept here with a clock of its own. The
// bounded GET is libcurl's over Schannel, as on Linux over OpenSSL.
#include "platform/http/InternetApi.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/http/CurlBoundedGet.h"

namespace {

class SystemApi : public InternetApi {
  public:
    HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                            DWORD flags) override {
        return ::InternetOpenW(agent, accessType, proxy, proxyBypass, flags);
    }
    BOOL InternetSetOptionW(HINTERNET handle, DWORD option, void* buffer,
                            DWORD bufferLength) override {
        BOOL set = ::InternetSetOptionW(handle, option, buffer, bufferLength);
        if (set && IsReceiveTimeout(option) && buffer && bufferLength >= sizeof(DWORD)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_requests.find(handle);
            if (it != m_requests.end()) it->second.receiveTimeoutMs = *static_cast<DWORD*>(buffer);
        }
        return set;
    }
    BOOL SetTransferTimeout(HINTERNET session, DWORD milliseconds) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (milliseconds == 0)
            m_sessions.erase(session);
        else
            m_sessions[session] = milliseconds;
        return TRUE;
    }
    HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                               DWORD flags, DWORD_PTR context) override {
        DWORD timeout = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_sessions.find(session);
            if (it != m_sessions.end()) timeout = it->second;
        }
        ULONGLONG deadline = ::GetTickCount64() + timeout;
        HINTERNET request =
            ::InternetOpenUrlW(session, url, headers, headersLength, flags, context);
        if (!request || timeout == 0) return request;
        if (::GetTickCount64() >= deadline) {
            ::InternetCloseHandle(request);
            ::SetLastError(ERROR_INTERNET_TIMEOUT);
            return nullptr;
        }
        Watch watch{deadline, 0, 0};
        DWORD size = sizeof(watch.receiveTimeoutMs);
        if (!::InternetQueryOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT,
                                    &watch.receiveTimeoutMs, &size))
            watch.receiveTimeoutMs = 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests[request] = watch;
        return request;
    }
    BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                        DWORD* index) override {
        return ::HttpQueryInfoW(request, infoLevel, buffer, bufferLength, index);
    }
    BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags,
                                    DWORD_PTR context) override {
        if (!BeforeWait(request)) return FALSE;
        BOOL ok = ::InternetQueryDataAvailable(request, bytesAvailable, flags, context);
        if (ok && bytesAvailable) Ready(request, *bytesAvailable, true);
        return ok;
    }
    BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead,
                          DWORD* bytesRead) override {
        if (!BeforeWait(request)) return FALSE;
        BOOL ok = ::InternetReadFile(request, buffer, bytesToRead, bytesRead);
        if (ok && bytesRead) Ready(request, *bytesRead, false);
        return ok;
    }
    BOOL InternetCloseHandle(HINTERNET handle) override {
        {
            // Before the close: once closed, WinINet may hand the same value out again.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions.erase(handle);
            m_requests.erase(handle);
        }
        return ::InternetCloseHandle(handle);
    }
    BOOL DeleteUrlCacheEntryW(LPCWSTR url) override { return ::DeleteUrlCacheEntryW(url); }
    DWORD InternetGetLastError() override { return ::GetLastError(); }
    int HttpGetBounded(const BoundedGetRequest& request, std::string& body) override {
        return CurlHttpGetBounded(request, body);
    }

  private:
    struct Watch {
        ULONGLONG deadline;
        DWORD receiveTimeoutMs;  // the caller's own; 0: WinINet's default
        DWORD ready;             // bytes the last query found and no read has taken yet
    };

    // What is ready is read without a wait: a read of it is no wait past the deadline, so the
    // transfer ends at the call that waits, as a stalled one does.
    void Ready(HINTERNET request, DWORD count, bool found) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_requests.find(request);
        if (it == m_requests.end()) return;
        DWORD& ready = it->second.ready;
        ready = found ? count : ready - std::min(ready, count);
    }

    static bool IsReceiveTimeout(DWORD option) {
        return option == INTERNET_OPTION_RECEIVE_TIMEOUT ||
               option == INTERNET_OPTION_DATA_RECEIVE_TIMEOUT;
    }

    // A request past its deadline waits no more. Before that, the wait to come is cut to the time
    // left, so a trickle that keeps WinINet's receive time-out from running out cannot carry the
    // request past its deadline. (Wine takes no receive time-out: there the request ends at the
    // first call after the deadline.)
    bool BeforeWait(HINTERNET request) {
        Watch watch;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_requests.find(request);
            if (it == m_requests.end() || it->second.ready > 0) return true;
            watch = it->second;
        }
        ULONGLONG now = ::GetTickCount64();
        if (now >= watch.deadline) {
            ::SetLastError(ERROR_INTERNET_TIMEOUT);
            return false;
        }
        DWORD left = static_cast<DWORD>(std::min<ULONGLONG>(watch.deadline - now, MAXDWORD));
        DWORD wait = watch.receiveTimeoutMs == 0 ? left : std::min(watch.receiveTimeoutMs, left);
        for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
            ::InternetSetOptionW(request, option, &wait, sizeof(wait));
        return true;
    }

    std::mutex m_mutex;
    std::unordered_map<HINTERNET, DWORD> m_sessions;  // transfer time-outs
    std::unordered_map<HINTERNET, Watch> m_requests;  // requests opened with one
};

}  // namespace

InternetApi* WinInetApi() {
    static SystemApi api;  // its tables empty whenever no download runs: nothing to tear down
    return &api;
}
