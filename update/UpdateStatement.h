// The signed update statement: what the publisher says of one release, beside the executable on
// the patch server (QMSteamLauncher.exe.statement). The version descriptor and the MD5
// descriptor come from the same unauthenticated server; only the statement carries the
// publisher's word, and it binds everything the launcher acts on: which program, for which
// platform, which version, which bytes.
//
// The format (text, at most 4 KiB, LF line ends):
//
//   QMUPDATE 1                    the first line: the format and its version
//   product=QMSteamLauncher
//   platform=linux-x64            windows-x64, windows-x86
//   version=1.0.0.2               the executable's own version block, as ParseReleaseVersion reads
//   size=1234567                  the executable's size in bytes
//   sha256=<64 lowercase hex>     the executable's SHA-256 digest
//   key=<16 lowercase hex>        the signing key's id (KeyId)
//   signed=2026-12-19T16:00:00Z   when it was signed (for people; the launcher does not read it)
//   downgrade=1.0.0.3,1.0.0.4     optional: the versions this release rolls back (each newer than
//                                 `version`, none twice, at most kMaxDowngradeVersions)
//   rollout=1000                  optional, with cohort: the basis points of installs (0..10000)
//                                 that take the release; absent: every install
//   cohort=<16 lowercase hex>     with rollout: the release's own draw, so that each release
//                                 picks its own installs
//   zst=<name> <size> <sha256>    optional: the executable compressed (its file's name, which
//                                 must be kCompressedLauncherName, size and SHA-256)
//   patches=<name> <size> <sha256> <base sha256>,...
//                                 optional: patches from earlier releases, each compressed with
//                                 that release's executable (the base, named by its full
//                                 SHA-256) as the reference; the name must be PatchLauncherName of
//                                 the base; no base twice, none the release itself, at most
//                                 kMaxPatchForms
//   requires=rollout,cohort       optional: fields a launcher must understand to act on the
//                                 statement (names of lowercase letters, digits, '-', '_'; none
//                                 twice, at most kMaxRequiredFields)
//   signature=<128 lowercase hex> the last line: Ed25519 over every byte before this line
//
// A reader takes the fields it knows and ignores any other "name=value" line (still covered by
// the signature), so later fields never strand an installed launcher; a field it knows given
// twice, a line that is not "name=value", or another format version makes the statement
// unreadable.
//
// A reader ignores what it does not know, so a field that narrows who takes a release (a rollout)
// would be read past by an older one and widen to everyone; `requires` names such fields, and a
// launcher that finds one there it does not know takes no update. A known field named there must
// be present, or the statement is unreadable.
//
// The smaller forms are offers only: a launcher that does not read them, or finds them broken,
// takes the full executable, which the statement binds as before. So they are never named in
// `requires`.
//
// A rollback names the versions it replaces because nothing else binds it to a moment: the files
// are plain, and whoever kept a rollback set could serve it again to any later launcher, taking
// it back to a release that may still trust a key revoked since.
//
// Contract: pure functions of their arguments; nothing throws, nothing is logged. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "update/ReleaseVersion.h"

constexpr wchar_t kLauncherStatementName[] = L"QMSteamLauncher.exe.statement";
constexpr unsigned long long kMaxStatementBytes = 4 * 1024;
inline constexpr char kStatementProduct[] = "QMSteamLauncher";

inline constexpr std::size_t kMaxDowngradeVersions = 8;
inline constexpr unsigned kFullRollout = 10000;
inline constexpr std::size_t kMaxRequiredFields = 16;
inline constexpr std::size_t kMaxPatchForms = 8;
inline constexpr char kCompressedLauncherName[] = "QMSteamLauncher.exe.zst";

// The name of the patch from the release whose executable has the SHA-256 `baseSha256` (64 hex
// digits): "QMSteamLauncher.exe.from-<its first 16 digits>.zst".
std::string PatchLauncherName(std::string_view baseSha256);

// A smaller form of the executable on the patch server, as the statement binds it.
struct LauncherFormFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;      // of the form's own bytes, 64 lowercase hexadecimal digits
    std::string baseSha256;  // a patch's base executable; empty for the compressed file

    bool operator==(const LauncherFormFile&) const = default;
};

struct UpdateStatement {
    std::string product;
    std::string platform;
    std::string version;  // as written; ReleaseVersion reads it
    std::uint64_t size = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits
    std::string keyId;
    std::string signedAt;
    // The versions this release rolls back, as written; empty: not a rollback.
    std::vector<std::string> downgrade;
    // The basis points of installs that take the release; kFullRollout when none is named.
    unsigned rollout = kFullRollout;
    // 16 lowercase hexadecimal digits with a rollout; empty without one.
    std::string cohort;
    // The fields the statement requires a reader to understand, as written; empty: none named.
    std::vector<std::string> required;
    // The executable compressed, and patches from earlier releases; none when not offered.
    std::optional<LauncherFormFile> compressed;
    std::vector<LauncherFormFile> patches;
};

// The statement's text as the publisher signs it (every line up to the signature line).
std::string StatementBody(const UpdateStatement& statement);
// The whole file: the body, then the signature line.
std::string StatementFile(const std::string& body, const std::string& signature);

enum class StatementRead {
    kGenuine,       // well formed, and signed by one of the keys
    kUnreadable,    // not a statement of a format this launcher reads
    kUnknownKey,    // signed by no key this launcher trusts
    kBadSignature,  // the named key's signature does not hold
};
// Reads and checks the file's bytes against the trusted keys; `out` is filled for kGenuine only.
StatementRead ReadSignedStatement(std::string_view bytes,
                                  const std::vector<ed25519::PublicKey>& keys,
                                  UpdateStatement* out);

// What a genuine statement means for the running launcher, before anything is downloaded.
enum class StatementVerdict {
    kInstall,  // download the executable and hold it to the statement's size and digest
    kIgnore,   // no update: the statement is older than this launcher and does not name it as
               // a version it rolls back, or the version descriptor names another version
    kRefuse,   // another product or platform, or a descriptor whose size is not the statement's
};
struct StatementJudgement {
    StatementVerdict verdict = StatementVerdict::kRefuse;
    std::string why;  // one line for the log
};
// A statement that requires a field this launcher does not know is no update, whatever else it
// says. A statement newer than the running launcher is an update, whatever it rolls back; an older
// one is taken only by a launcher whose version it names among those it rolls back (one whose own
// version cannot be read is named by none, and takes the publisher's word on anything newer).
StatementJudgement JudgeStatement(const UpdateStatement& statement, std::string_view ownPlatform,
                                  std::string_view ownVersion, std::string_view descriptorVersion,
                                  std::string_view descriptorSize);
