#include "update/LauncherSwap.h"

#include <optional>
#include <vector>

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "platform/text/Ansi.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"

CString InstallPath(LPCWSTR name) {
    return PathInInstallFolder(name);
}

void RemoveUpdateLeftovers(bool keepSideFile) {
    for (LPCWSTR name : {kLauncherNewName, kLauncherDigestName, kLauncherSignatureName,
                         kLauncherStatementName, kLauncherProofName}) {
        if (keepSideFile && name == kLauncherNewName) continue;
        DeleteFileWithRetry(InstallPath(name));
    }
}

void DiscardDownloadedLauncher() {
    DeleteFileWithRetry(InstallPath(kLauncherNewName));
}

namespace {

// Whether `file`, read from its first byte to its end, is `size` bytes with the SHA-256 `digest`.
bool HoldsBytes(CFile& file, ULONGLONG size, const sha256::Digest& digest) {
    sha256::Hasher hasher;
    ULONGLONG total = 0;
    std::vector<char> block(64 * 1024);
    bool readAll = !CatchFileException([&] {
        file.SeekToBegin();
        // A file that grew is read no further than one block past the size it must have.
        while (total <= size) {
            UINT n = file.Read(block.data(), static_cast<UINT>(block.size()));
            if (n == 0) break;
            hasher.Add(block.data(), n);
            total += n;
        }
    });
    std::optional<sha256::Digest> read = hasher.Finish();
    return readAll && total == size && read && *read == digest;
}

// Opens `path` for reading, other writers shut out (on Windows no handle with write access may
// be open beside it or opened while it is), as the pinned file at `size` bytes.
bool OpenPinned(CFile& file, LPCWSTR path, const FilePin& pin, ULONGLONG size) {
    return file.Open(path, CFile::modeRead | CFile::shareDenyWrite) && pin.IsAt(path, size) &&
           file.IsFileAt(path);
}

bool HasVersion(LPCWSTR path, const std::string& version) {
    std::optional<ReleaseVersion> own = ParseReleaseVersion(ToUtf8(ProductVersionOfFile(path)));
    std::optional<ReleaseVersion> wanted = ParseReleaseVersion(version);
    return own && wanted && *own == *wanted;
}

}  // namespace

InstallResult SealDownloadedLauncher(CFile& download, ULONGLONG size, const sha256::Digest& digest,
                                     const std::string& version, SealedLauncher* sealed) {
    const CString exe = InstallPath(kLauncherExeName);
    const CString side = InstallPath(kLauncherNewName);
    if (!download.CopyPermissionsFrom(exe)) return InstallResult::kFailed;
    // Without the data on the disk first, a power cut just after the rename could leave the
    // executable's name on an empty or partial file.
    if (CatchFileException([&] { download.Flush(); })) return InstallResult::kFailed;
    // Another writer may have put another file there, or cut this one short.
    FilePin pin = FilePin::Take(download, side);
    if (!pin.IsAt(side, size)) return InstallResult::kFailed;
    download.Abort();
    {
        CFile reader;
        if (!OpenPinned(reader, side, pin, size)) return InstallResult::kFailed;
        if (!version.empty() && !HasVersion(side, version)) return InstallResult::kWrongVersion;
        if (!HoldsBytes(reader, size, digest) || !reader.IsFileAt(side))
            return InstallResult::kFailed;
        // Closed before anything runs it or renames it: on Windows a handle that shares no
        // deletion refuses the rename, and on Linux no writer may hold a file that is started.
    }
    sealed->pin = std::move(pin);
    sealed->size = size;
    sealed->digest = digest;
    return InstallResult::kInstalled;
}

InstallResult SwapSealedLauncher(const SealedLauncher& sealed) {
    Env* env = Env::Current();
    const CString exe = InstallPath(kLauncherExeName);
    const CString side = InstallPath(kLauncherNewName);
    if (!sealed.pin.IsAt(side, sealed.size)) return InstallResult::kFailed;
    if (!ReplaceRunningImage(side, exe, InstallPath(kLauncherTmpName)))
        return InstallResult::kFailed;
    bool intact = false;
    {
        CFile reader;
        intact = OpenPinned(reader, exe, sealed.pin, sealed.size) &&
                 HoldsBytes(reader, sealed.size, sealed.digest) && reader.IsFileAt(exe);
    }
    if (!intact) {
        RestoreReplacedLauncher();
        return InstallResult::kFailed;
    }
    env->FlushFolder(GetInstallFolder());
    return InstallResult::kInstalled;
}

InstallResult InstallDownloadedLauncher(CFile& download, ULONGLONG size,
                                        const sha256::Digest& digest, const std::string& version) {
    SealedLauncher sealed;
    InstallResult result = SealDownloadedLauncher(download, size, digest, version, &sealed);
    return result == InstallResult::kInstalled ? SwapSealedLauncher(sealed) : result;
}

bool RestoreReplacedLauncher() {
    Env* env = Env::Current();
    const CString exe = InstallPath(kLauncherExeName);
    const CString old = InstallPath(kLauncherTmpName);
    if (!env->ReplaceFile(old, exe)) {
        // The new launcher may run already (it was started before the swap), and Windows renames
        // a running image but never replaces it: it gives its name up first.
        const CString side = InstallPath(kLauncherNewName);
        if (!env->MoveFile(exe, side)) return false;
        if (!env->ReplaceFile(old, exe)) {
            env->MoveFile(side, exe);
            return false;
        }
    }
    env->FlushFolder(GetInstallFolder());
    return true;
}
