#include "platform/http/CurlBoundedGet.h"

#include <curl/curl.h>

#include <cstring>
#include <utility>

namespace {

// The bounded GET carries secrets both ways, so over https the peer is checked, and it is checked
// against the given certificate alone when there is one (the system's store would let any public
// authority answer for the service). A chain to that certificate is not enough: one that can sign
// would vouch for any leaf it signed, so the peer's own public key must be the pinned one too. A
// redirect may not fall back to plain text.
void SetPeerChecks(CURL* curl, const BoundedGetRequest& request) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    bool tls = request.url.rfind("https://", 0) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    if (request.publicKey && request.publicKey[0] != '\0')
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, request.publicKey);
    if (!request.certPem || request.certPem[0] == '\0') return;
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_blob pinned{const_cast<char*>(request.certPem), std::strlen(request.certPem),
                     CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &pinned);
    // Schannel (Windows) asks every certificate of the chain for its revocation status, and a
    // pinned certificate of the publisher's own making names no list to ask: a status nobody can
    // give is no refusal, a revoked one still is. OpenSSL checks no revocation here.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

}  // namespace

size_t ReceiveBodyCallback(char* data, size_t size, size_t count, void* buffer) {
    if (!buffer) return 0;
    auto* body = static_cast<ReplyBuffer*>(buffer);
    size_t total = size * count;
    // Whatever runs past the bound is not the short reply asked for, and reading on would only
    // let the server fill memory and hold the caller.
    if (body->received > body->maxBytes || total > body->maxBytes - body->received) return 0;
    body->received += total;
    size_t keep = 0;
    while (keep < total && data[keep] != '\0') ++keep;
    body->bytes.append(data, keep);
    return total;
}

int CurlHttpGetBounded(const BoundedGetRequest& request, std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return kHttpGetNoHandle;
    ReplyBuffer reply;
    reply.maxBytes = request.maxBytes;
    // Taken whole up front, so the write callback never allocates inside libcurl.
    reply.bytes.reserve(request.maxBytes);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveBodyCallback);
    SetPeerChecks(curl, request);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    body = std::move(reply.bytes);
    return static_cast<int>(result);
}
