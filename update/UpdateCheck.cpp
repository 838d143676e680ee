#include "update/UpdateCheck.h"

#include <cwchar>

#include "platform/env/BuildPlatform.h"
#include "platform/file/File.h"
#include "platform/text/Ansi.h"
#include "update/LauncherSwap.h"
#include "update/Probation.h"
#include "update/Rollout.h"
#include "update/TrustRecord.h"
#include "update/UpdateDescriptor.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace {

constexpr wchar_t kDescriptorName[] = L"QMSteamLauncher.cfg";

// The statement's bytes, or nullopt when it did not arrive whole (the download logged why).
// They are kept as they arrive: the file is the download's target, never read back.
std::optional<std::string> DownloadStatement(const CString& base) {
    CString path = InstallPath(kLauncherStatementName);
    std::string arrived;
    CFile file;
    DownloadResult r = OpenDownloadTarget(file, path);
    // A failed open skips the download and keeps its code in r, so the test below ends in nullopt.
    if (r == TARGET_OPENED)
        r = DownloadUrlToFile(file, base + kLauncherStatementName, kMaxStatementBytes,
                              [&arrived](const BYTE* data, DWORD size) {
                                  arrived.append(reinterpret_cast<const char*>(data), size);
                              });
    file.Abort();
    DeleteFileWithRetry(path);
    if (r != DL_OK) return std::nullopt;
    return arrived;
}

std::string BadReleaseWhy(const std::string& version) {
    return "the release " + version + " failed its first start on this install";
}

// The version of the served release when a release has failed its first start here and the
// genuine statement served is of those very bytes; nothing is downloaded without such a record.
std::optional<std::string> RecordedBadOffer(const CString& base) {
    if (!HasBadReleaseRecord() || OwnTrustRecord().unsignedUpdates != 0) return std::nullopt;
    std::optional<std::string> bytes = DownloadStatement(base);
    UpdateStatement statement;
    if (!bytes ||
        ReadSignedStatement(*bytes, TrustedKeys(OwnTrustRecord()), &statement) !=
            StatementRead::kGenuine ||
        !IsRecordedBadRelease(statement.sha256))
        return std::nullopt;
    return statement.version;
}

UpdateTrust JudgeOffer(const CString& base, const CString& ownVersion, const CString& version,
                       const CString& size, bool* ignore) {
    UpdateTrust trust;
    std::optional<std::string> bytes = DownloadStatement(base);
    if (!bytes) {
        trust.refusal = "the signed update statement could not be downloaded";
        return trust;
    }
    UpdateStatement statement;
    switch (ReadSignedStatement(*bytes, TrustedKeys(OwnTrustRecord()), &statement)) {
        case StatementRead::kGenuine:
            break;
        case StatementRead::kUnreadable:
            trust.refusal = "the update statement is unreadable";
            return trust;
        case StatementRead::kUnknownKey:
            trust.refusal = "the update statement is signed by no key this launcher trusts";
            return trust;
        case StatementRead::kBadSignature:
            trust.refusal = "the update statement's signature does not hold";
            return trust;
    }
    StatementJudgement judgement = JudgeStatement(statement, kBuildPlatform, ToUtf8(ownVersion),
                                                  ToUtf8(version), ToUtf8(size));
    if (judgement.verdict == StatementVerdict::kInstall)
        judgement = JudgeRollout(statement, ToUtf8(ownVersion), [] { return LoadInstallId(); });
    // A release that could not start here would fail the same way again at every start.
    if (judgement.verdict == StatementVerdict::kInstall && IsRecordedBadRelease(statement.sha256))
        judgement = {StatementVerdict::kIgnore, BadReleaseWhy(statement.version)};
    switch (judgement.verdict) {
        case StatementVerdict::kInstall:
            trust.statement = statement;
            break;
        case StatementVerdict::kIgnore:
            *ignore = true;
            trust.refusal = judgement.why;
            break;
        case StatementVerdict::kRefuse:
            trust.refusal = judgement.why;
            break;
    }
    return trust;
}

}  // namespace

UpdateCheckResult CheckForUpdate(const CString& patchBaseUrl, bool justUpdated) {
    UpdateCheckResult result;
    const CString descriptorPath = InstallPath(kDescriptorName);
    CFile descriptor;
    OpenDownloadTarget(descriptor, descriptorPath);
    CString url;
    url.Format(L"%s%s", patchBaseUrl.c_str(), kDescriptorName);
    DownloadResult code = DownloadUrlToFile(descriptor, url, kMaxUpdateDescriptorBytes);
    descriptor.Abort();
    CString line1, line2;
    if (code == DL_OK && !ReadUpdateDescriptor(descriptorPath, &line1, &line2))
        code = TARGET_OPEN_FAILED;
    if (code != DL_OK) {
        result.code = code;
        return result;
    }
    DeleteFileWithRetry(descriptorPath);

    const CString ownVersion = GetProductVersion();
    auto noUpdate = [&result](LPCWSTR why) {
        WriteLog(CString(L"No update: ") + why);
        result.answer = UpdateCheckResult::Answer::kUpToDate;
        return result;
    };
    // Without its own version the launcher can tell neither newer from older nor the release it
    // runs from the one offered: whatever it installed would be offered again at every start.
    if (ownVersion.IsEmpty()) return noUpdate(L"the launcher's own version cannot be read");
    if (ownVersion == line1) {
        result.answer = UpdateCheckResult::Answer::kUpToDate;
        return result;
    }
    // The update this run came from was installed a moment ago; an offer that still differs
    // from what runs now would only be installed again, and again at the next restart. Or the
    // release offered has just failed its first start and this is the old launcher started again:
    // the log says so.
    if (justUpdated) {
        if (std::optional<std::string> bad = RecordedBadOffer(patchBaseUrl))
            return noUpdate(FromUtf8(BadReleaseWhy(*bad)).c_str());
        return noUpdate(
            L"this launcher has just been installed by an update and another "
            L"version is still offered");
    }
    const TrustRecord& own = OwnTrustRecord();
    if (own.unsignedUpdates != 0) {
        result.trust.signedOnly = false;
    } else {
        bool ignore = false;
        result.trust = JudgeOffer(patchBaseUrl, ownVersion, line1, line2, &ignore);
        if (ignore) {
            // The reason may quote the statement's own fields: text from the server.
            WriteLog(L"No update: " + LogExcerpt(FromUtf8(result.trust.refusal), kRefusalChars));
            result.answer = UpdateCheckResult::Answer::kUpToDate;
            return result;
        }
    }
    result.answer = UpdateCheckResult::Answer::kUpdate;
    result.totalBytes = UpdateTotalBytes(line2);
    long long stated = std::wcstoll(line2.c_str(), nullptr, 10);
    result.trust.descriptorSize = stated > 0 ? static_cast<unsigned long long>(stated) : 0;
    return result;
}
