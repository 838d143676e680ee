// The start-up's question to the patch server: is there an update for this launcher, and may it
// be installed? Downloads the version descriptor QMSteamLauncher.cfg into the install folder (and
// deletes it once read), then reads the launcher's own version (GetProductVersion, which logs
// it), compares the two and, where they differ and the build takes signed updates only,
// downloads and judges the signed update statement (update/UpdateStatement.h) before anything
// large is fetched.
//
// Answers:
//   kFailed    the descriptor did not arrive or cannot be read: `code` is the download's result
//              code (TARGET_OPEN_FAILED for a descriptor that cannot be read); the caller shows
//              "Failed to download QMSteamLauncher.cfg - (<code>)". Nothing is logged here.
//   kUpToDate  the versions are equal; or there is nothing to install, with one "No update: ..."
//              line why: the own version cannot be read, the run is the restart of an update
//              just installed (`justUpdated`) and another version is still offered, or a genuine
//              statement says so (older than the running launcher and no rollback of its
//              version, another version than the descriptor's, a field it requires that this
//              launcher does not know, or a staged rollout this install is not in:
//              update/Rollout.h).
//   kUpdate    hand over to the self-update with `totalBytes` and `trust`, which says what the
//              worker holds the new executable to, or why it must refuse it (a statement that is
//              missing, forged, unknown or for another product or platform takes the path of a
//              signature that does not hold).
//
// Contract: blocks its caller (the UI thread, before any window is shown) for the downloads;
// nothing throws; no box is shown.
#pragma once

#include <optional>
#include <string>

#include "platform/text/CString.h"
#include "update/HttpDownload.h"
#include "update/UpdateStatement.h"

// A refusal's reason is our own sentence around a few short fields; longer is a hostile field.
inline constexpr size_t kRefusalChars = 300;

// What the worker checks the downloaded executable against.
struct UpdateTrust {
    // False in a build made to take updates on their MD5 descriptor alone.
    bool signedOnly = true;
    // The genuine statement the executable must match (size, SHA-256); set when signedOnly and
    // the statement was accepted.
    std::optional<UpdateStatement> statement;
    // Set when signedOnly and no statement was accepted: one line for the log, why. It may quote
    // the statement's fields, so it goes into the log as an excerpt of kRefusalChars at most.
    std::string refusal;
    // The executable's size as the descriptor states it (0: none readable). It only paces the
    // download's deadline where no statement names the size.
    unsigned long long descriptorSize = 0;
};

struct UpdateCheckResult {
    enum class Answer { kFailed, kUpToDate, kUpdate };
    Answer answer = Answer::kFailed;
    DownloadResult code = DL_OK;
    int totalBytes = 0;
    UpdateTrust trust;
};

UpdateCheckResult CheckForUpdate(const CString& patchBaseUrl, bool justUpdated);
