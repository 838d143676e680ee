// The new launcher's probation. The self-update starts the verified new executable from its side
// name (QMSteamLauncher.new) while the executable's name still holds the running launcher, and
// the new launcher takes that name only once it has proved that it starts on this machine: its
// start-up has answered its own update check. So at every instant the executable's name holds
// either the old launcher or one that has started here, and a release that cannot start (a
// crash, a missing library, a hang before its check) puts the old one back by itself instead of
// stranding the install.
//
// The two launchers speak through files in the install folder, made afresh as the update's other
// files are (a name planted there is removed as a name and never written through):
//   QMSteamLauncher.proof  written by the new launcher once its check has answered; it holds the
//                          nonce its predecessor gave it (`-probation:<nonce>` among its
//                          arguments), so a proof left by an earlier hand-over proves nothing
//   QMSteamLauncher.bad    the SHA-256 of the last release that failed its first start here;
//                          the update check takes a statement of those bytes as no update
//
// Contract: the functions run on whichever thread drives their side of the hand-over; they log
// nothing (the callers do) and show nothing; nothing throws.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/process/WatchedProcess.h"
#include "platform/text/CString.h"
#include "update/LauncherSwap.h"

constexpr wchar_t kBadReleaseName[] = L"QMSteamLauncher.bad";
constexpr wchar_t kProbationArgumentPrefix[] = L"-probation:";
// How long the predecessor waits for the proof: a start-up that has not reached its update check
// in a minute is hung, on any machine that can run the game.
inline constexpr DWORD kDefaultProbationMs = 60000;

// A fresh nonce, 32 lowercase hex digits; nullopt when no random bytes can be had.
std::optional<std::string> MakeProbationNonce();
// The argument that puts the new launcher on probation.
CString ProbationArgument(const std::string& nonce);
// The nonce of a launcher started on probation: the argument `-probation:` followed by exactly
// 32 lowercase hex digits, among the arguments of `commandLine` (split by the Windows rules).
std::optional<std::string> ProbationNonceOf(const CString& commandLine);
// The watch's bound in milliseconds: QM_PROBATION_MS when it holds a positive number (tests),
// else kDefaultProbationMs.
DWORD ProbationBoundMs();

// The new launcher's side: its proof, made afresh and written to the disk. False when it could
// not be written (the predecessor then ends it when its time is up).
bool WriteStartProof(const std::string& nonce);
// The predecessor's side: whether the proof holds `nonce`; a link or a file of other bytes
// proves nothing.
bool HasStartProof(const std::string& nonce);
void RemoveStartProof();

// Records `sha256` (64 lowercase hex digits) as the release that failed its first start here,
// in place of any earlier record.
bool RecordBadRelease(const std::string& sha256);
// Whether `sha256` is the release recorded as bad; a missing, linked or unreadable record is none.
bool IsRecordedBadRelease(const std::string& sha256);
// Whether any release is recorded as bad.
bool HasBadReleaseRecord();

struct ProbationOutcome {
    enum class Kind {
        kProved,            // the proof came (before or as the new launcher ended)
        kFailed,            // it ended by a fault of its own, or gave no proof in time (ended)
        kEndedFromOutside,  // it was ended from outside before it proved itself
        kStopped,           // the predecessor was asked to stop watching; the child runs on
    };
    Kind kind = Kind::kFailed;
    std::string why;  // for the log: "it ended with code 3", "signal 15", ...
};
// Watches the started new launcher until it proves itself, ends, `boundMs` pass (then it is
// ended by its own handle) or `stopRequested` says so, polling through the Env seam.
ProbationOutcome WatchProbation(WatchedProcess& child, const std::string& nonce, DWORD boundMs,
                                const std::function<bool()>& stopRequested);
