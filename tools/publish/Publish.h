// The publisher's side of the self-update: a signing key pair, a patch folder written so that a
// server never serves a half-published set, and the check of a folder (or of what a live patch
// server serves) as the launcher reads it.
//
// The patch folder holds QMSteamLauncher.exe, its smaller forms (PublishOptions),
// QMSteamLauncher.exe.MD5 (exactly the 32 lowercase digits of its digest), QMSteamLauncher.exe.sig
// (its 64-byte Ed25519 signature, for launchers that predate the statement),
// QMSteamLauncher.exe.statement (the signed update statement, update/UpdateStatement.h) and
// QMSteamLauncher.cfg (the executable's own version, then its size in bytes, each line ended by CR
// LF). Errors come back as one line of text each; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace publish {

// Writes a new private key (PEM, mode 0600; an existing file or link is never replaced) and gives
// the public key as the 64 hexadecimal digits the launcher's build setting takes.
bool Keygen(const std::string& privateKeyPath, std::string* publicKeyHex, std::string* error);

struct PublishOptions {
    // A rollback: the release is older than the one the folder serves, and the statement names
    // that served version as one it rolls back (with those the served release itself rolled
    // back, so players who have not started since are not left behind).
    bool downgrade = false;
    // More versions the rollback replaces, each a version text newer than the release; only
    // with downgrade.
    std::vector<std::string> replaces;
    // A folder that keeps every published executable with its statement
    // (<version>-<first 16 digits of its SHA-256>/), so a later release can be judged against
    // every launcher players may still run; empty: none kept. A release that would strand the
    // newest launcher there of its platform is refused unless `force`.
    std::string history = {};  // initialised, as callers build the options as aggregates
    bool force = false;
    // The smaller forms written beside the executable and bound by the statement: the
    // executable compressed (QMSteamLauncher.exe.zst), and a patch from each of the last
    // `patches` releases of the history's platform (QMSteamLauncher.exe.from-<16 hex>.zst, zstd
    // with that release's executable as the reference), each kept only when smaller than the
    // compressed file. `fullOnly` writes neither: the launchers take the full file.
    unsigned patches = kDefaultPatches;
    bool fullOnly = false;
    // zstd's level for both (1..19); long matching is always on.
    int level = kDefaultLevel;
    static constexpr unsigned kDefaultPatches = 3;
    static constexpr int kDefaultLevel = 19;
};

// A share of installs as the publisher writes it ("10%", "0.5%", "100%": at most two decimals,
// at most 100%) in basis points; nullopt for any other text.
std::optional<unsigned> ParseRolloutPercent(const std::string& text);

// Publishes the launcher executable into the folder, after refusing (with nothing in the folder
// changed) a release that would strand players: one that trusts no key or not the key it is
// signed with, one that the release the folder serves now would not take (it does not trust the
// key), one not newer than the folder's release (the same executable again is a republish, which
// keeps what the served statement rolls back), a downgrade that is not older than it or names
// more than a statement holds, and one for another platform than the folder's. The platform is the
// one the executable's own header names (ELF x86-64 of class 64: linux-x64; PE AMD64: windows-x64,
// I386: windows-x86); any other machine, or a trusted-key record naming another platform, is
// refused. Each file is written under a temporary name, flushed and renamed; the descriptor comes
// last, so a reader that sees the new version also finds the files it names.
// A republish (the same executable again) keeps the served statement's rollout and cohort:
// repairing a folder widens no rollout.
bool Publish(const std::string& privateKeyPath, const std::string& launcherPath,
             const std::string& folder, std::string* error, const PublishOptions& options = {});

// Publishes as Publish does, the release staged: it goes to `basisPoints` (0..10000) of installs,
// drawn with a cohort made at random for it, and the statement requires its reader to know the
// rollout.
bool PublishStaged(const std::string& privateKeyPath, const std::string& launcherPath,
                   const std::string& folder, unsigned basisPoints, std::string* error,
                   const PublishOptions& options = {});

// Signs the statement the folder serves again with another rollout, under the key that signed
// it: the executable, its version, digests and cohort stay (a cohort made when the release had
// none), so installs that took the release keep it and a widened rollout adds to them; at 0 it is
// halted for the installs that have not taken it. The statement is written as Publish writes its
// files; nothing is changed when the served statement is not genuine under the key, does not
// match the served executable, or requires a field this tool does not know.
bool Rollout(const std::string& privateKeyPath, unsigned basisPoints, const std::string& folder,
             std::string* error);

// Checks the folder as a launcher trusting `publicKeysHex` (64 hexadecimal digits each,
// comma-separated) would take the update: the statement genuine and naming this program, this
// platform, the executable's version, size and digest; the descriptor's version and size; the
// MD5 descriptor; the raw signature; the executable trusting the key that signed it, and built for
// the platform its record names. Returns one line per fault; none when the launcher would take it.
struct CheckOptions {
    // When set, the check also judges the statement as a launcher of this version would, and a
    // release such a launcher would not take is a fault.
    std::string launcherVersion;
};
// `notes`, when given, receives lines that are no fault but change who takes the release: a
// rollback and the versions it replaces, a staged rollout and its cohort.
std::vector<std::string> Check(const std::string& publicKeysHex, const std::string& folder,
                               const CheckOptions& options = {},
                               std::vector<std::string>* notes = nullptr);

// The same check of what players download from a live patch server: every file fetched from
// `baseUrl` (the base address, ending in '/') by the launcher's own download
// (update/HttpDownload.h: its rules for status, Content-Length, redirects and deadlines, with the
// launcher's limit for each file) into a private temporary folder, removed afterwards. A file that
// does not arrive is a fault naming it, the launcher's result code, what the launcher would then
// show or do, and the line it logs. The downloads run with the private folder as the current
// folder, so their launcher log goes with it; not for a program that runs other threads meanwhile.
// `notes`, when given, receives the folder check's notes on what arrived (a rollback, a rollout).
std::vector<std::string> CheckUrl(const std::string& publicKeysHex, const std::string& baseUrl,
                                  std::vector<std::string>* notes = nullptr);

// Judges what the patch folder serves as every launcher kept in the history folder would meet it:
// one line each, "<version> (<first 16 digits of its SHA-256>): " and then "takes it",
// "stranded: <why>" (a key it does not trust, a statement format it does not read, a field it is
// told to understand and may not), "ignores it: <why>" (it is newer, or this version), "not its
// platform: ..." or "cannot tell: <why>" (an entry whose files do not say). `stranded` is set when
// any line is a stranded or a cannot-tell one; `error` when the history or the folder's statement
// cannot be read at all.
enum class HistoryVerdict { kTakes, kStranded, kIgnores, kNotItsPlatform, kCannotTell };
// One launcher of the history as the check judged it, for what is done with it next (a run).
struct HistoryEntry {
    HistoryVerdict verdict = HistoryVerdict::kCannotTell;
    std::string executable;  // the kept executable's path
    std::string version;     // empty when it cannot be told
    std::string platform;    // likewise
};
struct HistoryReport {
    std::vector<std::string> lines;
    std::vector<HistoryEntry> entries;  // one a launcher, in the order of the lines
    bool stranded = false;
    std::string error;
};
HistoryReport CheckHistory(const std::string& historyFolder, const std::string& folder);

}  // namespace publish
