#include "update/LauncherSwap.h"

#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/file/ImageLock.h"
#include "util/FileUtil.h"

namespace {

bool FlushToDisk(LPCWSTR path) {
    CFile file;
    // Opened for writing: Windows flushes only a file its handle may write.
    if (!file.Open(path, CFile::modeReadWrite | CFile::shareDenyNone)) return false;
    try {
        file.Flush();
    } catch (CFileException* e) {
        delete e;
        return false;
    }
    file.Abort();
    return true;
}

}  // namespace

void RemoveUpdateLeftovers() {
    for (LPCWSTR name : {kLauncherNewName, kLauncherDigestName, kLauncherSignatureName})
        DeleteFileWithRetry(name);
}

void DiscardDownloadedLauncher() {
    DeleteFileWithRetry(kLauncherNewName);
}

bool InstallDownloadedLauncher() {
    Env* env = Env::Current();
    // Without the data on the disk first, a power cut just after the rename could leave the
    // executable's name on an empty or partial file.
    if (!env->CopyPermissions(kLauncherExeName, kLauncherNewName) || !FlushToDisk(kLauncherNewName))
        return false;
    if (!ReplaceRunningImage(kLauncherNewName, kLauncherExeName, kLauncherTmpName)) return false;
    env->FlushFolder(L".");
    return true;
}

bool RestoreReplacedLauncher() {
    Env* env = Env::Current();
    if (!env->ReplaceFile(kLauncherTmpName, kLauncherExeName)) return false;
    env->FlushFolder(L".");
    return true;
}
