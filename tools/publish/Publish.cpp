#include "tools/publish/Publish.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>

#include "platform/crypto/Ed25519.h"
#include "platform/crypto/Random.h"
#include "platform/crypto/Sha256.h"
#include "platform/env/VersionRecord.h"
#include "platform/file/File.h"
#include "platform/text/Ansi.h"
#include "platform/text/Hex.h"
#include "update/CompressedLauncher.h"
#include "update/HttpDownload.h"
#include "update/LauncherSignature.h"
#include "update/LauncherSwap.h"
#include "update/MD5Checksum.h"
#include "update/Rollout.h"
#include "update/TrustRecord.h"
#include "update/UpdateStatement.h"
#include "util/FileUtil.h"
#include "util/Log.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

// These names are joined to folder paths and, in CheckUrl, to the base address, so publisher and
// checker must keep using the same ones.
constexpr char kExe[] = "QMSteamLauncher.exe";
constexpr char kDigest[] = "QMSteamLauncher.exe.MD5";
constexpr char kSignature[] = "QMSteamLauncher.exe.sig";
constexpr char kStatement[] = "QMSteamLauncher.exe.statement";
constexpr char kDescriptor[] = "QMSteamLauncher.cfg";
// The launcher reads this much of the MD5 descriptor at most.
constexpr size_t kDigestReadBytes = 100;

// An empty file gives an empty string; nullopt is kept for a file that cannot be opened or read,
// which callers treat as missing.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

// The product version in the file's version block, as the launcher prints its own.
std::optional<std::string> VersionOf(const std::string& path) {
    CString version = ProductVersionOfFile(NativeToPath(path));
    if (version.IsEmpty()) return std::nullopt;
    return ToUtf8(version);
}

// The assignment is the lambda's last step, so a digest that throws part way leaves the optional
// empty, and callers take that as failure.
std::optional<std::string> DigestOf(const std::string& path) {
    std::optional<std::string> digest;
    CatchFileException([&] { digest = ToUtf8(CMD5Checksum::DigestOfFile(NativeToPath(path))); });
    return digest;
}

std::optional<std::string> Sha256Of(const std::string& bytes) {
    std::optional<sha256::Digest> digest = sha256::Of(bytes.data(), bytes.size());
    if (!digest) return std::nullopt;
    return sha256::ToHex(*digest);
}

// write may take fewer bytes than offered, so the loop goes on from what is done. An interrupted
// call is repeated, and a result of 0 counts as failure, since repeating it could spin forever. No
// bytes at all is a success without a call.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Refuses a final name that is a symbolic link: renaming over it would be harmless, but a link
// there means someone else arranges this folder, and the publisher should know before trusting
// it with a release.
bool RefuseLink(const fs::path& path, std::string* error) {
    struct stat st {};
    // lstat looks at the name itself where stat would follow the link, so a link that points
    // nowhere is refused too. A name that does not exist yet passes, as in a first release.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *error = path.string() + " is a symbolic link; a patch folder's files must be plain files";
        return false;
    }
    return true;
}

// Writes the bytes under a fresh temporary name beside `path` (made as mkstemp makes it: never
// an existing file or link), flushes them and renames over the final name.
bool WriteReplacing(const fs::path& path, const std::string& bytes, mode_t mode,
                    std::string* error) {
    if (!RefuseLink(path, error)) return false;
    // Appended step by step: "." + string + "..." trips GCC 12's -Wrestrict false positive at -O3.
    std::string tmpName = ".";
    // QMSteamLauncher.cfg becomes .QMSteamLauncher.cfg.XXXXXX in the same folder. It must be the
    // same folder because rename replaces a file atomically only within one file system.
    tmpName += path.filename().string();
    tmpName += ".XXXXXX";
    std::string tmp = (path.parent_path() / tmpName).string();
    // mkostemp writes the chosen letters over the X's in place, so from here on tmp holds the real
    // name that rename and unlink need.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    // mkostemp creates the file for its owner alone, and fchmod sets the wanted mode regardless of
    // the umask. The fsync comes before the rename, so the final name never points at bytes that
    // have not been flushed.
    bool ok = fd >= 0 && fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // The close below may overwrite errno, so the cause of an earlier failure is kept here and put
    // back for the message.
    int err = errno;
    // close stands first in the condition so that it runs even when a step before it failed.
    if (fd >= 0) ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (!ok) errno = err;
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
    // A valid descriptor means the temporary file was made, so it is removed after a failed write
    // and after a failed rename alike.
    if (fd >= 0) unlink(tmp.c_str());
    return false;
}

// On Linux a rename is durable only once its folder is synced too. This is best effort: no result
// is reported, because the files are already in place by then.
void FlushFolder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The descriptor's lines as the launcher reads them: a line ends at LF, a CR before it goes
// with it, a missing line is empty.
void ReadDescriptorLines(const std::string& text, std::string* line1, std::string* line2) {
    std::istringstream in(text);
    for (std::string* line : {line1, line2}) {
        if (!std::getline(in, *line)) line->clear();
        if (!line->empty() && line->back() == '\r') line->pop_back();
    }
}

// A field of a statement, read without judging the statement: the publisher's own folder says
// what it serves now, whoever signed it.
std::optional<std::string> StatementField(const std::string& statement, const std::string& name) {
    std::istringstream in(statement);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
    return std::nullopt;
}

// The versions of a comma-separated list that read as versions; the rest is dropped (a statement
// of an older format marks a rollback with "1", which names none).
std::vector<std::string> VersionList(const std::string& list) {
    std::vector<std::string> versions;
    std::istringstream in(list);
    std::string entry;
    while (std::getline(in, entry, ','))
        if (ParseReleaseVersion(entry)) versions.push_back(entry);
    return versions;
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The text takes 20 characters and its terminating NUL, as in 2020-04-06T09:05:03Z, so 32
    // bytes hold it.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Why the patch folder cannot take a release; empty when it can.
std::string PatchFolderFault(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (st.st_mode & S_IWOTH)
        return folder + " is writable by every user: anyone could swap the release under it";
    return std::string();
}

bool Trusts(const TrustRecord& record, const std::string& keyId) {
    for (const ed25519::PublicKey& key : TrustedKeys(record))
        if (KeyId(key) == keyId) return true;
    return false;
}

// Why an executable with this record cannot be published under the key; empty when it can.
std::string TrustFault(const std::optional<TrustRecord>& record, const std::string& name,
                       const std::string& keyId) {
    // The order matters: the tests below dereference the record. Publish relies on it as well,
    // since an empty answer tells it that a record exists.
    if (!record)
        return name + " carries no trusted-key record: installed, it could check no later update";
    if (record->unsignedUpdates != 0 || TrustedKeys(*record).empty())
        return name +
               " trusts no update key (a build with unsigned updates): installed, it would "
               "take any update the server hands out";
    if (!Trusts(*record, keyId))
        return name + " does not trust key " + keyId +
               ": installed, it would take no later update signed by it";
    return std::string();
}

bool SameVersion(const std::string& a, const std::string& b) {
    std::optional<ReleaseVersion> va = ParseReleaseVersion(a);
    return va && va == ParseReleaseVersion(b);
}

// A machine number with the name people know it by, for a refusal that says what the file is.
std::string MachineName(unsigned machine, const std::pair<unsigned, const char*>* known,
                        std::size_t count) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", machine);
    for (std::size_t i = 0; i < count; ++i)
        if (known[i].first == machine) return std::string(known[i].second) + " (" + number + ")";
    return number;
}

// The platform the executable's own header says it runs on, as statements name it; nullopt, with
// what the header says instead, when no launcher is built for it. The trusted-key record alone
// is no proof of what the file runs on: it is a section of names that any file can carry.
std::optional<std::string> HeaderPlatform(const std::string& path, std::string* what) {
    unsigned char elfClass = 0;
    std::uint16_t machine = 0;
    if (ReadElfMachine(path, &elfClass, &machine)) {
        if (elfClass == ELFCLASS64 && machine == EM_X86_64) return "linux-x64";
        static const std::pair<unsigned, const char*> kKnown[] = {
            {EM_386, "x86"},       {EM_ARM, "ARM"},      {EM_AARCH64, "AArch64"},
            {EM_X86_64, "x86-64"}, {EM_RISCV, "RISC-V"}, {EM_PPC64, "PowerPC 64"}};
        *what = std::string("a ") +
                (elfClass == ELFCLASS64   ? "64-bit"
                 : elfClass == ELFCLASS32 ? "32-bit"
                                          : "class " + std::to_string(elfClass)) +
                " ELF file for machine " + MachineName(machine, kKnown, std::size(kKnown));
        return std::nullopt;
    }
    if (ReadPeMachine(path, &machine)) {
        constexpr unsigned kAmd64 = 0x8664, kI386 = 0x14C;
        if (machine == kAmd64) return "windows-x64";
        if (machine == kI386) return "windows-x86";
        static const std::pair<unsigned, const char*> kKnown[] = {
            {0xAA64, "ARM64"}, {0x1C4, "ARM Thumb-2"}, {0x200, "Itanium"}};
        *what = "a PE file for machine " + MachineName(machine, kKnown, std::size(kKnown));
        return std::nullopt;
    }
    *what = "neither an ELF nor a PE file";
    return std::nullopt;
}

// Why the executable cannot go out for the platform its header names (a machine no launcher is
// built for, or a trusted-key record naming another platform); empty, with the platform, when it
// can.
std::string PlatformFault(const std::string& path, const std::string& name,
                          const std::optional<TrustRecord>& record, std::string* platform) {
    std::string what;
    std::optional<std::string> header = HeaderPlatform(path, &what);
    if (!header) return name + " is " + what + ", for which no launcher is built";
    if (record && TrustPlatform(*record) != *header)
        return name + " is built for " + *header + " but its trusted-key record names " +
               TrustPlatform(*record) + ": the statement would send it to " +
               TrustPlatform(*record) + " players, whose systems cannot run it";
    *platform = *header;
    return std::string();
}

std::optional<std::vector<ed25519::PublicKey>> ParseKeyList(const std::string& hexList) {
    std::vector<ed25519::PublicKey> keys;
    std::size_t at = 0;
    while (true) {
        std::size_t comma = hexList.find(',', at);
        std::optional<ed25519::PublicKey> key = ed25519::PublicKeyFromHex(
            hexList.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        // The launcher would leave such a key out of its trust; a check against it would pass
        // what no launcher takes.
        if (!key || !ed25519::IsValidPublicKey(*key)) return std::nullopt;
        keys.push_back(*key);
        if (comma == std::string::npos) return keys;
        at = comma + 1;
    }
}

// A release's own draw: each staged release picks its installs afresh.
std::optional<std::string> NewCohort() {
    unsigned char raw[8];
    if (!crypto::RandomBytes(raw, sizeof raw)) return std::nullopt;
    return ToLowerHex(raw, sizeof raw);
}

// Puts a rollout into the statement, and names its fields among those a reader must know, so
// that a launcher that cannot draw takes no update rather than the release at once.
void SetRollout(UpdateStatement* s, unsigned basisPoints, const std::string& cohort) {
    s->rollout = basisPoints;
    s->cohort = cohort;
    for (const char* name : {"rollout", "cohort"})
        if (std::find(s->required.begin(), s->required.end(), name) == s->required.end())
            s->required.emplace_back(name);
}

}  // namespace

// The history: every launcher the publisher has shipped, kept so that each later release can be
// judged against the launchers players may still be running.
namespace {

// A launcher kept in the history, as its own files tell it.
struct HistoryLauncher {
    std::string name;  // the entry's name in the history folder
    std::string executable;
    std::string version;
    ReleaseVersion release;
    std::string sha16;  // the first 16 digits of its SHA-256
    std::string platform;
    std::optional<TrustRecord> record;
    std::string statement;  // the statement it went out with
    std::string fault;      // why it cannot be judged; empty when it can
};

// What a patch folder serves, as a launcher meets it.
struct Offer {
    std::string statement;
    std::string descriptorVersion, descriptorSize;
};

bool IsFileNamed(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HistoryLauncher ReadHistoryLauncher(const fs::path& entry) {
    HistoryLauncher l;
    l.name = entry.filename().string();
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        l.fault = S_ISLNK(st.st_mode) ? "a symbolic link, not followed" : "not a release's folder";
        return l;
    }
    const fs::path exe = entry / kExe;
    l.executable = exe.string();
    std::optional<std::string> bytes, statement;
    if (IsFileNamed(exe)) bytes = ReadFile(exe.string());
    if (IsFileNamed(entry / kStatement)) statement = ReadFile((entry / kStatement).string());
    std::optional<std::string> version = bytes ? VersionOf(exe.string()) : std::nullopt;
    std::optional<ReleaseVersion> release = version ? ParseReleaseVersion(*version) : std::nullopt;
    if (!bytes || !statement) {
        l.fault = std::string(bytes ? kStatement : kExe) + " is missing or not a plain file";
    } else if (!release) {
        l.fault = std::string(kExe) + " has no version block";
    } else if (l.record = ReadTrustRecordOfFile(exe.string()); !l.record) {
        l.fault = std::string(kExe) + " carries no trusted-key record: what it trusts is unknown";
    } else if (std::string fault = PlatformFault(exe.string(), kExe, l.record, &l.platform);
               !fault.empty()) {
        l.fault = fault;
    } else {
        l.version = *version;
        l.release = *release;
        l.sha16 = Sha256Of(*bytes).value_or("").substr(0, 16);
        l.statement = *statement;
    }
    return l;
}

// Every entry of the history (names starting with "." are writes under way), oldest first; those
// that cannot be judged last. A history that does not exist yet holds nothing.
std::optional<std::vector<HistoryLauncher>> ReadHistory(const std::string& folder,
                                                        std::string* error) {
    std::vector<HistoryLauncher> launchers;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return launchers;
    if (!S_ISDIR(st.st_mode)) {
        *error = folder + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder") +
                 ": a history is a plain folder";
        return std::nullopt;
    }
    // A launcher planted there would decide what the publisher is told of every later release.
    if (st.st_mode & S_IWOTH) {
        *error = folder + " is writable by every user: anyone could plant a launcher in it";
        return std::nullopt;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (!e.path().filename().string().starts_with("."))
            launchers.push_back(ReadHistoryLauncher(e.path()));
    if (ec) {
        *error = "cannot read " + folder + ": " + ec.message();
        return std::nullopt;
    }
    std::sort(launchers.begin(), launchers.end(),
              [](const HistoryLauncher& a, const HistoryLauncher& b) {
                  if (a.fault.empty() != b.fault.empty()) return a.fault.empty();
                  if (!(a.release == b.release)) return a.release < b.release;
                  return a.name < b.name;
              });
    return launchers;
}

// A launcher's file says nothing of the statement format it reads, so each rule judges by the
// statements the history's releases went out with: a release reads what its own statement was
// written in, and what any release before it wrote. Each gives why the launcher would not read
// the offer; empty when it would. A new format rule is one more function in the table.
using FormatRule = std::string (*)(const std::string& offer, const HistoryLauncher& launcher,
                                   const std::vector<HistoryLauncher>& history);

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string FormatVersionRule(const std::string& offer, const HistoryLauncher& launcher,
                              const std::vector<HistoryLauncher>&) {
    if (FirstLine(offer) == FirstLine(launcher.statement)) return std::string();
    return "it reads statements of the format \"" + FirstLine(launcher.statement) + "\", not \"" +
           FirstLine(offer) + "\"";
}

// The rollback's list replaced a flag ("downgrade=1") in one step: a launcher no newer than a
// release whose statement still wrote the flag refuses a list.
std::string DowngradeListRule(const std::string& offer, const HistoryLauncher& launcher,
                              const std::vector<HistoryLauncher>& history) {
    if (!StatementField(offer, "downgrade")) return std::string();
    for (const HistoryLauncher& h : history) {
        if (!h.fault.empty() || h.release < launcher.release) continue;
        std::optional<std::string> flag = StatementField(h.statement, "downgrade");
        if (flag && VersionList(*flag).empty())
            return "it predates the list form of downgrade= (the statement of " + h.version +
                   " still wrote \"downgrade=" + *flag + "\") and refuses a list";
    }
    return std::string();
}

// A launcher that finds a field it does not know among those the statement requires takes no
// update. Only a release at or after the first one whose own statement wrote a field is known
// to read it; any other, and every launcher for a field no release wrote, counts as stranded (one
// from before "requires=" ignores the field and takes the release, but the history cannot tell
// the two apart).
std::string RequiredFieldsRule(const std::string& offer, const HistoryLauncher& launcher,
                               const std::vector<HistoryLauncher>& history) {
    std::optional<std::string> required = StatementField(offer, "requires");
    if (!required) return std::string();
    std::vector<std::string> fields = {"requires"};
    std::istringstream in(*required);
    for (std::string field; std::getline(in, field, ',');)
        if (!field.empty()) fields.push_back(field);
    for (const std::string& field : fields) {
        const HistoryLauncher* first = nullptr;
        for (const HistoryLauncher& h : history)
            if (h.fault.empty() && StatementField(h.statement, field) &&
                (!first || h.release < first->release))
                first = &h;
        if (first && !(launcher.release < first->release)) continue;
        return "it may not read the required field " + field + " (" +
               (first ? "first written by " + first->version : "written by no release") +
               " in the history)";
    }
    return std::string();
}

constexpr FormatRule kFormatRules[] = {FormatVersionRule, DowngradeListRule, RequiredFieldsRule};

struct Judged {
    std::string line;
    HistoryVerdict verdict;
    bool Stranded() const {
        return verdict == HistoryVerdict::kStranded || verdict == HistoryVerdict::kCannotTell;
    }
};

// How one launcher of the history meets the offer, in the order the launcher acts: it looks at a
// release for its platform and of another version, reads the statement and checks its key, then
// judges it.
Judged JudgeHistoryLauncher(const HistoryLauncher& l, const Offer& offer,
                            const std::vector<HistoryLauncher>& history) {
    if (!l.fault.empty())
        return {l.name + ": cannot tell: " + l.fault, HistoryVerdict::kCannotTell};
    const std::string who = l.version + " (" + l.sha16 + "): ";
    auto stranded = [&](const std::string& why) {
        return Judged{who + "stranded: " + why, HistoryVerdict::kStranded};
    };
    auto ignores = [&](const char* why) {
        return Judged{who + "ignores it: " + why, HistoryVerdict::kIgnores};
    };
    const std::string platform = StatementField(offer.statement, "platform").value_or("");
    if (platform != l.platform)
        return {who + "not its platform: it runs on " + l.platform + ", the folder serves " +
                    (platform.empty() ? "none" : platform) + " (one folder serves one platform)",
                HistoryVerdict::kNotItsPlatform};
    const std::string version = StatementField(offer.statement, "version").value_or("");
    std::optional<ReleaseVersion> offered = ParseReleaseVersion(version);
    if (!offered) return stranded("the statement names no version a launcher reads");
    if (*offered == l.release) return ignores("it is this version");
    bool replaced = false;
    for (const std::string& v :
         VersionList(StatementField(offer.statement, "downgrade").value_or("")))
        replaced = replaced || ParseReleaseVersion(v) == l.release;
    if (*offered < l.release && !replaced) return ignores("not newer");
    for (FormatRule rule : kFormatRules)
        if (std::string why = rule(offer.statement, l, history); !why.empty()) return stranded(why);
    if (l.record->unsignedUpdates != 0)
        return {who + "takes it: it checks no signature", HistoryVerdict::kTakes};
    UpdateStatement s;
    switch (ReadSignedStatement(offer.statement, TrustedKeys(*l.record), &s)) {
        case StatementRead::kGenuine:
            break;
        case StatementRead::kUnknownKey:
            return stranded("it does not trust key " +
                            StatementField(offer.statement, "key").value_or("(none named)"));
        case StatementRead::kUnreadable:
            return stranded("it reads no such statement");
        case StatementRead::kBadSignature:
            return stranded("the statement's signature does not hold");
    }
    StatementJudgement judged =
        JudgeStatement(s, l.platform, l.version, offer.descriptorVersion, offer.descriptorSize);
    if (judged.verdict != StatementVerdict::kInstall) return stranded(judged.why);
    return {who + (replaced ? "takes it: goes back to " + version : "takes it"),
            HistoryVerdict::kTakes};
}

// A history entry written but not yet in place: it goes in once the patch folder holds the
// release, so the history never keeps a launcher that was not shipped.
struct HistoryPending {
    fs::path written, final;
};

using ReleaseFiles = std::span<const std::pair<const char*, std::string>>;

// Refuses (unless forced) a release that would strand the newest launcher of its platform in the
// history, judged on the files as the patch folder will serve them, then writes its entry under a
// temporary name. The same executable again adds nothing.
bool HistoryBeforePublish(const PublishOptions& options, ReleaseFiles files,
                          const std::string& platform, const std::string& version,
                          const std::string& sha256, HistoryPending* pending, std::string* error) {
    if (options.history.empty()) {
        if (options.force) *error = "--force overrides the history's judgement: pass --history";
        return !options.force;
    }
    auto served = [&](const char* name) -> const std::string& {
        return std::find_if(files.begin(), files.end(),
                            [&](const auto& file) { return std::strcmp(file.first, name) == 0; })
            ->second;
    };
    Offer offer;
    offer.statement = served(kStatement);
    ReadDescriptorLines(served(kDescriptor), &offer.descriptorVersion, &offer.descriptorSize);
    std::optional<std::vector<HistoryLauncher>> history = ReadHistory(options.history, error);
    if (!history) return false;
    std::optional<ReleaseVersion> newest;
    for (const HistoryLauncher& l : *history)
        if (l.fault.empty() && l.platform == platform && (!newest || *newest < l.release))
            newest = l.release;
    for (const HistoryLauncher& l : *history) {
        if (options.force || !l.fault.empty() || l.platform != platform || !(l.release == newest))
            continue;
        if (Judged judged = JudgeHistoryLauncher(l, offer, *history); judged.Stranded()) {
            *error = "the newest launcher in " + options.history + ", " + judged.line +
                     " (--force publishes it all the same)";
            return false;
        }
    }

    const fs::path dir = options.history;
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot make " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string name = version + "-" + sha256.substr(0, 16);
    const fs::path final = dir / name;
    struct stat st {};
    if (lstat(final.c_str(), &st) == 0) {
        // Kept already: the statement it first went out with stays.
        const bool same = S_ISDIR(st.st_mode) && IsFileNamed(final / kExe) &&
                          Sha256Of(ReadFile((final / kExe).string()).value_or("")) == sha256;
        if (!same)
            *error = final.string() + (S_ISLNK(st.st_mode) ? " is a symbolic link" : "") +
                     " holds no copy of this release: a history's entries are plain folders "
                     "holding the release they are named after";
        return same;
    }
    std::string written = (dir / ("." + name + ".XXXXXX")).string();
    if (!mkdtemp(written.data()) || chmod(written.c_str(), 0755) != 0) {
        *error = "cannot write in " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    pending->written = written;
    pending->final = final;
    return WriteReplacing(pending->written / kExe, served(kExe), 0644, error) &&
           WriteReplacing(pending->written / kStatement, offer.statement, 0644, error);
}

// Puts the written entry in place once the release is published, or takes it away.
bool HistoryAfterPublish(bool published, const HistoryPending& pending, std::string* error) {
    if (pending.written.empty()) return published;
    if (published) {
        FlushFolder(pending.written);
        if (renameat2(AT_FDCWD, pending.written.c_str(), AT_FDCWD, pending.final.c_str(),
                      RENAME_NOREPLACE) == 0) {
            FlushFolder(pending.final.parent_path());
            return true;
        }
        *error = "published, but cannot keep it as " + pending.final.string() + ": " +
                 std::strerror(errno) + " (publishing it again keeps it)";
    }
    std::error_code ec;
    fs::remove_all(pending.written, ec);
    return false;
}

}  // namespace

std::optional<unsigned> ParseRolloutPercent(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0')) return std::nullopt;
    unsigned points = static_cast<unsigned>(std::stoul(text.substr(0, digits))) * 100;
    std::size_t at = digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        unsigned scale = 10, decimals = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && decimals < 2) {
            points += static_cast<unsigned>(text[at] - '0') * scale;
            scale /= 10;
            ++decimals;
            ++at;
        }
        if (decimals == 0) return std::nullopt;
    }
    if (text.substr(at) != "%" || points > kFullRollout) return std::nullopt;
    return points;
}

bool Keygen(const std::string& privateKeyPath, std::string* publicKeyHex, std::string* error) {
    std::optional<ed25519::KeyPair> pair = ed25519::GenerateKeyPair();
    if (!pair) {
        *error = "cannot make a key pair";
        return false;
    }
    // The mode is given at creation, so the private key is at no moment readable by other users.
    // O_EXCL makes the call fail if the name exists in any form, a symbolic link included.
    int fd =
        open(privateKeyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + privateKeyPath + ": " + std::strerror(errno) +
                 (errno == EEXIST ? " (an existing key is never replaced)" : "");
        return false;
    }
    bool ok = WriteAll(fd, pair->privateKeyPem) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + privateKeyPath + ": " + std::strerror(errno);
        // A half-written key must not stay: it would be useless, and O_EXCL would refuse the next
        // attempt under the same name.
        unlink(privateKeyPath.c_str());
        return false;
    }
    *publicKeyHex = ed25519::ToHex(pair->publicKey);
    return true;
}

namespace {

// libzstd's one frame of `bytes` (its size stated, checksummed, long matching), made against
// `base` when one is given: the launcher decodes it within MaxWindowLog of the two sizes.
std::optional<std::string> Compressed(const std::string& bytes, const std::string& base,
                                      int level) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (cctx == nullptr) return std::nullopt;
    auto set = [&](ZSTD_cParameter p, int value) {
        return !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, p, value));
    };
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    bool ok = set(ZSTD_c_compressionLevel, level) && set(ZSTD_c_enableLongDistanceMatching, 1) &&
              set(ZSTD_c_checksumFlag, 1) && set(ZSTD_c_contentSizeFlag, 1) &&
              set(ZSTD_c_windowLog, static_cast<int>(MaxWindowLog(bytes.size(), base.size())) -
                                        (base.empty() ? 1 : 0)) &&
              (base.empty() || !ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, base.data(), base.size())));
    std::size_t size =
        ok ? ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size()) : 0;
    ZSTD_freeCCtx(cctx);
    if (!ok || ZSTD_isError(size)) return std::nullopt;
    out.resize(size);
    return out;
}

// The smaller forms of `launcher` and their files: the compressed one, then a patch from each of
// the newest releases kept in the history for the platform (not this one), smaller than it.
bool SmallerForms(const std::string& launcher, const std::string& sha256,
                  const std::string& platform, const PublishOptions& options,
                  UpdateStatement* statement, std::vector<std::pair<std::string, std::string>>* out,
                  std::string* error) {
    if (options.fullOnly) return true;
    std::optional<std::string> zst = Compressed(launcher, std::string(), options.level);
    std::optional<std::string> zstSha = zst ? Sha256Of(*zst) : std::nullopt;
    if (!zstSha) {
        *error = "cannot compress the launcher";
        return false;
    }
    statement->compressed = LauncherFormFile{kCompressedLauncherName, zst->size(), *zstSha, ""};
    out->emplace_back(kCompressedLauncherName, *zst);
    if (options.history.empty() || options.patches == 0) return true;
    std::optional<std::vector<HistoryLauncher>> history = ReadHistory(options.history, error);
    if (!history) return false;
    std::vector<std::string> bases;  // full SHA-256 of each base taken
    for (auto l = history->rbegin(); l != history->rend() && bases.size() < options.patches; ++l) {
        if (!l->fault.empty() || l->platform != platform) continue;
        std::optional<std::string> base = ReadFile((fs::path(options.history) / l->name / kExe));
        std::optional<std::string> baseSha = base ? Sha256Of(*base) : std::nullopt;
        if (!baseSha || *baseSha == sha256 ||
            std::find(bases.begin(), bases.end(), *baseSha) != bases.end())
            continue;
        bases.push_back(*baseSha);
        std::optional<std::string> patch = Compressed(launcher, *base, options.level);
        std::optional<std::string> patchSha = patch ? Sha256Of(*patch) : std::nullopt;
        if (!patchSha) {
            *error = "cannot make the patch from " + l->name;
            return false;
        }
        // A patch no smaller than the compressed file saves nobody anything.
        if (patch->size() >= zst->size()) continue;
        const std::string name = PatchLauncherName(*baseSha);
        statement->patches.push_back({name, patch->size(), *patchSha, *baseSha});
        out->emplace_back(name, *patch);
    }
    return true;
}

bool PublishRelease(const std::string& privateKeyPath, const std::string& launcherPath,
                    const std::string& folder, std::string* error, const PublishOptions& options,
                    std::optional<unsigned> stagedRollout) {
    std::optional<std::string> key = ReadFile(privateKeyPath);
    std::optional<ed25519::PublicKey> publicKey = key ? ed25519::PublicKeyOf(*key) : std::nullopt;
    if (!publicKey) {
        *error = "no Ed25519 private key in " + privateKeyPath;
        return false;
    }
    const std::string keyId = KeyId(*publicKey);
    std::optional<std::string> launcher = ReadFile(launcherPath);
    if (!launcher) {
        *error = "cannot read " + launcherPath;
        return false;
    }
    if (launcher->size() > kMaxSignedLauncherBytes) {
        *error = launcherPath + " is larger than a launcher may be";
        return false;
    }
    std::optional<std::string> version = VersionOf(launcherPath);
    std::optional<ReleaseVersion> release = version ? ParseReleaseVersion(*version) : std::nullopt;
    if (!release) {
        *error = launcherPath + " has no version block";
        return false;
    }
    std::optional<TrustRecord> record = ReadTrustRecordOfFile(launcherPath);
    if (std::string fault = TrustFault(record, launcherPath, keyId); !fault.empty()) {
        *error = fault;
        return false;
    }
    std::string platform;
    if (std::string fault = PlatformFault(launcherPath, launcherPath, record, &platform);
        !fault.empty()) {
        *error = fault;
        return false;
    }

    fs::path dir = folder;
    if (std::string fault = PatchFolderFault(folder); !fault.empty()) {
        *error = fault;
        return false;
    }
    std::optional<std::string> sha256 = Sha256Of(*launcher);
    std::optional<std::string> digest = DigestOf(launcherPath);
    std::optional<std::string> signature = ed25519::Sign(*key, launcher->data(), launcher->size());
    if (!digest || !signature || !sha256) {
        *error = "cannot digest or sign " + launcherPath;
        return false;
    }

    // What the folder serves now decides what may follow it.
    std::optional<std::string> servedStatement = ReadFile((dir / kStatement).string());
    std::optional<std::string> servedDescriptor = ReadFile((dir / kDescriptor).string());
    std::optional<std::string> servedVersion;
    if (servedStatement) {
        servedVersion = StatementField(*servedStatement, "version");
    } else if (servedDescriptor) {
        std::string line1, line2;
        ReadDescriptorLines(*servedDescriptor, &line1, &line2);
        servedVersion = line1;
    }
    std::optional<ReleaseVersion> served =
        servedVersion ? ParseReleaseVersion(*servedVersion) : std::nullopt;
    std::optional<std::string> servedSha256 =
        servedStatement ? StatementField(*servedStatement, "sha256") : std::nullopt;
    if (std::optional<std::string> servedExe = ReadFile((dir / kExe).string()); servedExe) {
        if (!servedSha256) servedSha256 = Sha256Of(*servedExe);
        std::optional<TrustRecord> servedRecord = ReadTrustRecordOfFile((dir / kExe).string());
        // A release that checks no signature takes this one anyway; one without a record comes
        // from before the statement and checks the raw signature against its compiled-in key.
        if (servedRecord && !TrustedKeys(*servedRecord).empty() &&
            servedRecord->unsignedUpdates == 0 && !Trusts(*servedRecord, keyId)) {
            *error = "the release in " + folder + " (" + servedVersion.value_or("?") +
                     ") does not trust key " + keyId +
                     ": players running it could not take this release";
            return false;
        }
    }
    // The same executable again repairs a damaged folder and changes nobody's release.
    const bool republish = served && *served == *release && servedSha256 == *sha256;
    std::vector<std::string> rollsBack;
    if (!options.downgrade && !options.replaces.empty()) {
        *error = "--replaces names what a downgrade rolls back: pass --downgrade too";
        return false;
    }
    if (options.downgrade) {
        if (!served) {
            *error = folder + " serves no release whose version can be read: a downgrade names " +
                     "the release it rolls back";
            return false;
        }
        if (!(*release < *served)) {
            *error = launcherPath + " is version " + *version + ", not older than the " +
                     *servedVersion + " that " + folder +
                     " serves now: a downgrade goes back to an older release";
            return false;
        }
        rollsBack.push_back(*servedVersion);
        for (const std::string& more : options.replaces) {
            std::optional<ReleaseVersion> v = ParseReleaseVersion(more);
            if (!v || !(*release < *v)) {
                *error = "--replaces: \"" + more + "\" is no version newer than " + *version;
                return false;
            }
            rollsBack.push_back(more);
        }
    } else if (served && !(*served < *release) && !republish) {
        *error = launcherPath + " is version " + *version + ", not newer than the " +
                 *servedVersion + " that " + folder +
                 " serves now: pass --downgrade to roll players back";
        return false;
    }
    // Players still on a release the served one rolled back have not taken that rollback yet:
    // this release rolls them back too.
    if ((options.downgrade || republish) && servedStatement)
        for (const std::string& earlier :
             VersionList(StatementField(*servedStatement, "downgrade").value_or("")))
            if (*release < *ParseReleaseVersion(earlier)) rollsBack.push_back(earlier);
    std::sort(rollsBack.begin(), rollsBack.end(), [](const std::string& a, const std::string& b) {
        return *ParseReleaseVersion(a) < *ParseReleaseVersion(b);
    });
    rollsBack.erase(std::unique(rollsBack.begin(), rollsBack.end()), rollsBack.end());
    if (rollsBack.size() > kMaxDowngradeVersions) {
        *error = "a downgrade rolls back at most " + std::to_string(kMaxDowngradeVersions) +
                 " versions, not " + std::to_string(rollsBack.size());
        return false;
    }
    if (servedStatement) {
        std::optional<std::string> servedPlatform = StatementField(*servedStatement, "platform");
        if (servedPlatform && *servedPlatform != platform) {
            *error = launcherPath + " is built for " + platform + " but " + folder + " serves " +
                     *servedPlatform + ": one patch folder serves one platform";
            return false;
        }
    }

    UpdateStatement statement;
    statement.product = kStatementProduct;
    statement.platform = platform;
    statement.version = *version;
    statement.size = launcher->size();
    statement.sha256 = *sha256;
    statement.keyId = keyId;
    statement.signedAt = UtcNow();
    statement.downgrade = rollsBack;
    if (stagedRollout) {
        std::optional<std::string> cohort = NewCohort();
        if (!cohort) {
            *error = "cannot draw a cohort for the rollout";
            return false;
        }
        SetRollout(&statement, *stagedRollout, *cohort);
    } else if (republish && servedStatement) {
        std::optional<std::string> rollout = StatementField(*servedStatement, "rollout");
        std::optional<std::string> cohort = StatementField(*servedStatement, "cohort");
        if (rollout || cohort) {
            unsigned points = 0;
            const char* end = rollout ? rollout->data() + rollout->size() : nullptr;
            bool read = rollout && cohort && !rollout->empty() &&
                        std::from_chars(rollout->data(), end, points).ptr == end &&
                        std::to_string(points) == *rollout && points <= kFullRollout &&
                        cohort->size() == 16 &&
                        cohort->find_first_not_of("0123456789abcdef") == std::string::npos;
            if (!read) {
                *error = folder + " serves a rollout that cannot be read: pass --rollout";
                return false;
            }
            SetRollout(&statement, points, *cohort);
        }
    }
    std::vector<std::pair<std::string, std::string>> forms;
    if (!SmallerForms(*launcher, *sha256, platform, options, &statement, &forms, error))
        return false;
    const std::string body = StatementBody(statement);
    std::optional<std::string> statementSignature = ed25519::Sign(*key, body.data(), body.size());
    if (!statementSignature) {
        *error = "cannot sign the update statement";
        return false;
    }

    // The forms before the statement that names them, the descriptor last.
    std::vector<std::pair<const char*, std::string>> files = {{kExe, *launcher}};
    for (const auto& [name, bytes] : forms) files.emplace_back(name.c_str(), bytes);
    files.insert(files.end(),
                 {{kDigest, *digest},
                  {kSignature, *signature},
                  {kStatement, StatementFile(body, *statementSignature)},
                  {kDescriptor, *version + "\r\n" + std::to_string(launcher->size()) + "\r\n"}});
    // Every name is looked at before the first is written, so a refusal changes nothing.
    for (const auto& [name, bytes] : files)
        if (!RefuseLink(dir / name, error)) return false;
    HistoryPending pending;
    if (!HistoryBeforePublish(options, files, platform, *version, *sha256, &pending, error))
        return HistoryAfterPublish(false, pending, error);
    bool ok = true;
    for (const auto& [name, bytes] : files) {
        ok = WriteReplacing(dir / name, bytes, 0644, error);
        if (!ok) break;
    }
    FlushFolder(dir);
    return HistoryAfterPublish(ok, pending, error);
}

}  // namespace

bool Publish(const std::string& privateKeyPath, const std::string& launcherPath,
             const std::string& folder, std::string* error, const PublishOptions& options) {
    return PublishRelease(privateKeyPath, launcherPath, folder, error, options, std::nullopt);
}

bool PublishStaged(const std::string& privateKeyPath, const std::string& launcherPath,
                   const std::string& folder, unsigned basisPoints, std::string* error,
                   const PublishOptions& options) {
    if (basisPoints > kFullRollout) {
        *error = "a rollout goes to 100% of installs at most";
        return false;
    }
    return PublishRelease(privateKeyPath, launcherPath, folder, error, options, basisPoints);
}

bool Rollout(const std::string& privateKeyPath, unsigned basisPoints, const std::string& folder,
             std::string* error) {
    if (basisPoints > kFullRollout) {
        *error = "a rollout goes to 100% of installs at most";
        return false;
    }
    std::optional<std::string> key = ReadFile(privateKeyPath);
    std::optional<ed25519::PublicKey> publicKey = key ? ed25519::PublicKeyOf(*key) : std::nullopt;
    if (!publicKey) {
        *error = "no Ed25519 private key in " + privateKeyPath;
        return false;
    }
    fs::path dir = folder;
    if (std::string fault = PatchFolderFault(folder); !fault.empty()) {
        *error = fault;
        return false;
    }
    const fs::path statementPath = dir / kStatement;
    std::optional<std::string> served = ReadFile(statementPath.string());
    if (!served) {
        *error = folder + " serves no " + kStatement + ": publish the release first";
        return false;
    }
    UpdateStatement s;
    switch (ReadSignedStatement(*served, {*publicKey}, &s)) {
        case StatementRead::kGenuine:
            break;
        case StatementRead::kUnreadable:
            *error = statementPath.string() + " is no update statement a launcher reads";
            return false;
        case StatementRead::kUnknownKey:
            *error = statementPath.string() + " is not signed by key " + KeyId(*publicKey) +
                     ": re-sign it with the key that signed it, or publish the release anew";
            return false;
        case StatementRead::kBadSignature:
            *error = statementPath.string() + "'s signature does not hold";
            return false;
    }
    // Signing a fraction for other bytes than those served would send a mixed set.
    std::optional<std::string> exe = ReadFile((dir / kExe).string());
    std::optional<std::string> sha256 = exe ? Sha256Of(*exe) : std::nullopt;
    if (!exe || exe->size() != s.size || sha256 != s.sha256) {
        *error = std::string(kExe) + " in " + folder +
                 " is not the executable its statement names: publish the release anew";
        return false;
    }
    // A field that StatementBody does not write would be dropped from the signed text.
    for (const std::string& name : s.required)
        if (std::string_view known[] = {"product", "platform", "version", "size", "sha256", "key",
                                        "signed", "downgrade", "rollout", "cohort", "requires"};
            std::find(std::begin(known), std::end(known), name) == std::end(known)) {
            *error = statementPath.string() + " requires the field \"" + name +
                     "\", which this tool does not know";
            return false;
        }
    std::string cohort = s.cohort;
    if (cohort.empty()) {
        std::optional<std::string> drawn = NewCohort();
        if (!drawn) {
            *error = "cannot draw a cohort for the rollout";
            return false;
        }
        cohort = *drawn;
    }
    SetRollout(&s, basisPoints, cohort);
    s.signedAt = UtcNow();
    const std::string body = StatementBody(s);
    std::optional<std::string> signature = ed25519::Sign(*key, body.data(), body.size());
    if (!signature) {
        *error = "cannot sign the update statement";
        return false;
    }
    if (!WriteReplacing(statementPath, StatementFile(body, *signature), 0644, error)) return false;
    FlushFolder(dir);
    return true;
}

std::vector<std::string> Check(const std::string& publicKeysHex, const std::string& folder,
                               const CheckOptions& options, std::vector<std::string>* notes) {
    std::vector<std::string> faults;
    std::optional<std::vector<ed25519::PublicKey>> keys = ParseKeyList(publicKeysHex);
    if (!keys)
        faults.emplace_back(
            "the public keys are not 64 hexadecimal digits each, each a valid "
            "Ed25519 public key");
    fs::path dir = folder;
    std::string exe = (dir / kExe).string();

    std::optional<std::string> descriptor = ReadFile((dir / kDescriptor).string());
    std::optional<std::string> exeBytes = ReadFile(exe);
    std::optional<std::string> version = VersionOf(exe);
    const bool haveExe = exeBytes.has_value();
    const std::uintmax_t size = haveExe ? exeBytes->size() : 0;
    std::string line1, line2;
    if (!haveExe) faults.push_back(std::string(kExe) + " is missing");
    if (!descriptor) {
        faults.push_back(std::string(kDescriptor) + " is missing");
    } else {
        ReadDescriptorLines(*descriptor, &line1, &line2);
        if (haveExe && !version)
            faults.push_back(std::string(kExe) + " has no version block");
        else if (!ParseReleaseVersion(line1))
            faults.push_back("the descriptor's version \"" + line1 +
                             "\" is no version a launcher reads (a.b.c.d, each part a number "
                             "below 65536 without a leading zero)");
        else if (version && !SameVersion(line1, *version))
            faults.push_back("the descriptor names version \"" + line1 + "\" but " + kExe + " is " +
                             *version + ": installed, it would update again at every start");
        if (haveExe && line2 != std::to_string(size))
            faults.push_back("the descriptor gives the size \"" + line2 + "\" but " + kExe +
                             " has " + std::to_string(size) + " bytes");
    }

    std::optional<std::string> digestFile = ReadFile((dir / kDigest).string());
    if (!digestFile) {
        faults.push_back(std::string(kDigest) + " is missing");
    } else if (haveExe) {
        std::string published = digestFile->substr(0, kDigestReadBytes);
        published = published.substr(0, published.find('\0'));
        std::optional<std::string> actual = DigestOf(exe);
        if (!actual || published != *actual)
            faults.push_back(std::string(kDigest) + " is not exactly the 32 lowercase digits of " +
                             kExe + "'s MD5 digest");
    }

    std::optional<std::string> signature = ReadFile((dir / kSignature).string());
    if (!signature) {
        faults.push_back(std::string(kSignature) + " is missing");
    } else if (signature->size() != ed25519::kSignatureBytes) {
        faults.push_back(std::string(kSignature) + " has " + std::to_string(signature->size()) +
                         " bytes, not 64");
    } else if (haveExe && keys) {
        bool verified = false;
        for (const ed25519::PublicKey& key : *keys)
            verified =
                verified || VerifyLauncherSignature(key, NativeToPath(exe),
                                                    NativeToPath((dir / kSignature).string()));
        if (!verified)
            faults.push_back(std::string(kSignature) + " is no signature of " + kExe +
                             " by these keys");
    }

    std::optional<std::string> statementFile = ReadFile((dir / kStatement).string());
    std::optional<TrustRecord> record = haveExe ? ReadTrustRecordOfFile(exe) : std::nullopt;
    // Without a record the file is no launcher build, and that fault is named below.
    if (std::string platform; record)
        if (std::string fault = PlatformFault(exe, kExe, record, &platform); !fault.empty())
            faults.push_back(fault);
    UpdateStatement s;
    StatementRead read = StatementRead::kUnreadable;
    if (!statementFile) {
        faults.push_back(std::string(kStatement) + " is missing");
    } else if (keys) {
        read = ReadSignedStatement(*statementFile, *keys, &s);
        if (read == StatementRead::kUnreadable)
            faults.push_back(std::string(kStatement) + " is no update statement a launcher reads");
        else if (read == StatementRead::kUnknownKey)
            faults.push_back(std::string(kStatement) + " is signed by none of these keys");
        else if (read == StatementRead::kBadSignature)
            faults.push_back(std::string(kStatement) + "'s signature does not hold");
    }
    if (read == StatementRead::kGenuine) {
        auto mismatch = [&](const char* what, const std::string& stated, const std::string& is,
                            const std::string& whose) {
            if (std::string_view(what) == "version" ? !SameVersion(stated, is) : stated != is)
                faults.push_back("the statement names " + std::string(what) + " " + stated +
                                 " but " + whose + " " + (is.empty() ? "none" : is) +
                                 ": a mixed set, which the launcher refuses");
        };
        if (s.product != kStatementProduct)
            faults.push_back("the statement is for another product (" + s.product + ")");
        if (record)
            mismatch("platform", s.platform, TrustPlatform(*record),
                     std::string(kExe) + " is built for");
        if (haveExe) {
            mismatch("version", s.version, version.value_or(""), std::string(kExe) + " is");
            mismatch("size", std::to_string(s.size), std::to_string(size),
                     std::string(kExe) + " has");
            std::optional<std::string> sha256 = Sha256Of(*exeBytes);
            mismatch("SHA-256", s.sha256, sha256.value_or(""), std::string(kExe) + " has");
        }
        if (descriptor) {
            mismatch("version", s.version, line1, "the descriptor");
            mismatch("size", std::to_string(s.size), line2, "the descriptor");
        }
        if (!s.downgrade.empty() && notes) {
            std::string versions;
            for (const std::string& v : s.downgrade) versions += (versions.empty() ? "" : ", ") + v;
            notes->push_back(std::string(kStatement) + " is a downgrade to " + s.version +
                             " from " + versions +
                             ": launchers of those versions go back to it, older ones take it as "
                             "an update, any other ignores it");
        }
        if (!s.cohort.empty() && notes)
            notes->push_back(
                std::string(kStatement) + " goes to " + RolloutPercent(s.rollout) +
                " of installs (rollout " + std::to_string(s.rollout) + " of " +
                std::to_string(kFullRollout) + ", cohort " + s.cohort + ")" +
                (s.rollout == 0 ? ", halted" : "") +
                ": launchers that read a rollout take it by a stable draw per install, older "
                "ones at once");
        // A broken smaller form strands nobody (the launcher takes the next one), but costs
        // every player the larger download and a log line.
        if (notes) {
            std::vector<LauncherFormFile> forms = s.patches;
            if (s.compressed) forms.insert(forms.begin(), *s.compressed);
            for (const LauncherFormFile& form : forms) {
                std::optional<std::string> bytes = ReadFile((dir / form.name).string());
                std::string why;
                if (!bytes) {
                    why = "is missing";
                } else if (bytes->size() != form.size || Sha256Of(*bytes) != form.sha256) {
                    why = "is not the file the statement names";
                } else if (form.baseSha256.empty() && haveExe) {
                    std::string out;
                    LauncherDecoder decoder(s.size, {}, [&](const unsigned char* d, std::size_t n) {
                        out.append(reinterpret_cast<const char*>(d), n);
                        return true;
                    });
                    if (!decoder.Feed(reinterpret_cast<const unsigned char*>(bytes->data()),
                                      bytes->size()) ||
                        !decoder.Finish())
                        why = "does not decode: " + decoder.Why();
                    else if (out != *exeBytes)
                        why = std::string("decodes to another file than ") + kExe;
                }
                if (!why.empty())
                    notes->push_back(form.name + " " + why + ": launchers take " +
                                     (form.baseSha256.empty() ? "the full file"
                                                              : "the compressed file or the full "
                                                                "file") +
                                     " instead");
            }
        }
        if (!options.launcherVersion.empty()) {
            StatementJudgement judged =
                JudgeStatement(s, s.platform, options.launcherVersion, line1, line2);
            if (judged.verdict == StatementVerdict::kIgnore)
                faults.push_back("a launcher of version " + options.launcherVersion +
                                 " ignores this release: " + judged.why);
        }
    }
    // Who signed this release must stay trusted by it, or its players are stranded.
    if (haveExe) {
        std::string fault;
        if (read == StatementRead::kGenuine)
            fault = TrustFault(record, kExe, s.keyId);
        else if (!record || record->unsignedUpdates != 0 || TrustedKeys(*record).empty())
            fault = TrustFault(record, kExe, std::string());
        if (!fault.empty()) faults.push_back(fault);
    }
    return faults;
}

namespace {

// Runs the downloads with the private folder as the current folder: the launcher's download
// writes its log there, and the publisher's folder is left as it was. The tool runs one thread.
class InFolder {
  public:
    explicit InFolder(const fs::path& dir)
        : m_back(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
          m_entered(m_back >= 0 && chdir(dir.c_str()) == 0) {}
    ~InFolder() {
        if (m_entered && fchdir(m_back) != 0) std::perror("qm_publish: back to the current folder");
        if (m_back >= 0) close(m_back);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool Entered() const { return m_entered; }

  private:
    int m_back;
    bool m_entered;
};

// What the download wrote last to the launcher log in the current folder, without its time.
std::string LastLogLine() {
    std::optional<std::string> log = ReadFile(ToUtf8(kLogFileName));
    if (!log) return std::string();
    std::string text = *log;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t start = text.find_last_of('\n');
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    if (std::size_t stamp = line.find("] "); stamp != std::string::npos) line.erase(0, stamp + 2);
    return line;
}

const char* CauseOf(DownloadResult code) {
    switch (code) {
        case DL_OK:
            return "";
        case DL_INTERNET_OPEN_FAILED:
            return "no internet session";
        case DL_URL_OPEN_FAILED:
            return "no usable reply: the name, the connection, a redirect or the time-out";
        case DL_QUERY_INFO_FAILED:
            return "no Content-Length";
        case DL_DATA_AVAILABLE_FAILED:
        case DL_READ_FAILED:
            return "the body stalled, broke off or ran past the deadline";
        case DL_STOPPED:
            return "stopped";
        case DL_BAD_SIZE:
            return "a Content-Length of 0";
        case DL_HTTP_STATUS_FAILED:
            return "a status outside 2xx";
        case DL_INCOMPLETE:
            return "a body shorter than its Content-Length";
        case DL_WRITE_FAILED:
            return "the local copy could not be written";
        case DL_TOO_LARGE:
            return "larger than the launcher takes";
        case TARGET_OPEN_FAILED:
        case TARGET_OPENED:
            return "the local copy could not be made";
    }
    return "unknown";
}

// What a launcher shows or does when this file of the update does not arrive; `showsCode` says
// whether that names the result code already.
std::string LauncherReaction(const std::string& name, DownloadResult code, bool* showsCode) {
    const std::string box = "\"Failed to download " + name + " - (" + std::to_string(code) + ")\"";
    constexpr char kSignatureBox[] = "\"Failed to check the signature of QMSteamLauncher.exe\"";
    *showsCode = false;
    if (name == kStatement)
        return std::string("a launcher offered the update would refuse it with ") + kSignatureBox;
    if (name == kSignature)
        return "a launcher from before the statement, which checks this raw signature, would "
               "refuse the update";
    if (name == kExe && code == DL_TOO_LARGE)
        return std::string("a launcher would take no more bytes than the statement signs: ") +
               kSignatureBox;
    *showsCode = true;
    if (name == kDescriptor) return "the launcher would show " + box + " and go no further";
    if (name == kExe) return "the launcher would show " + box + " and install nothing";
    return "the launcher would show " + box +
           ", then \"Failed to check MD5 value of QMSteamLauncher.exe\"";
}

// Downloads one file with the launcher's own download and limits; its result code.
DownloadResult Download(const std::string& url, const fs::path& target, ULONGLONG limit,
                        DWORD deadlineMs) {
    CFile file;
    DownloadResult code = OpenDownloadTarget(file, NativeToPath(target.string()));
    if (code == TARGET_OPENED)
        code = DownloadUrlToFile(file, FromUtf8(url).c_str(), limit, {}, deadlineMs);
    file.Abort();
    // What did not arrive whole is missing, as it is to the launcher.
    std::error_code ec;
    if (code != DL_OK) fs::remove(target, ec);
    return code;
}

// The executable's deadline as the launcher paces it: by the size the descriptor states.
DWORD LauncherDeadlineMs(const fs::path& descriptor) {
    std::optional<std::string> text = ReadFile(descriptor.string());
    std::string line1, line2;
    if (text) ReadDescriptorLines(*text, &line1, &line2);
    unsigned long long stated = std::strtoull(line2.c_str(), nullptr, 10);
    return PacedDownloadDeadlineMs(stated > 0 && stated < kMaxLauncherBytes ? stated
                                                                            : kMaxLauncherBytes);
}

}  // namespace

std::vector<std::string> CheckUrl(const std::string& publicKeysHex, const std::string& baseUrl,
                                  std::vector<std::string>* notes) {
    std::string base = baseUrl;
    if (base.empty() || base.back() != '/') base += '/';
    const char* tmpRoot = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/qm-check-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {"cannot make a temporary folder: " + std::string(std::strerror(errno))};
    std::error_code ec;
    const fs::path dir = fs::absolute(pattern, ec);
    std::vector<std::string> faults, missing;
    {
        InFolder in(dir);
        if (!in.Entered()) {
            faults.push_back("cannot work in " + dir.string() + ": " + std::strerror(errno));
        } else {
            // In the launcher's order; only the executable has a deadline of its own.
            const std::pair<const char*, ULONGLONG> files[] = {
                {kDescriptor, kMaxUpdateDescriptorBytes},
                {kStatement, kMaxStatementBytes},
                {kExe, kMaxLauncherBytes},
                {kDigest, kMaxDigestDescriptorBytes},
                {kSignature, kMaxSignatureFileBytes},
            };
            for (const auto& [name, limit] : files) {
                const DWORD deadline = name == std::string(kExe)
                                           ? LauncherDeadlineMs(dir / kDescriptor)
                                           : DownloadDeadlineMs(limit);
                DownloadResult code = Download(base + name, dir / name, limit, deadline);
                if (code == DL_OK) continue;
                bool showsCode = false;
                std::string reaction = LauncherReaction(name, code, &showsCode);
                faults.push_back(std::string(name) + ": " + reaction + " (" +
                                 (showsCode ? "" : "code " + std::to_string(code) + ": ") +
                                 CauseOf(code) + "; its log: \"" + LastLogLine() + "\")");
                missing.push_back(std::string(name) + " is missing");
            }
            // A file that did not arrive has its fault already; the folder check would only
            // repeat it.
            for (std::string& fault : Check(publicKeysHex, dir.string(), {}, notes)) {
                bool repeated = false;
                for (const std::string& m : missing) repeated = repeated || fault == m;
                if (!repeated) faults.push_back(std::move(fault));
            }
        }
    }
    fs::remove_all(dir, ec);
    return faults;
}

HistoryReport CheckHistory(const std::string& historyFolder, const std::string& folder) {
    HistoryReport report;
    const fs::path dir = folder;
    Offer offer;
    if (std::optional<std::string> statement = ReadFile((dir / kStatement).string()); statement) {
        offer.statement = *statement;
    } else {
        report.error = folder + " serves no " + kStatement + ": no launcher would take it";
        return report;
    }
    if (std::optional<std::string> descriptor = ReadFile((dir / kDescriptor).string()); descriptor)
        ReadDescriptorLines(*descriptor, &offer.descriptorVersion, &offer.descriptorSize);
    std::optional<std::vector<HistoryLauncher>> history = ReadHistory(historyFolder, &report.error);
    if (!history) return report;
    if (history->empty()) report.error = historyFolder + " holds no launcher";
    for (const HistoryLauncher& l : *history) {
        Judged judged = JudgeHistoryLauncher(l, offer, *history);
        report.lines.push_back(judged.line);
        report.entries.push_back({judged.verdict, l.executable, l.version, l.platform});
        report.stranded = report.stranded || judged.Stranded();
    }
    return report;
}

}  // namespace publish
