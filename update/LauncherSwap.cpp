#include "update/LauncherSwap.h"

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"

void RemoveUpdateLeftovers() {
    for (LPCWSTR name :
         {kLauncherNewName, kLauncherDigestName, kLauncherSignatureName, kLauncherStatementName})
        DeleteFileWithRetry(name);
}

void DiscardDownloadedLauncher() {
    DeleteFileWithRetry(kLauncherNewName);
}

bool InstallDownloadedLauncher(CFile& verified) {
    Env* env = Env::Current();
    // Without the data on the disk first, a power cut just after the rename could leave the
    // executable's name on an empty or partial file.
    if (!env->CopyPermissions(kLauncherExeName, kLauncherNewName)) return false;
    try {
        verified.Flush();
    } catch (CFileException* e) {
        delete e;
        return false;
    }
    FilePin pin = FilePin::Take(verified, kLauncherNewName);
    if (!pin.IsValid()) return false;
    // A file open for writing cannot take another name on every system; the pin still knows it.
    verified.Abort();
    if (!ReplaceRunningImage(kLauncherNewName, kLauncherExeName, kLauncherTmpName)) return false;
    if (!pin.IsAt(kLauncherExeName)) {
        RestoreReplacedLauncher();
        return false;
    }
    env->FlushFolder(L".");
    return true;
}

bool RestoreReplacedLauncher() {
    Env* env = Env::Current();
    if (!env->ReplaceFile(kLauncherTmpName, kLauncherExeName)) return false;
    env->FlushFolder(L".");
    return true;
}
