// A throw-away TLS identity for the local HTTPS listener.
//
// Contract: EnsureSelfSignedCert leaves a PEM certificate at certFile and its PEM private key at
// keyFile. Existing files are kept as they are; otherwise a new P-256 key and a self-signed
// certificate valid for IP 127.0.0.1 and DNS localhost (ten years) are written. The certificate is
// its own authority, so a client can trust exactly it. Returns false with `error` filled on
// failure.
#pragma once

#include <string>

namespace qmtools {

bool EnsureSelfSignedCert(const std::string& certFile, const std::string& keyFile,
                          std::string& error);

}  // namespace qmtools
