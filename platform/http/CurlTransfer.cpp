#include "platform/http/CurlTransfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/http/InternetApi.h"

namespace {

// libcurl's receive size: one block taken from the connection at a time, handed out to the
// caller in reads of its own size.
constexpr long kNetworkBlockBytes = 64 * 1024;

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DWORD ToInternetError(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

CurlTransfer::CurlTransfer(const Options& options) : m_stallTimeoutMs(options.stallTimeoutMs) {
    if (options.transferTimeoutMs > 0)
        m_deadline = Clock::now() + std::chrono::milliseconds(options.transferTimeoutMs);
    GlobalInitOnce();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy) {
        m_error = ERROR_INTERNET_INTERNAL_ERROR;
        return;
    }
    for (const std::string& header : options.headers) {
        curl_slist* grown = curl_slist_append(m_headerList, header.c_str());
        if (!grown) {
            m_error = ERROR_INTERNET_INTERNAL_ERROR;
            return;
        }
        m_headerList = grown;
    }
    // Every session makes one request, so a kept-alive connection would never be reused; a
    // closed one lets the body run to the end of the connection (see the header).
    curl_slist* grown = curl_slist_append(m_headerList, "Connection: close");
    if (!grown) {
        m_error = ERROR_INTERNET_INTERNAL_ERROR;
        return;
    }
    m_headerList = grown;

    bool ok = curl_easy_setopt(m_easy, CURLOPT_URL, options.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
    curl_easy_setopt(m_easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, kNetworkBlockBytes);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::HeaderCallback);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::BodyCallback);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    // An empty proxy name turns off the proxies libcurl would otherwise take from the environment.
    if (!options.useEnvironmentProxy) curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    if (!ok) {
        m_error = ERROR_INTERNET_INVALID_URL;
        return;
    }
    m_block.resize(kNetworkBlockBytes);
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) m_error = ERROR_INTERNET_INTERNAL_ERROR;
}

CurlTransfer::~CurlTransfer() {
    if (m_multi && m_easy) curl_multi_remove_handle(m_multi, m_easy);
    if (m_easy) curl_easy_cleanup(m_easy);
    if (m_multi) curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_headerList);
}

size_t CurlTransfer::HeaderCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<CurlTransfer*>(self)->OnHeader(std::string_view(data, size * count));
}

size_t CurlTransfer::BodyCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<CurlTransfer*>(self)->OnBody(data, size * count);
}

size_t CurlTransfer::OnHeader(std::string_view raw) {
    m_lastProgress = Clock::now();
    std::string_view line = Trim(raw);
    if (line.substr(0, 5) == "HTTP/") {
        // Every reply on the way (interim, redirect, proxy) starts afresh; the last one counts.
        m_headers.clear();
        m_sawLocation = false;
        m_status = 0;
        size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            // A status of many digits stays a large number (never 2xx) and never overflows.
            for (size_t i = space + 1;
                 i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                m_status = std::min(m_status * 10 + (line[i] - '0'), 1000000);
        }
    } else if (line.empty()) {
        bool interim = m_status < 200;
        bool followed = m_status >= 300 && m_status < 400 && m_sawLocation;
        if (!interim && !followed) m_headersDone = true;
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = Trim(line.substr(0, colon));
            if (EqualsNoCase(name, "Location")) m_sawLocation = true;
            m_headers.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
        }
    }
    return raw.size();
}

size_t CurlTransfer::OnBody(const char* data, size_t size) {
    m_lastProgress = Clock::now();
    m_headersDone = true;
    if (size == 0) return 0;
    if (Buffered() == 0) m_begin = m_end = 0;
    // libcurl hands a network block over in smaller pieces; they gather here up to one block.
    // Beyond that the next piece waits in libcurl, and the connection with it.
    if (m_end + size > m_block.size()) {
        if (Buffered() > 0) {
            m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        m_block.resize(size);
    }
    std::memcpy(m_block.data() + m_end, data, size);
    m_end += size;
    return size;
}

std::optional<std::string> CurlTransfer::Header(std::string_view name) const {
    for (const auto& [key, value] : m_headers)
        if (EqualsNoCase(key, name)) return value;
    return std::nullopt;
}

bool CurlTransfer::Fail(DWORD error) {
    if (m_error == 0) m_error = error;
    return false;
}

void CurlTransfer::CollectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
}

template <typename Ready>
bool CurlTransfer::Pump(Ready ready) {
    if (m_error != 0) return false;
    // The time-out is for this wait alone: the caller may take its time between calls.
    m_lastProgress = Clock::now();
    if (m_deadline && m_lastProgress >= *m_deadline) return Fail(ERROR_INTERNET_TIMEOUT);
    while (!ready() && !m_done) {
        if (m_paused && Buffered() == 0) {
            m_paused = false;
            // Hands over the block libcurl held back, from inside this call.
            if (curl_easy_pause(m_easy, CURLPAUSE_CONT) != CURLE_OK)
                return Fail(ERROR_INTERNET_INTERNAL_ERROR);
            continue;
        }
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            return Fail(ERROR_INTERNET_INTERNAL_ERROR);
        CollectDone();
        if (ready() || m_done) break;

        Clock::time_point now = Clock::now();
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProgress);
        if (idle.count() >= m_stallTimeoutMs) return Fail(ERROR_INTERNET_TIMEOUT);
        long long waitMs = std::min<long long>(m_stallTimeoutMs - idle.count(), 1000);
        if (m_deadline) {
            // A byte now and then keeps the stall timer from ever running out; this one does not
            // restart.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - now);
            if (left.count() <= 0) return Fail(ERROR_INTERNET_TIMEOUT);
            waitMs = std::min<long long>(waitMs, left.count());
        }
        if (curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK)
            return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
    return true;
}

bool CurlTransfer::WaitForHeaders() {
    if (!Pump([this] { return m_headersDone; })) return false;
    if (m_headersDone) return true;
    // The transfer ended before a final reply was complete.
    if (m_result != CURLE_OK) return Fail(ToInternetError(m_result));
    if (m_status == 0) return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    m_headersDone = true;
    return true;
}

bool CurlTransfer::WaitForData(size_t* available) {
    *available = 0;
    if (Buffered() == 0) {
        if (!Pump([this] { return Buffered() > 0; })) return false;
    }
    if (Buffered() > 0) {
        *available = Buffered();
        return true;
    }
    // The end of the body: clean, or the connection's failure.
    if (m_result != CURLE_OK) return Fail(ToInternetError(m_result));
    return true;
}

bool CurlTransfer::Read(void* buffer, size_t count, size_t* read) {
    *read = 0;
    size_t available = 0;
    if (!WaitForData(&available)) return false;
    size_t n = std::min(count, available);
    std::memcpy(buffer, m_block.data() + m_begin, n);
    m_begin += n;
    *read = n;
    return true;
}
