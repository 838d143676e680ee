// CurlTransfer: one HTTP GET over libcurl's multi interface, driven as a pull API. Nothing
// happens on the network except inside WaitForHeaders, WaitForData and Read, and the body is
// taken from the connection one network block at a time as the caller consumes it: while an
// unread block is held, the transfer is paused, so the memory held is one block whatever the size
// of the body.
//
// Contract:
// - Every wait is bounded by the stall time-out: a wait in which no byte arrives for that long
//   fails with ERROR_INTERNET_TIMEOUT. Time between the caller's calls does not count.
// - A transfer time-out, when set, runs from the construction on and does count the time between
//   calls: once it has passed, the wait under way and every later one fail with
//   ERROR_INTERNET_TIMEOUT, whatever still arrives.
// - The reply's own Content-Length does not end the body: the body runs until the server closes
//   the connection (the request asks it to) or the chunked encoding ends. A length that is not a
//   number is therefore no error here, and a body longer than its length arrives whole. Whether
//   the body matches its stated length is the caller's question.
// - Redirects are followed; headers and status are those of the final reply.
// - After a failure every further wait fails with the same error; bytes received before the
//   failure are still handed out first.
// - Errors are Windows internet error codes (InternetApi.h).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/ApiTypes.h"

class CurlTransfer {
  public:
    struct Options {
        std::string url;
        std::vector<std::string> headers;  // one "Name:value" line each
        bool useEnvironmentProxy = true;
        long connectTimeoutMs = 60000;
        long stallTimeoutMs = 30000;
        long transferTimeoutMs = 0;  // 0: none
    };

    explicit CurlTransfer(const Options& options);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // False when the transfer could not even start (bad address, out of memory).
    bool Valid() const { return m_multi && m_easy && m_error == 0; }

    // Runs the transfer until the final reply's status line and headers are in.
    bool WaitForHeaders();
    int Status() const { return m_status; }
    // The trimmed value of the first header of that name (case-insensitive) in the final reply.
    std::optional<std::string> Header(std::string_view name) const;

    // Waits until body bytes are ready or the body has ended; *available is 0 at the end.
    bool WaitForData(size_t* available);
    // Copies at most `count` ready bytes, waiting as WaitForData when none are ready.
    bool Read(void* buffer, size_t count, size_t* read);

    DWORD Error() const { return m_error; }

    // The stall time-out for the waits still to come.
    void SetStallTimeout(long milliseconds) { m_stallTimeoutMs = milliseconds; }

  private:
    using Clock = std::chrono::steady_clock;

    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static size_t BodyCallback(char* data, size_t size, size_t count, void* self);
    size_t OnHeader(std::string_view line);
    size_t OnBody(const char* data, size_t size);

    template <typename Ready>
    bool Pump(Ready ready);
    void CollectDone();
    bool Fail(DWORD error);
    size_t Buffered() const { return m_end - m_begin; }

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_headerList = nullptr;
    long m_stallTimeoutMs;
    Clock::time_point m_lastProgress;
    std::optional<Clock::time_point> m_deadline;

    int m_status = 0;
    bool m_sawLocation = false;
    bool m_headersDone = false;
    std::vector<std::pair<std::string, std::string>> m_headers;

    // At most one network block taken from the connection and not yet read by the caller.
    std::vector<char> m_block;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_paused = false;

    bool m_done = false;
    CURLcode m_result = CURLE_OK;
    DWORD m_error = 0;
};
