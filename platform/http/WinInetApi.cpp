// The internet API on the system's own WinINet: every call goes to the function of the same name
// with its arguments as they are, so the seam adds nothing to what Windows does.
#include "platform/http/WinInet.h"

namespace {

class SystemApi : public InternetApi {
  public:
    HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                            DWORD flags) override {
        return ::InternetOpenW(agent, accessType, proxy, proxyBypass, flags);
    }
    BOOL InternetSetOptionW(HINTERNET handle, DWORD option, void* buffer,
                            DWORD bufferLength) override {
        return ::InternetSetOptionW(handle, option, buffer, bufferLength);
    }
    HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                               DWORD flags, DWORD_PTR context) override {
        return ::InternetOpenUrlW(session, url, headers, headersLength, flags, context);
    }
    BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                        DWORD* index) override {
        return ::HttpQueryInfoW(request, infoLevel, buffer, bufferLength, index);
    }
    BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable, DWORD flags,
                                    DWORD_PTR context) override {
        return ::InternetQueryDataAvailable(request, bytesAvailable, flags, context);
    }
    BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead,
                          DWORD* bytesRead) override {
        return ::InternetReadFile(request, buffer, bytesToRead, bytesRead);
    }
    BOOL InternetCloseHandle(HINTERNET handle) override { return ::InternetCloseHandle(handle); }
    BOOL DeleteUrlCacheEntryW(LPCWSTR url) override { return ::DeleteUrlCacheEntryW(url); }
    DWORD InternetGetLastError() override { return ::GetLastError(); }
};

}  // namespace

InternetApi* WinInetApi() {
    static SystemApi api;  // stateless: nothing to tear down
    return &api;
}
