#include "update/SelfUpdateWorker.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/crypto/Sha256.h"
#include "platform/file/File.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/ui/App.h"
#include "platform/ui/MessageBox.h"
#include "update/CompressedLauncher.h"
#include "update/HttpDownload.h"
#include "update/LauncherSwap.h"
#include "update/MD5Checksum.h"
#include "update/Probation.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

constexpr wchar_t kSignatureFailed[] = L"Failed to check the signature of QMSteamLauncher.exe";
constexpr wchar_t kNotTheSignedExecutable[] =
    L"Update refused: the executable is not the one the signed statement names";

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
    return InstallPath(name);
}

// The new executable's digests and size, taken block by block as the download writes it.
struct ArrivingLauncher {
    CMD5Checksum md5;
    sha256::Hasher sha;
    unsigned long long size = 0;

    DownloadBlockObserver Observer() {
        return [this](const BYTE* data, DWORD count) {
            md5.AddBytes(data, count);
            sha.Add(data, count);
            size += count;
        };
    }
};

// Whether the bytes that arrived are the ones the statement names.
bool MatchesStatement(const UpdateStatement& statement, unsigned long long size,
                      const std::optional<sha256::Digest>& digest) {
    return digest && size == statement.size && sha256::ToHex(*digest) == statement.sha256;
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
    m_strLocalLauncherPath = Local(kLauncherNewName);
    m_strLocalDigestPath = Local(kLauncherDigestName);
    m_strDownloadedDigest.Empty();

    // A statement the start-up could not accept: nothing of this offer is worth downloading.
    if (m_trust.signedOnly && !m_trust.statement) {
        // The reason may quote the statement's own fields: text from the server.
        WriteLog(L"Update refused: " + LogExcerpt(FromUtf8(m_trust.refusal), kRefusalChars));
        Report(kSignatureFailed);
        WriteLog(L"Failed to download Launcher file, Restore Launcher file");
        DiscardDownloadedLauncher();
        NotifyEnd();
        return;
    }

    // Held open from the first byte to the swap: the file whose bytes were digested is the file
    // that takes the executable's name, or the update fails.
    CFile launcher;
    // Made afresh for each form tried; the one that ends the downloads is the one checked.
    std::optional<ArrivingLauncher> attempt;
    auto restart = [&]() -> DownloadBlockObserver {
        attempt.emplace();
        OpenDownloadTarget(launcher, m_strLocalLauncherPath, CFile::shareDenyWrite);
        return attempt->Observer();
    };
    // A smaller form first (update/CompressedLauncher.h): a patch from this release, else the
    // compressed file, each checked whole before it counts; the full file is the fallback.
    SmallerFormOutcome smaller = m_trust.statement
                                     ? FetchSmallerForm(launcher, base, *m_trust.statement, restart)
                                     : SmallerFormOutcome::kNotTaken;
    ULONGLONG limit = m_trust.statement ? m_trust.statement->size : kMaxLauncherBytes;
    // Paced by the size the publisher signed, else by what the descriptor says: a descriptor
    // that claims more than any launcher can be earns no longer wait than the largest one.
    ULONGLONG expected = m_trust.statement        ? m_trust.statement->size
                         : m_trust.descriptorSize ? m_trust.descriptorSize
                                                  : kMaxLauncherBytes;
    DownloadResult r = smaller == SmallerFormOutcome::kStopped ? DL_STOPPED : DL_OK;
    if (smaller == SmallerFormOutcome::kNotTaken)
        r = DownloadUrlToFile(
            launcher, base + kLauncherExeName, limit, restart(),
            PacedDownloadDeadlineMs(std::min<ULONGLONG>(expected, kMaxLauncherBytes)));
    ArrivingLauncher& arriving = *attempt;
    if (r == DL_STOPPED) {
        launcher.Abort();
        WriteLog(L"Terminate to download iQMSteamLauncher.exe, Restore Launcher file");
        DiscardDownloadedLauncher();
        return;
    }

    bool verified = false;
    CString message;
    std::optional<sha256::Digest> digest;
    if (r == DL_TOO_LARGE && m_trust.statement) {
        // More bytes than the publisher signed for: not the executable the statement names.
        WriteLog(kNotTheSignedExecutable);
        message = kSignatureFailed;
    } else if (r != DL_OK) {
        message.Format(L"%s%d%s", L"Failed to download QMSteamLauncher.exe - (", r, L")");
    } else {
        m_strDownloadedDigest = arriving.md5.FinishAsText();
        digest = arriving.sha.Finish();
        DownloadResult r2 =
            DownloadTo(base, kLauncherDigestName, m_strLocalDigestPath, kMaxDigestDescriptorBytes);
        if (r2 != DL_OK)
            Report(FormatString(L"%s%d%s", L"Failed to download QMSteamLauncher.exe.MD5 - (", r2,
                                L")"));
        verified = VerifyDownloadedLauncher();
        if (!verified) {
            message = L"Failed to check MD5 value of QMSteamLauncher.exe";
        } else if (!digest) {
            // The swap reads the bytes again against this digest; without it nothing holds.
            verified = false;
            message = L"Failed to check MD5 value of QMSteamLauncher.exe";
        } else if (m_trust.statement &&
                   !MatchesStatement(*m_trust.statement, arriving.size, digest)) {
            WriteLog(kNotTheSignedExecutable);
            verified = false;
            message = kSignatureFailed;
        }
    }
    if (!verified) Report(message);
    DeleteFileWithRetry(m_strLocalDigestPath);

    if (!verified) {
        RefuseDownloaded(launcher);
        return;
    }

    // A statement signed for a version over another version's bytes must not be taken: the new
    // launcher would find itself older than offered and take the update again, and again.
    const std::string version = m_trust.statement ? m_trust.statement->version : std::string();
    SealedLauncher sealed;
    InstallResult result =
        SealDownloadedLauncher(launcher, arriving.size, *digest, version, &sealed);
    launcher.Abort();
    if (result == InstallResult::kWrongVersion) {
        WriteLog(kNotTheSignedExecutable);
        Report(kSignatureFailed);
        RefuseDownloaded(launcher);
        return;
    }
    if (result != InstallResult::kInstalled) {
        FailToStart();
        return;
    }
    HandOver(sealed);
}

namespace {

CString Widen(const std::string& text) {
    return FromUtf8(text);
}

}  // namespace

// The new launcher runs from its side name before it takes the executable's: the name goes to it
// only once it has shown that it starts on this machine (update/Probation.h). Until then a kill
// of either launcher, or both, leaves the old one under the executable's name.
void CSelfUpdateWorker::HandOver(const SealedLauncher& sealed) {
    CWinApp* app = AfxGetApp();
    const CString parameters = CString(app ? app->m_lpCmdLine : L"") + kLauncherExeName;
    const std::string sha = sha256::ToHex(sealed.digest);
    std::optional<std::string> nonce = MakeProbationNonce();
    if (!nonce) {
        // Without a nonce no proof could be told from a stale one: nothing is started.
        FailToStart();
        return;
    }
    RemoveStartProof();
    std::vector<CString> arguments = CommandLineToArgv(parameters);
    arguments.push_back(ProbationArgument(*nonce));
    WatchedProcess probationer;
    ProbationOutcome outcome;
    if (int error = probationer.Start(Local(kLauncherNewName), arguments); error != 0) {
        outcome = {ProbationOutcome::Kind::kFailed,
                   "it could not be started: error " + std::to_string(error)};
    } else {
        outcome = WatchProbation(probationer, *nonce, ProbationBoundMs(), [] {
            return g_downloadProgress.bStopRequested.load(std::memory_order_relaxed);
        });
    }

    switch (outcome.kind) {
        case ProbationOutcome::Kind::kProved:
            RemoveStartProof();
            if (SwapSealedLauncher(sealed) == InstallResult::kInstalled) {
                WriteLog(L"The new launcher proved itself: it takes the name QMSteamLauncher.exe");
            } else {
                // It runs on as the player's launcher; the old one keeps the name for the next
                // start, which offers the update again.
                WriteLog(
                    L"The new launcher proved itself but could not take the name "
                    L"QMSteamLauncher.exe: the update is offered again at the next start");
            }
            NotifyEnd();
            return;
        case ProbationOutcome::Kind::kEndedFromOutside:
            DiscardDownloadedLauncher();
            WriteLog(L"The new launcher was ended from outside before it proved itself (" +
                     Widen(outcome.why) +
                     L"): QMSteamLauncher.exe is kept and the update is offered again at the "
                     L"next start");
            NotifyEnd();
            return;
        case ProbationOutcome::Kind::kStopped:
            // Asked to stop: the new launcher runs on under its side name, and the old one
            // keeps the executable's.
            return;
        case ProbationOutcome::Kind::kFailed:
            break;
    }

    DiscardDownloadedLauncher();
    RemoveStartProof();
    WriteLog(L"The new launcher failed its first start (" + Widen(outcome.why) +
             L"): QMSteamLauncher.exe is kept and the release recorded as bad");
    RecordBadRelease(sha);
    // The player's start goes on with the launcher that works, as a restart of an update.
    ShellExecuteRequest request;
    request.verb = L"open";
    request.file = Local(kLauncherExeName);
    request.arguments = CommandLineToArgv(parameters);
    ProcessHandle process;
    if (ShellExecuteEx(request, &process)) {
        WaitForInputIdle(process, INFINITE);
    } else {
        WriteLog(L"Failed to start the downloaded Launcher file, Restore Launcher file");
        MessageBoxW(nullptr, L"Failed to run QMSteamLauncher.exe", nullptr, MB_ICONERROR);
    }
    NotifyEnd();
}

void CSelfUpdateWorker::FailToStart() {
    WriteLog(L"Failed to start the downloaded Launcher file, Restore Launcher file");
    DiscardDownloadedLauncher();
    MessageBoxW(nullptr, L"Failed to run QMSteamLauncher.exe", nullptr, MB_ICONERROR);
    NotifyEnd();
}

void CSelfUpdateWorker::RefuseDownloaded(CFile& launcher) {
    launcher.Abort();
    WriteLog(L"Failed to download Launcher file, Restore Launcher file");
    DiscardDownloadedLauncher();
    NotifyEnd();
}

bool CSelfUpdateWorker::VerifyDownloadedLauncher() {
    CFile file;
    CFileException error;
    if (!file.Open(m_strLocalDigestPath, CFile::modeRead, &error)) return false;
    // The descriptor holds 32 hex digits and a line ending; its first 100 bytes are more than
    // enough, and a longer or binary file is read no further.
    char buffer[100] = {};
    // A read that fails part way leaves what it got, which then fails the compare.
    CatchFileException([&] { file.Read(buffer, sizeof buffer); });
    file.Abort();
    DeleteFileWithRetry(m_strLocalDigestPath);
    CString expected = AnsiToWide(std::string(buffer, strnlen(buffer, sizeof buffer)));
    if (!m_strDownloadedDigest.IsEmpty()) return expected == m_strDownloadedDigest;
    CString actual;
    if (CatchFileException([&] { actual = CMD5Checksum::DigestOfFile(m_strLocalLauncherPath); }))
        return false;
    return expected == actual;
}
