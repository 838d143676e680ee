#include "update/Probation.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/crypto/Random.h"
#include "platform/env/Env.h"
#include "platform/file/File.h"
#include "platform/process/ShellExecute.h"
#include "platform/text/Ansi.h"
#include "platform/text/Hex.h"
#include "update/LauncherSwap.h"
#include "util/FileUtil.h"

namespace {

constexpr std::size_t kNonceBytes = 16;
constexpr std::size_t kSha256Digits = 64;
// Often enough that the swap follows the proof at once, seldom enough to cost nothing.
constexpr DWORD kPollMs = 50;

// The line a file of ours holds: `digits` hex digits, and at most a line end after them.
std::optional<std::string> ReadLine(LPCWSTR name, std::size_t digits) {
    CFile file;
    // Only the name itself: a link planted there leads to bytes of the planter's choice.
    if (!file.Open(InstallPath(name), CFile::modeRead | CFile::modeNoLink | CFile::shareDenyWrite))
        return std::nullopt;
    char bytes[kSha256Digits + 2];
    UINT got = 0;
    if (CatchFileException([&] { got = file.Read(bytes, sizeof bytes); })) return std::nullopt;
    std::string_view text(bytes, got);
    if (text.size() == digits + 1 && text.back() == '\n') text.remove_suffix(1);
    if (!IsLowerHex(text, digits)) return std::nullopt;
    return std::string(text);
}

// Whatever the name held loses the name only (a link's target keeps its bytes); the line goes
// into a file made new and is on the disk before it counts.
bool WriteLine(LPCWSTR name, const std::string& line) {
    const CString path = InstallPath(name);
    DeleteFileWithRetry(path);
    CFile file;
    if (!file.Open(path, CFile::modeCreateNew | CFile::modeWrite | CFile::shareDenyWrite))
        return false;
    const std::string text = line + "\n";
    return !CatchFileException([&] {
        file.Write(text.data(), static_cast<UINT>(text.size()));
        file.Flush();
        file.Close();
    });
}

std::string Describe(const ChildEnd& end) {
    // Windows gives a crash as an exception status, Linux as the signal.
    if (end.code < 0xC0000000) return "signal " + std::to_string(end.code);
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(end.code));
    return text;
}

}  // namespace

std::optional<std::string> MakeProbationNonce() {
    unsigned char raw[kNonceBytes];
    if (!crypto::RandomBytes(raw, sizeof raw)) return std::nullopt;
    return ToLowerHex(raw, sizeof raw);
}

CString ProbationArgument(const std::string& nonce) {
    return CString(kProbationArgumentPrefix) + FromUtf8(nonce);
}

std::optional<std::string> ProbationNonceOf(const CString& commandLine) {
    const CString prefix = kProbationArgumentPrefix;
    for (const CString& arg : CommandLineToArgv(commandLine)) {
        if (arg.compare(0, prefix.size(), prefix) != 0) continue;
        std::string nonce = ToUtf8(arg.substr(prefix.size()));
        if (IsLowerHex(nonce, 2 * kNonceBytes)) return nonce;
    }
    return std::nullopt;
}

DWORD ProbationBoundMs() {
    const char* text = std::getenv("QM_PROBATION_MS");
    if (!text) return kDefaultProbationMs;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 0x7FFFFFFFul)
        return kDefaultProbationMs;
    return static_cast<DWORD>(value);
}

bool WriteStartProof(const std::string& nonce) {
    return WriteLine(kLauncherProofName, nonce);
}

bool HasStartProof(const std::string& nonce) {
    std::optional<std::string> held = ReadLine(kLauncherProofName, 2 * kNonceBytes);
    return held && *held == nonce;
}

void RemoveStartProof() {
    DeleteFileWithRetry(InstallPath(kLauncherProofName));
}

bool RecordBadRelease(const std::string& sha256) {
    return IsLowerHex(sha256, kSha256Digits) && WriteLine(kBadReleaseName, sha256);
}

bool IsRecordedBadRelease(const std::string& sha256) {
    std::optional<std::string> held = ReadLine(kBadReleaseName, kSha256Digits);
    return held && *held == sha256;
}

bool HasBadReleaseRecord() {
    return ReadLine(kBadReleaseName, kSha256Digits).has_value();
}

ProbationOutcome WatchProbation(WatchedProcess& child, const std::string& nonce, DWORD boundMs,
                                const std::function<bool()>& stopRequested) {
    Env* env = Env::Current();
    const DWORD start = env->GetTickCount();
    using Kind = ProbationOutcome::Kind;
    for (;;) {
        if (HasStartProof(nonce)) return {Kind::kProved, std::string()};
        ChildEnd end;
        if (!child.Poll(&end)) {
            child.End();
            return {Kind::kFailed, "it could not be watched"};
        }
        if (end.kind != ChildEnd::Kind::kRunning) {
            // A launcher that proved itself and then ended at once (a box answered, a window
            // closed) has still started here.
            if (HasStartProof(nonce)) return {Kind::kProved, std::string()};
            switch (end.kind) {
                case ChildEnd::Kind::kExited:
                    return {Kind::kFailed, "it ended with code " + std::to_string(end.code)};
                case ChildEnd::Kind::kCrashed:
                    return {Kind::kFailed, "it crashed: " + Describe(end)};
                default:
                    return {Kind::kEndedFromOutside,
                            end.code == 0 ? std::string("exit code 0") : Describe(end)};
            }
        }
        if (stopRequested && stopRequested()) return {Kind::kStopped, std::string()};
        // Unsigned distance: a timer that wraps during the watch still ends it.
        if (env->GetTickCount() - start >= boundMs) {
            child.End();
            if (HasStartProof(nonce)) return {Kind::kProved, std::string()};
            return {Kind::kFailed,
                    "no proof of its start within " + std::to_string(boundMs) + " ms"};
        }
        env->Sleep(kPollMs);
    }
}
