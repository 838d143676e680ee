// CurlBoundedGet: the internet API's bounded GET (InternetApi::HttpGetBounded) on libcurl's easy
// interface, the same code on both systems: over OpenSSL on Linux, over Schannel on Windows.
//
// Contract: one transfer, run to its end on the calling thread; its result is libcurl's code
// (CURLE_OK, 0, on success) or kHttpGetNoHandle when libcurl gives no handle. libcurl's global
// initialisation is the one the first handle makes; nothing here cleans it up. Over https the
// peer must show the request's certificate (a chain to it and, when one is named, its very public
// key) or, with none given, one the system's store trusts; a redirect never leaves https.
// libcurl over Schannel matches the certificate's DNS names only, so there an https address given
// by IP address fails against any certificate.
#pragma once

#include <cstddef>
#include <string>

#include "platform/http/InternetApi.h"

// What ReceiveBodyCallback collects: the body's bytes, each piece cut at its first NUL byte,
// and the count of every byte received, NULs included, which the bound applies to.
struct ReplyBuffer {
    std::string bytes;
    size_t received = 0;
    size_t maxBytes = 0;
};

// Takes a piece into a ReplyBuffer; 0 (libcurl aborts with a write error) without a buffer or
// past the buffer's bound.
size_t ReceiveBodyCallback(char* data, size_t size, size_t count, void* buffer);

int CurlHttpGetBounded(const BoundedGetRequest& request, std::string& body);
