#include "tools/publish/HistoryRun.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/env/BuildPlatform.h"
#include "platform/text/Ansi.h"
#include "update/LauncherSwap.h"
#include "util/FileUtil.h"

namespace publish {
namespace {

namespace fs = std::filesystem;

constexpr char kExe[] = "QMSteamLauncher.exe";
constexpr char kDescriptor[] = "QMSteamLauncher.cfg";
// A run's records are a few kilobytes; a record past this is read no further.
constexpr std::size_t kMaxRecordBytes = 4 << 20;
// Text from a launcher's log goes into the report cut to this.
constexpr std::size_t kExcerptChars = 200;

// The file's first `limit` bytes at most; empty when it cannot be read.
std::string ReadBounded(const fs::path& path, std::size_t limit = kMaxRecordBytes) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[65536];
    while (in && bytes.size() < limit) {
        in.read(block, static_cast<std::streamsize>(std::min(sizeof block, limit - bytes.size())));
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    while (true) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        if (std::memcmp(ba, bb, static_cast<std::size_t>(fa.gcount())) != 0) return false;
    }
}

// The text as one line of the report: control characters shown as '?', cut short.
std::string Excerpt(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (text.size() > kExcerptChars) text = text.substr(0, kExcerptChars) + "...";
    return text;
}

// The log's messages, without their time stamps and line ends.
std::vector<std::string> Messages(const std::string& log) {
    std::vector<std::string> messages;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("["))
            if (std::size_t end = line.find("] "); end != std::string::npos) line.erase(0, end + 2);
        if (!line.empty()) messages.push_back(line);
    }
    return messages;
}

// The rest of the first message that starts with `prefix`.
std::optional<std::string> After(const std::vector<std::string>& messages,
                                 const std::string& prefix) {
    for (const std::string& m : messages)
        if (m.starts_with(prefix)) return m.substr(prefix.size());
    return std::nullopt;
}

// What the parenthesis of a hand-over line says: "(it ended with code 3): ..." gives the reason.
std::string Parenthesis(const std::string& rest) {
    std::size_t end = rest.find("): ");
    return Excerpt(rest.substr(0, end == std::string::npos ? rest.size() : end));
}

// How the run ended, as the log's last message or else Steam.exe told it.
std::string LastWord(const RunRecord& r, const std::vector<std::string>& messages) {
    if (!messages.empty()) return "its log ends \"" + Excerpt(messages.back()) + "\"";
    std::vector<std::string> out = Messages(r.steamOut);
    if (!out.empty()) return "no log; Steam.exe: \"" + Excerpt(out.back()) + "\"";
    return "no log";
}

}  // namespace

RunVerdict JudgeRun(const RunRecord& r) {
    const std::vector<std::string> messages = Messages(r.log);
    if (After(messages, "The new launcher proved itself: "))
        return {RunOutcome::kProved,
                "took the update: the successor " +
                    (r.installedVersion.empty() ? std::string("(no version)")
                                                : Excerpt(r.installedVersion)) +
                    " proved its start and took the name " + kExe +
                    (r.gameStarted ? ", and started the game" : ", but the game was not started"),
                false};
    // Proved, the successor runs on as the player's launcher, but the update is not in place.
    if (After(messages, "The new launcher proved itself but could not take the name "))
        return {RunOutcome::kProved,
                std::string("took the update: the successor proved its start but could not take "
                            "the name ") +
                    kExe + ", which the old launcher keeps",
                true};
    if (std::optional<std::string> rest =
            After(messages, "The new launcher failed its first start ("))
        return {RunOutcome::kSuccessorFailed,
                "took the update, but the successor failed its first start (" + Parenthesis(*rest) +
                    "): the old launcher was kept and the release recorded as bad" +
                    (r.gameStarted ? "; the old one started the game" : ""),
                true};
    if (std::optional<std::string> rest =
            After(messages, "The new launcher was ended from outside before it proved itself ("))
        return {RunOutcome::kSuccessorEnded,
                "took the update, but the successor was ended from outside before it proved "
                "itself (" +
                    Parenthesis(*rest) + ")",
                true};
    if (std::optional<std::string> why = After(messages, "Update refused: "))
        return {RunOutcome::kRefused, "refused it: " + Excerpt(*why), false};
    if (std::optional<std::string> why = After(messages, "No update: "))
        return {RunOutcome::kIgnored, "ignored it: " + Excerpt(*why), false};
    if (r.installedIsServed)
        return {RunOutcome::kTookUnproved,
                "took the update as a launcher from before the probation does: the successor "
                "took the name " +
                    std::string(kExe) + " at once",
                false};
    const std::string asked = std::string("GET /Game/QuillMire/Launcher/") + kDescriptor + " ";
    if (r.access.find(asked) == std::string::npos)
        return {RunOutcome::kNotReached,
                "did not reach the folder: it asked the patch server for nothing (" +
                    LastWord(r, messages) + ")",
                true};
    if (!r.launcherVersion.empty() && r.launcherVersion == r.servedVersion)
        return {RunOutcome::kIgnored, "ignored it: the folder serves its own version", false};
    return {RunOutcome::kUnclear,
            "asked the folder but neither took, ignored nor refused the update (" +
                LastWord(r, messages) + ")",
            true};
}

bool CarriesPatchHost(const std::string& bytes, const std::string& patchHost) {
    // The text as this build's compiler lays out a wide literal: a wchar_t a character, little
    // endian on every platform this tool runs on, then a null one.
    std::string wide;
    for (wchar_t c : std::wstring(FromUtf8(patchHost)) + L'\0')
        for (std::size_t i = 0; i < sizeof(wchar_t); ++i)
            wide.push_back(static_cast<char>((static_cast<std::uint32_t>(c) >> (8 * i)) & 0xff));
    return !patchHost.empty() && bytes.find(wide) != std::string::npos;
}

RunSetup BuildRunSetup() {
    RunSetup setup;
    setup.script = QM_RUN_SCRIPT;
    setup.buildDir = QM_RUN_BUILD_DIR;
    setup.patchHost = QM_RUN_PATCH_HOST;
    return setup;
}

namespace {

// Starts the run's script inside its own user, network, mount and process namespaces (unshare,
// util-linux): loopback is its only network, and when its first process ends the kernel ends
// every other. The run ends with this tool too (a parent-death signal). Its output goes to
// `out`. Returns the process, or -1.
pid_t StartRun(const RunSetup& setup, const std::vector<std::string>& args, const fs::path& out) {
    std::vector<std::string> argv = {"unshare", "--user", "--map-root-user", "--net",
                                     "--pid",   "--fork", "--mount-proc",    "--kill-child",
                                     "--",      "bash",   setup.script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after a fork.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || null < 0 || dup2(null, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    execvp(raw[0], raw.data());
    const char* why = std::strerror(errno);
    (void)!write(2, "cannot start unshare: ", 22);
    (void)!write(2, why, std::strlen(why));
    (void)!write(2, "\n", 1);
    _exit(127);
}

// Waits for the run at most `seconds`; past that it is ended (and with it its namespace). False
// when it had to be ended.
bool WaitBounded(pid_t pid, unsigned seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

std::string DescriptorVersion(const fs::path& descriptor) {
    std::string line = ReadBounded(descriptor, 4096);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// One run of the kept launcher against the folder, in a world under a fresh temporary folder, and
// whether it agrees with the check's line for the launcher.
RunVerdict RunOne(const RunSetup& setup, const HistoryEntry& entry, const std::string& folder) {
    const char* tmpRoot = std::getenv("TMPDIR");
    std::string pattern = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/qm-run-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {RunOutcome::kUnclear,
                "not run: cannot make a temporary folder: " + std::string(std::strerror(errno)),
                true};
    std::error_code ec;
    const fs::path work = fs::absolute(pattern, ec);
    const fs::path world = work / "world";
    const pid_t pid = StartRun(setup,
                               {setup.buildDir, fs::absolute(entry.executable, ec).string(),
                                fs::absolute(folder, ec).string(), work.string()},
                               work / "run.out");
    RunVerdict verdict;
    if (pid < 0) {
        verdict = {RunOutcome::kUnclear, "not run: " + std::string(std::strerror(errno)), true};
    } else if (!WaitBounded(pid, setup.boundSeconds)) {
        verdict = {RunOutcome::kUnclear,
                   "did not end within " + std::to_string(setup.boundSeconds) +
                       " s: ended, with everything it had started",
                   true};
    } else if (ReadBounded(work / "status", 64) != "ran\n") {
        std::vector<std::string> out = Messages(ReadBounded(work / "run.out"));
        verdict = {RunOutcome::kUnclear,
                   "not run: no private demo world could be made (" +
                       (out.empty() ? std::string("no output") : Excerpt(out.back())) + ")",
                   true};
    } else {
        const fs::path install = world / "install";
        const fs::path patch = world / "patch/Game/QuillMire/Launcher";
        RunRecord record;
        record.log = ReadBounded(install / "QMSteamLauncher.log");
        record.access = ReadBounded(world / "nginx/logs/access.log");
        record.steamOut = ReadBounded(world / "steam.out");
        record.launcherVersion = entry.version;
        record.servedVersion = DescriptorVersion(patch / kDescriptor);
        record.installedIsServed = SameBytes(install / kExe, patch / kExe);
        record.installedVersion =
            ToUtf8(ProductVersionOfFile(NativeToPath((install / kExe).string())));
        record.gameStarted = fs::exists(world / "game.record", ec);
        verdict = JudgeRun(record);
        // The run and the check's line must tell one story; where they do not, one of them is
        // wrong about this launcher.
        const bool settled = verdict.outcome == RunOutcome::kRefused ||
                             verdict.outcome == RunOutcome::kIgnored || verdict.TookIt();
        if (settled && (entry.verdict == HistoryVerdict::kTakes) != verdict.TookIt()) {
            verdict.line += " (not what the line above says)";
            verdict.fault = true;
        }
    }
    // A run that went wrong keeps its world for whoever looks into it.
    if (verdict.fault)
        verdict.line += " (the run's records: " + work.string() + ")";
    else
        fs::remove_all(work, ec);
    return verdict;
}

}  // namespace

HistoryReport CheckHistoryAndRun(const std::string& historyFolder, const std::string& folder,
                                 const RunSetup& setup) {
    HistoryReport checked = CheckHistory(historyFolder, folder);
    if (!checked.error.empty()) return checked;
    std::error_code ec;
    if (!fs::is_regular_file(setup.script, ec) || !fs::is_directory(setup.buildDir, ec)) {
        checked.error = "a run needs the source tree's " + setup.script + " and the build tree " +
                        setup.buildDir + " this tool was built in";
        return checked;
    }
    HistoryReport report = checked;
    report.lines.clear();
    for (std::size_t i = 0; i < checked.lines.size(); ++i) {
        report.lines.push_back(checked.lines[i]);
        const HistoryEntry& entry = checked.entries[i];
        std::string run;
        if (entry.verdict == HistoryVerdict::kCannotTell) {
            run = "not run: what the entry holds cannot be told";
        } else if (entry.platform != kBuildPlatform) {
            run = "not run: a " + entry.platform + " launcher does not run on this machine (" +
                  kBuildPlatform + ")";
        } else if (!CarriesPatchHost(ReadBounded(entry.executable, kMaxLauncherBytes),
                                     setup.patchHost)) {
            run = "not run: it asks another patch server than this world's " + setup.patchHost +
                  " (a launcher carries its patch host compiled in: a world serves the launchers "
                  "of builds configured for its own host)";
        } else {
            RunVerdict verdict = RunOne(setup, entry, folder);
            run = verdict.line;
            report.stranded = report.stranded || verdict.fault;
        }
        report.lines.push_back("  run: " + run);
    }
    return report;
}

}  // namespace publish
