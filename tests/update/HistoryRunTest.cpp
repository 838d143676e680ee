// What qm_publish check --history --run makes of a run's records, and which kept launchers it
// runs at all (the patch host each carries). The runs themselves: tests/update/history_run.sh.
#include <gtest/gtest.h>

#include <string>

#include "tools/publish/HistoryRun.h"

namespace {

using publish::RunOutcome;

// A launcher log as the launcher writes it: a time stamp before each message, CR LF after it.
std::string Log(std::initializer_list<const char*> messages) {
    std::string log;
    for (const char* m : messages) log += std::string("[2027-01-03 08:33:37] ") + m + "\r\n";
    return log;
}

const char kAskedFolder[] =
    "127.0.0.1 - - [03/Jan/2027:08:33:37 +0000] \"GET /Game/QuillMire/Launcher/QMSteamLauncher.cfg "
    "HTTP/1.1\" 200 19 \"-\" \"-\"\n";

TEST(HistoryRun, JudgesARunByWhatItsLauncherAndSuccessorLogged) {
    struct Case {
        const char* name;
        publish::RunRecord record;
        RunOutcome outcome;
        bool fault;
        std::string line;
    };
    const Case cases[] = {
        {"proved",
         {Log({"Product version:1.0.0.1", "Product version:1.0.0.3",
               "Proved this launcher's start to its predecessor",
               "The new launcher proved itself: it takes the name QMSteamLauncher.exe",
               "execute game launcher start"}),
          kAskedFolder, "launcher exited with code 0\n", "1.0.0.1", "1.0.0.3", true, "1.0.0.3",
          true},
         RunOutcome::kProved,
         false,
         "took the update: the successor 1.0.0.3 proved its start and took the name "
         "QMSteamLauncher.exe, and started the game"},
        {"proved, not swapped",
         {Log({"Proved this launcher's start to its predecessor",
               "The new launcher proved itself but could not take the name QMSteamLauncher.exe: "
               "the update is offered again at the next start",
               "execute game launcher start"}),
          kAskedFolder, "", "1.0.0.1", "1.0.0.3", false, "1.0.0.1", true},
         RunOutcome::kProved,
         true,
         "took the update: the successor proved its start but could not take the name "
         "QMSteamLauncher.exe, which the old launcher keeps"},
        // The old launcher starts again after its successor failed and logs why it takes no
        // update then: the failure is what the run shows.
        {"successor failed",
         {Log({"The new launcher failed its first start (it crashed: signal 11): "
               "QMSteamLauncher.exe is kept and the release recorded as bad",
               "No update: the release 1.0.0.3 failed its first start on this install",
               "execute game launcher start"}),
          kAskedFolder, "", "1.0.0.1", "1.0.0.3", false, "1.0.0.1", true},
         RunOutcome::kSuccessorFailed,
         true,
         "took the update, but the successor failed its first start (it crashed: signal 11): the "
         "old launcher was kept and the release recorded as bad; the old one started the game"},
        {"successor ended from outside",
         {Log({"The new launcher was ended from outside before it proved itself (it was ended by "
               "signal 15): QMSteamLauncher.exe is kept and the update is offered again at the "
               "next start"}),
          kAskedFolder, "", "1.0.0.1", "1.0.0.3", false, "1.0.0.1", false},
         RunOutcome::kSuccessorEnded,
         true,
         "took the update, but the successor was ended from outside before it proved itself (it "
         "was ended by signal 15)"},
        {"refused",
         {Log({"Product version:1.0.0.2",
               "Update refused: the update statement is signed by no key this launcher trusts",
               "Restore Launcher file"}),
          kAskedFolder, "", "1.0.0.2", "1.0.0.3", false, "1.0.0.2", false},
         RunOutcome::kRefused,
         false,
         "refused it: the update statement is signed by no key this launcher trusts"},
        {"ignored",
         {Log({"No update: the offered version 1.0.0.3 is older than this launcher"}), kAskedFolder,
          "", "1.0.0.4", "1.0.0.3", false, "1.0.0.4", true},
         RunOutcome::kIgnored,
         false,
         "ignored it: the offered version 1.0.0.3 is older than this launcher"},
        {"up to date",
         {Log({"Steam Init success"}), kAskedFolder, "", "1.0.0.3", "1.0.0.3", false, "1.0.0.3",
          true},
         RunOutcome::kIgnored,
         false,
         "ignored it: the folder serves its own version"},
        // A launcher from before the probation swaps at once and logs no proof.
        {"taken without a probation",
         {Log({"Product version:1.0.0.1", "Product version:1.0.0.3"}), kAskedFolder, "", "1.0.0.1",
          "1.0.0.3", true, "1.0.0.3", true},
         RunOutcome::kTookUnproved,
         false,
         "took the update as a launcher from before the probation does: the successor took the "
         "name QMSteamLauncher.exe at once"},
        {"asked another server",
         {Log({"Internet http open failed!", "Failed to download QMSteamLauncher.cfg - (2)"}), "",
          "", "1.0.0.1", "1.0.0.3", false, "1.0.0.1", false},
         RunOutcome::kNotReached,
         true,
         "did not reach the folder: it asked the patch server for nothing (its log ends \"Failed "
         "to download QMSteamLauncher.cfg - (2)\")"},
        {"never started",
         {"", "", "launcher exited with code 127\n", "1.0.0.1", "1.0.0.3", false, "1.0.0.1", false},
         RunOutcome::kNotReached,
         true,
         "did not reach the folder: it asked the patch server for nothing (no log; Steam.exe: "
         "\"launcher exited with code 127\")"},
        // Text from the log is shown on one line and cut short.
        {"stopped after the descriptor",
         {Log({"Failed to download QMSteamLauncher.exe.statement\x1b[2J - (9)"}), kAskedFolder, "",
          "1.0.0.1", "1.0.0.3", false, "1.0.0.1", false},
         RunOutcome::kUnclear,
         true,
         "asked the folder but neither took, ignored nor refused the update (its log ends \"Failed "
         "to download QMSteamLauncher.exe.statement?[2J - (9)\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish::RunVerdict verdict = publish::JudgeRun(c.record);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.fault, c.fault);
        EXPECT_EQ(verdict.line, c.line);
    }

    publish::RunRecord longReason = cases[4].record;
    longReason.log = Log({("Update refused: " + std::string(500, 'x')).c_str()});
    EXPECT_EQ(publish::JudgeRun(longReason).line, "refused it: " + std::string(200, 'x') + "...");
}

// The patch host as a wide literal of this build lays it out.
std::string Wide(const std::string& text) {
    std::string bytes;
    for (char c : text + '\0') {
        bytes.push_back(c);
        bytes.append(sizeof(wchar_t) - 1, '\0');
    }
    return bytes;
}

TEST(HistoryRun, RunsOnlyALauncherThatCarriesTheWorldsPatchHost) {
    const std::string host = "127.0.0.1:22080";
    struct Case {
        const char* name;
        std::string bytes;
        bool carries;
    };
    const Case cases[] = {
        {"its own literal",
         "\x7f"
         "ELF" +
             Wide("http://") + Wide(host) + "tail",
         true},
        // The linker may keep a literal only as the end of a longer one.
        {"the end of a longer literal", "head" + Wide("http://" + host), true},
        {"another port that starts alike", "head" + Wide(host + "1"), false},
        {"another host", "head" + Wide("patch.example.com"), false},
        {"the host as narrow text only", "head" + host + std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(publish::CarriesPatchHost(c.bytes, host), c.carries);
    }
    EXPECT_FALSE(publish::CarriesPatchHost(Wide(""), ""));
}

}  // namespace
