// The download loop against a hostile server: a test double of the internet layer plays the
// server from the fuzzer's bytes (the status, the Content-Length text, body blocks of any size,
// failures and lies about what is ready) while DownloadUrlToFile fetches into a file under one of
// the limits its callers give. Whatever the server does, the download ends with one of its
// codes, gives every handle back, never writes past its limit, and a success holds exactly what
// the server sent, at least its stated length.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/http/InternetApi.h"
#include "tests/fuzz/FuzzSupport.h"
#include "update/HttpDownload.h"
#include "update/LauncherSwap.h"

namespace {

constexpr DWORD kHeaderNotFound = ERROR_HTTP_HEADER_NOT_FOUND;

class FuzzedServer : public InternetApi {
  public:
    // The bodies go through buffers that outlive one input, so that megabytes sent are not
    // fresh memory each time.
    struct Buffers {
        std::string block;
        std::string sent;
    };

    FuzzedServer(FuzzedDataProvider& input, Buffers& buffers)
        : m_input(input), m_block(buffers.block), m_sent(buffers.sent) {
        m_block.clear();
        m_sent.clear();
    }

    HINTERNET InternetOpenW(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD) override {
        if (m_input.ConsumeIntegralInRange<int>(0, 63) == 0)
            return Fail(ERROR_INTERNET_INTERNAL_ERROR);
        return Open();
    }
    BOOL InternetSetOptionW(HINTERNET, DWORD, void* buffer, DWORD length) override {
        FUZZ_CHECK(buffer && length == sizeof(DWORD));
        return TRUE;
    }
    BOOL SetTransferTimeout(HINTERNET session, DWORD milliseconds) override {
        FUZZ_CHECK(Live(session) && milliseconds > 0);
        return TRUE;
    }
    HINTERNET InternetOpenUrlW(HINTERNET session, LPCWSTR url, LPCWSTR, DWORD, DWORD,
                               DWORD_PTR) override {
        FUZZ_CHECK(Live(session) && url);
        if (m_input.ConsumeIntegralInRange<int>(0, 63) == 0) return Fail(ERROR_INTERNET_TIMEOUT);
        m_status = m_input.ConsumeBool() ? 200 + m_input.ConsumeIntegralInRange<DWORD>(0, 3)
                                         : m_input.ConsumeIntegral<DWORD>();
        m_statusQueryFails = m_input.ConsumeIntegralInRange<int>(0, 31) == 0;
        m_hasLength = m_input.ConsumeIntegralInRange<int>(0, 15) != 0;
        m_length = m_input.ConsumeRandomLengthString(300);
        return Open();
    }
    BOOL HttpQueryInfoW(HINTERNET request, DWORD level, void* buffer, DWORD* bufferLength,
                        DWORD*) override {
        FUZZ_CHECK(Live(request) && bufferLength);
        if ((level & ~HTTP_QUERY_FLAG_NUMBER) == HTTP_QUERY_STATUS_CODE) {
            if (m_statusQueryFails) return FailBool(ERROR_HTTP_INVALID_SERVER_RESPONSE);
            FUZZ_CHECK((level & HTTP_QUERY_FLAG_NUMBER) && buffer &&
                       *bufferLength >= sizeof(DWORD));
            std::memcpy(buffer, &m_status, sizeof(DWORD));
            *bufferLength = sizeof(DWORD);
            return TRUE;
        }
        FUZZ_CHECK(level == HTTP_QUERY_CONTENT_LENGTH);
        if (!m_hasLength) return FailBool(kHeaderNotFound);
        // As the real layer stores a header: one character per byte, a terminator, sizes in
        // bytes, and "insufficient buffer" with the size needed when it does not fit.
        DWORD needed = static_cast<DWORD>((m_length.size() + 1) * sizeof(wchar_t));
        if (!buffer || *bufferLength < needed) {
            *bufferLength = needed;
            return FailBool(ERROR_INSUFFICIENT_BUFFER);
        }
        auto* out = static_cast<wchar_t*>(buffer);
        for (size_t i = 0; i < m_length.size(); ++i)
            out[i] = static_cast<unsigned char>(m_length[i]);
        out[m_length.size()] = L'\0';
        *bufferLength = static_cast<DWORD>(m_length.size() * sizeof(wchar_t));
        return TRUE;
    }
    BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD,
                                    DWORD_PTR) override {
        FUZZ_CHECK(Live(request) && available);
        if (m_pending.empty() && !NextBlock()) return FailBool(ERROR_INTERNET_CONNECTION_RESET);
        // The server may report fewer bytes as ready than it then hands out, never more.
        *available = m_reportShort && m_pending.size() > 1
                         ? static_cast<DWORD>(m_pending.size() / 2)
                         : static_cast<DWORD>(m_pending.size());
        return TRUE;
    }
    BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) override {
        FUZZ_CHECK(Live(request) && read && toRead <= 32768);
        if (m_pending.empty() && !NextBlock()) return FailBool(ERROR_INTERNET_TIMEOUT);
        size_t n = std::min<size_t>(toRead, m_pending.size());
        if (n > 0) {
            FUZZ_CHECK(buffer);
            std::memcpy(buffer, m_pending.data(), n);
            m_sent.append(m_pending.data(), n);
            m_pending.remove_prefix(n);
        }
        *read = static_cast<DWORD>(n);
        return TRUE;
    }
    BOOL InternetCloseHandle(HINTERNET handle) override {
        FUZZ_CHECK(m_live.erase(handle) == 1);  // every handle back exactly once
        return TRUE;
    }
    BOOL DeleteUrlCacheEntryW(LPCWSTR) override { return FailBool(2); }
    DWORD InternetGetLastError() override { return m_error; }
    // The lookup's call; a download never makes it.
    int HttpGetBounded(const BoundedGetRequest&, std::string&) override {
        FUZZ_CHECK(!"a download made the bounded GET");
        return kHttpGetNoHandle;
    }

    bool AllClosed() const { return m_live.empty(); }
    const std::string& Sent() const { return m_sent; }
    DWORD Status() const { return m_status; }
    const std::string& LengthText() const { return m_length; }
    bool HasLength() const { return m_hasLength; }

  private:
    // The next body block, or the end of the body (an empty block), or false for a failure.
    bool NextBlock() {
        if (m_ended) return true;
        if (m_input.remaining_bytes() == 0) {
            m_ended = true;
            return true;
        }
        m_reportShort = false;
        switch (m_input.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                return false;
            case 1: {
                // Many bytes for a few of input: past every limit but the executable's.
                size_t n = m_input.ConsumeIntegralInRange<size_t>(1, 300000);
                m_block.assign(n, static_cast<char>(m_input.ConsumeIntegral<uint8_t>()));
                m_pending = m_block;
                return true;
            }
            case 2:
                m_reportShort = true;
                [[fallthrough]];
            default:
                m_block = m_input.ConsumeRandomLengthString(70000);
                m_pending = m_block;
                if (m_pending.empty()) m_ended = m_input.remaining_bytes() == 0;
                return true;
        }
    }
    HINTERNET Open() {
        HINTERNET h = reinterpret_cast<HINTERNET>(++m_next);
        m_live.insert(h);
        return h;
    }
    bool Live(HINTERNET h) const { return m_live.count(h) == 1; }
    HINTERNET Fail(DWORD error) {
        m_error = error;
        return nullptr;
    }
    BOOL FailBool(DWORD error) {
        m_error = error;
        return FALSE;
    }

    FuzzedDataProvider& m_input;
    std::set<HINTERNET> m_live;
    uintptr_t m_next = 0x1000;
    DWORD m_error = 0;
    DWORD m_status = 0;
    bool m_statusQueryFails = false;
    bool m_hasLength = true;
    std::string m_length;
    // The block being sent, and what of it the client has not read yet (a view, so that a large
    // block read in small pieces is not moved again for every piece).
    std::string& m_block;
    std::string_view m_pending;
    std::string& m_sent;
    bool m_reportShort = false;
    bool m_ended = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The limits the launcher's callers give, and any other.
    static const ULONGLONG kLimits[] = {kMaxUpdateDescriptorBytes,
                                        kMaxDigestDescriptorBytes,
                                        kMaxLauncherBytes,
                                        kNoDownloadLimit,
                                        1,
                                        33};
    ULONGLONG limit = input.ConsumeIntegralInRange<int>(0, 6) == 6
                          ? input.ConsumeIntegralInRange<ULONGLONG>(0, 1 << 20)
                          : kLimits[input.ConsumeIntegralInRange<int>(0, 5)];
    bool stopAtStart = input.ConsumeIntegralInRange<int>(0, 31) == 0;

    static FuzzedServer::Buffers buffers;
    FuzzedServer server(input, buffers);
    ScopedInternetApi scope(&server);
    CFile file;
    FUZZ_CHECK(OpenDownloadTarget(file, L"./QMSteamLauncher.part") == TARGET_OPENED);
    g_downloadProgress.bCounting = stopAtStart;
    g_downloadProgress.bStopRequested = stopAtStart;
    int result = DownloadUrlToFile(file, L"http://127.0.0.1:1/Game/QMSteamLauncher.exe", limit);
    g_downloadProgress.bCounting = false;
    g_downloadProgress.bStopRequested = false;
    file.Close();

    static const std::set<int> kCodes = {DL_OK,
                                         DL_INTERNET_OPEN_FAILED,
                                         DL_URL_OPEN_FAILED,
                                         DL_QUERY_INFO_FAILED,
                                         DL_DATA_AVAILABLE_FAILED,
                                         DL_READ_FAILED,
                                         DL_STOPPED,
                                         DL_BAD_SIZE,
                                         DL_HTTP_STATUS_FAILED,
                                         DL_INCOMPLETE,
                                         DL_TOO_LARGE};
    FUZZ_CHECK(kCodes.count(result) == 1);
    FUZZ_CHECK(server.AllClosed());

    std::optional<ULONGLONG> partSize = fuzz::MemoryFiles().Size("QMSteamLauncher.part");
    FUZZ_CHECK(partSize.has_value());
    const ULONGLONG written = *partSize;
    FUZZ_CHECK(written <= limit);
    FUZZ_CHECK(written <= server.Sent().size());
    if (result == DL_OK) {
        FUZZ_CHECK(server.Status() >= 200 && server.Status() <= 299);
        FUZZ_CHECK(written == server.Sent().size());
        CFile check;
        FUZZ_CHECK(check.Open(L"./QMSteamLauncher.part", CFile::modeRead));
        std::string stored(server.Sent().size(), '\0');
        FUZZ_CHECK(check.Read(stored.data(), static_cast<UINT>(stored.size())) == stored.size());
        FUZZ_CHECK(stored == server.Sent());
        // The stated length, read as the download reads it, is met.
        std::wstring length;
        for (char c : server.LengthText())
            length += static_cast<wchar_t>(static_cast<unsigned char>(c));
        long stated = std::wcstol(length.c_str(), nullptr, 10);
        FUZZ_CHECK(stated != 0);
        if (stated > 0)
            FUZZ_CHECK(written >= static_cast<ULONGLONG>(std::min<long>(stated, INT32_MAX)));
    }
    return 0;
}
