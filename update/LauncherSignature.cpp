#include "update/LauncherSignature.h"

#include <string>

#include "platform/file/File.h"
#include "platform/file/MappedFile.h"
#include "update/TrustRecord.h"

namespace {

constexpr int kDigestDescriptorBytes = 33;

// Reads at most `limit` bytes; nullopt when the file cannot be opened or read, or is longer.
std::optional<std::string> ReadWhole(LPCWSTR path, std::uint64_t limit) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return std::nullopt;
    std::optional<std::string> whole;
    CatchFileException([&] {
        ULONGLONG length = file.GetLength();
        if (length > limit) return;
        std::string bytes(static_cast<size_t>(length) + 1, '\0');
        // One byte more than the length says: a file that grew since is refused, not cut.
        UINT got = file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
        if (got != length) return;
        bytes.resize(got);
        whole = std::move(bytes);
    });
    return whole;
}

}  // namespace

std::optional<ed25519::PublicKey> UpdatePublicKey() {
    std::vector<ed25519::PublicKey> keys = TrustedKeys(OwnTrustRecord());
    if (keys.empty()) return std::nullopt;
    return keys.front();
}

int UpdateDescriptorBytes() {
    return kDigestDescriptorBytes;
}

bool VerifyLauncherSignature(const ed25519::PublicKey& key, LPCWSTR launcherPath,
                             LPCWSTR signaturePath) {
    std::optional<std::string> signature = ReadWhole(signaturePath, ed25519::kSignatureBytes);
    if (!signature || signature->size() != ed25519::kSignatureBytes) return false;
    // Writers are refused while the bytes are checked (the launcher's own file classes honour it).
    CFile guard;
    if (!guard.Open(launcherPath, CFile::modeRead | CFile::shareDenyWrite)) return false;
    // Mapped, not read: a launcher of tens of MiB is checked without a copy of it in memory.
    MappedFile launcher;
    if (!launcher.Open(launcherPath, kMaxSignedLauncherBytes)) return false;
    return ed25519::Verify(key, *signature, launcher.Data(), launcher.Size());
}
