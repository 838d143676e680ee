#include "update/LauncherSwap.h"

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"

CString InstallPath(LPCWSTR name) {
    return PathInInstallFolder(name);
}

void RemoveUpdateLeftovers() {
    for (LPCWSTR name :
         {kLauncherNewName, kLauncherDigestName, kLauncherSignatureName, kLauncherStatementName})
        DeleteFileWithRetry(InstallPath(name));
}

void DiscardDownloadedLauncher() {
    DeleteFileWithRetry(InstallPath(kLauncherNewName));
}

bool InstallDownloadedLauncher(CFile& verified, ULONGLONG size) {
    Env* env = Env::Current();
    const CString exe = InstallPath(kLauncherExeName);
    const CString side = InstallPath(kLauncherNewName);
    if (!verified.CopyPermissionsFrom(exe)) return false;
    // Without the data on the disk first, a power cut just after the rename could leave the
    // executable's name on an empty or partial file.
    if (CatchFileException([&] { verified.Flush(); })) return false;
    // Another writer may have put another file there, or cut this one short.
    FilePin pin = FilePin::Take(verified, side);
    if (!pin.IsAt(side, size)) return false;
    // A file open for writing cannot take another name on every system; the pin still knows it.
    verified.Abort();
    if (!ReplaceRunningImage(side, exe, InstallPath(kLauncherTmpName))) return false;
    if (!pin.IsAt(exe, size)) {
        RestoreReplacedLauncher();
        return false;
    }
    env->FlushFolder(GetInstallFolder());
    return true;
}

bool RestoreReplacedLauncher() {
    Env* env = Env::Current();
    if (!env->ReplaceFile(InstallPath(kLauncherTmpName), InstallPath(kLauncherExeName)))
        return false;
    env->FlushFolder(GetInstallFolder());
    return true;
}
