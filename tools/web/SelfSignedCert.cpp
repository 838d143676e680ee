/*
 * Makes a P-256 key and a self-signed certificate and saves both as PEM, unless both files already
 * exist. The certificate is filled in, extended and signed in memory before either file is opened,
 * so a failure up to that point leaves the disk untouched. Deleters tie the key, the certificate
 * and the open files to unique_ptr, so early returns release them.
 */
#include "SelfSignedCert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace qmtools {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The context names the certificate as issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed here whether or not adding it worked.
bool AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

bool EnsureSelfSignedCert(const std::string& certFile, const std::string& keyFile,
                          std::string& error) {
    if (Exists(certFile) && Exists(keyFile)) return true;

    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    if (!key || !cert) {
        error = "cannot create a key pair";
        return false;
    }
    // X.509 versions count from zero: 2 means v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting an hour in the past tolerates a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Clients match the host against the alternative names only. A server's certificate, not an
    // authority: trusted as a pin, it must vouch for nothing but itself.
    if (!AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
        !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth")) {
        error = "cannot add certificate extensions";
        return false;
    }
    // The signature covers every field set above, so new fields or extensions must come before it.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "cannot sign the certificate";
        return false;
    }

    // The mode is narrowed before the unencrypted key is written.
    FilePtr keyOut(std::fopen(keyFile.c_str(), "w"));
    if (!keyOut || chmod(keyFile.c_str(), 0600) != 0 ||
        PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot write " + keyFile;
        return false;
    }
    FilePtr certOut(std::fopen(certFile.c_str(), "w"));
    if (!certOut || PEM_write_X509(certOut.get(), cert.get()) != 1) {
        error = "cannot write " + certFile;
        return false;
    }
    return true;
}

}  // namespace qmtools
