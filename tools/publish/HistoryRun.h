// Runs each launcher of the history that runs on this machine against a patch folder, and says
// what it did: took the update and its successor proved its start, took it and the successor
// failed, ignored it, refused it, or never reached the folder.
//
// Each run is one throwaway demo world (tools/publish/history-run.sh over scripts/lib/world.sh:
// nginx serving a copy of the folder on this build's patch host, the web service, Steam.exe, a
// private X server) with the kept launcher installed, made inside namespaces of its own: a
// network of loopback only, so no launcher reaches a real server and the world's ports are its
// own, and a process namespace, so nothing the run started outlives it. A run is bounded in time
// and ended whole past it. Nothing is written outside the run's temporary folder, which is removed
// unless the run went wrong (then the line names it, for its records).
#pragma once

#include <string>
#include <vector>

#include "tools/publish/Publish.h"

namespace publish {

// What a run left behind, as read from its world.
struct RunRecord {
    std::string log;                 // the install folder's launcher log
    std::string access;              // the patch server's access log
    std::string steamOut;            // what Steam.exe said of its child's end
    std::string launcherVersion;     // the version of the launcher run
    std::string servedVersion;       // the version the folder's descriptor names
    bool installedIsServed = false;  // the executable's name holds the served release at the end
    std::string installedVersion;    // the version under the executable's name at the end
    bool gameStarted = false;
};

enum class RunOutcome {
    kProved,        // took the update; the successor proved its start and took the name
    kTookUnproved,  // took it as a launcher from before the probation does: swapped at once
    kSuccessorFailed,
    kSuccessorEnded,  // took it; the successor was ended from outside before its proof
    kRefused,
    kIgnored,
    kNotReached,
    kUnclear,
};

struct RunVerdict {
    RunOutcome outcome = RunOutcome::kUnclear;
    std::string line;  // "took the update: ...", "refused it: ...", ...
    bool fault = false;
    bool TookIt() const {
        return outcome == RunOutcome::kProved || outcome == RunOutcome::kTookUnproved ||
               outcome == RunOutcome::kSuccessorFailed || outcome == RunOutcome::kSuccessorEnded;
    }
};

// Reads a run's records in the order the launchers act: the successor's end first (its proof,
// its failure), then the old launcher's refusal or no-update line, then the executable's name,
// then whether the folder was asked at all. A fault is a successor that failed or was ended, a
// launcher that never asked the folder, and a run that says nothing clear.
RunVerdict JudgeRun(const RunRecord& record);

// Whether the executable carries `patchHost` as a launcher of this platform's build carries its
// compiled-in patch host (a wide text, ended by its null). A launcher that does not asks another
// server than the world's and is not run.
bool CarriesPatchHost(const std::string& executableBytes, const std::string& patchHost);

// Where the runs come from: the world's script (source tree), the build whose programs make the
// world (and whose patch host it serves), and the bound of one run.
struct RunSetup {
    std::string script;
    std::string buildDir;
    std::string patchHost;
    unsigned boundSeconds = 180;
};
// This tool's own build and source tree.
RunSetup BuildRunSetup();

// The history check with, after each launcher's line, one "  run: ..." line for what it did when
// run (or why it was not run: another platform, another patch host, an entry that cannot be
// told). `stranded` is set as the check sets it, and also when a run shows a fault or does not
// agree with the check's line (the check said it takes it and the run did not, or the other way).
HistoryReport CheckHistoryAndRun(const std::string& historyFolder, const std::string& folder,
                                 const RunSetup& setup);

}  // namespace publish
