#include "update/SelfUpdateWorker.h"

#include <cstring>
#include <future>
#include <system_error>

#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/MessageBox.h"
#include "update/HttpDownload.h"
#include "update/LauncherSignature.h"
#include "update/LauncherSwap.h"
#include "update/MD5Checksum.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

void Report(const CString& text) {
    WriteLog(text);
    MessageBoxW(nullptr, text, nullptr, MB_ICONERROR);
}

// Downloads base + name into the file `target`; the download's result code.
DownloadResult DownloadTo(const CString& base, LPCWSTR name, LPCWSTR target, ULONGLONG maxBytes) {
    CFile file;
    OpenDownloadTarget(file, target);
    DownloadResult r = DownloadUrlToFile(file, base + name, maxBytes);
    file.Abort();
    return r;
}

CString Local(LPCWSTR name) {
    return CString(L"./") + name;
}

// The signature check on a thread of its own, joined by get(); where no thread can be started,
// the check runs on the caller's thread instead.
std::future<bool> CheckSignatureAside(const ed25519::PublicKey& key, const CString& launcher) {
    auto check = [key, launcher] {
        return VerifyLauncherSignature(key, launcher, Local(kLauncherSignatureName));
    };
    try {
        return std::async(std::launch::async, check);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, check);
    }
}

}  // namespace

void CSelfUpdateWorker::NotifyEnd() {
    if (m_notifyEnd) m_notifyEnd();
}

// The new executable is downloaded and verified under a side name, and takes the executable's
// name only once verified, in one rename (update/LauncherSwap.h): whatever stops this thread,
// the folder keeps a runnable launcher. So every failure before the swap only discards the side
// file; the old executable never moved.
void CSelfUpdateWorker::Run() {
    const CString& base = m_strPatchBaseUrl;
    DownloadResult r =
        DownloadTo(base, kLauncherExeName, Local(kLauncherNewName), kMaxLauncherBytes);
    if (r == DL_STOPPED) {
        WriteLog(L"Terminate to download iQMSteamLauncher.exe, Restore Launcher file");
        DiscardDownloadedLauncher();
        return;
    }

    bool verified = false;
    CString message;
    if (r != DL_OK) {
        message.Format(L"%s%d%s", L"Failed to download QMSteamLauncher.exe - (", r, L")");
    } else {
        DownloadResult r2 = DownloadTo(base, kLauncherDigestName, Local(kLauncherDigestName),
                                       kMaxDigestDescriptorBytes);
        if (r2 != DL_OK)
            Report(FormatString(L"%s%d%s", L"Failed to download QMSteamLauncher.exe.MD5 - (", r2,
                                L")"));
        // A signature that did not arrive whole fails its check below; the download logged why.
        std::optional<ed25519::PublicKey> key = UpdatePublicKey();
        if (key)
            DownloadTo(base, kLauncherSignatureName, Local(kLauncherSignatureName),
                       kMaxSignatureFileBytes);
        m_strLocalLauncherPath = Local(kLauncherNewName);
        m_strLocalDigestPath = Local(kLauncherDigestName);
        // The signature is checked beside the digest, on the second processor: both read the
        // whole file, and one after the other they would double the wait before the start.
        std::future<bool> signature;
        if (key) signature = CheckSignatureAside(*key, m_strLocalLauncherPath);
        verified = VerifyDownloadedLauncher();
        bool signatureHolds = !key || signature.get();
        if (!verified) {
            message = L"Failed to check MD5 value of QMSteamLauncher.exe";
        } else if (!signatureHolds) {
            verified = false;
            message = L"Failed to check the signature of QMSteamLauncher.exe";
        }
    }
    if (!verified) Report(message);
    DeleteFileWithRetry(Local(kLauncherDigestName));
    DeleteFileWithRetry(Local(kLauncherSignatureName));

    if (!verified) {
        WriteLog(L"Failed to download Launcher file, Restore Launcher file");
        DiscardDownloadedLauncher();
        NotifyEnd();
        return;
    }

    CWinApp* app = AfxGetApp();
    CString parameters = CString(app ? app->m_lpCmdLine : L"") + kLauncherExeName;
    ShellExecuteRequest request;
    request.verb = L"open";
    request.file = Local(kLauncherExeName);
    request.arguments = CommandLineToArgv(parameters);
    ProcessHandle process;
    bool installed = InstallDownloadedLauncher();
    if (installed && ShellExecuteEx(request, &process)) {
        WaitForInputIdle(process, INFINITE);
        NotifyEnd();
        return;
    }
    WriteLog(L"Failed to start the downloaded Launcher file, Restore Launcher file");
    if (installed)
        RestoreReplacedLauncher();
    else
        DiscardDownloadedLauncher();
    MessageBoxW(nullptr, L"Failed to run QMSteamLauncher.exe", nullptr, MB_ICONERROR);
    NotifyEnd();
}

bool CSelfUpdateWorker::VerifyDownloadedLauncher() {
    CFile file;
    CFileException error;
    if (!file.Open(m_strLocalDigestPath, CFile::modeRead, &error)) return false;
    // The descriptor holds 32 hex digits and a line ending; its first 100 bytes are more than
    // enough, and a longer or binary file is read no further.
    char buffer[100] = {};
    try {
        file.Read(buffer, sizeof buffer);
    } catch (CFileException* e) {
        delete e;
    }
    file.Abort();
    DeleteFileWithRetry(m_strLocalDigestPath);
    CString expected = AnsiToWide(std::string(buffer, strnlen(buffer, sizeof buffer)));
    CString actual;
    try {
        actual = CMD5Checksum::DigestOfFile(m_strLocalLauncherPath);
    } catch (CFileException* e) {
        delete e;
        return false;
    }
    return expected == actual;
}
