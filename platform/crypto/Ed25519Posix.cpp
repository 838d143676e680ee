// Ed25519 over the distribution's libcrypto: the check and the publisher's side.
#include "platform/crypto/Ed25519.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace ed25519 {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

Pkey ReadPrivateKey(const std::string& pem) {
    if (pem.size() > 64 * 1024) return nullptr;
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

std::optional<PublicKey> RawPublicKey(EVP_PKEY* key) {
    PublicKey out{};
    size_t len = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &len) != 1 || len != out.size())
        return std::nullopt;
    return out;
}

}  // namespace

bool Verify(const PublicKey& key, const std::string& signature, const void* message,
            std::size_t size) {
    if (signature.size() != kSignatureBytes) return false;
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // Pure Ed25519 takes no digest of its own: the message goes in whole, in one call.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), static_cast<const unsigned char*>(message),
                            size) == 1;
}

std::optional<KeyPair> GenerateKeyPair() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return std::nullopt;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    std::optional<PublicKey> pub = RawPublicKey(key.get());
    if (len <= 0 || !pub) return std::nullopt;
    return KeyPair{std::string(data, static_cast<size_t>(len)), *pub};
}

std::optional<PublicKey> PublicKeyOf(const std::string& privateKeyPem) {
    Pkey key = ReadPrivateKey(privateKeyPem);
    if (!key) return std::nullopt;
    return RawPublicKey(key.get());
}

std::optional<std::string> Sign(const std::string& privateKeyPem, const void* message,
                                std::size_t size) {
    Pkey key = ReadPrivateKey(privateKeyPem);
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return std::nullopt;
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    std::string signature(kSignatureBytes, '\0');
    size_t len = signature.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &len,
                       static_cast<const unsigned char*>(message), size) != 1 ||
        len != kSignatureBytes)
        return std::nullopt;
    return signature;
}

}  // namespace ed25519
