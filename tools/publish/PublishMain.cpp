// qm_publish: the publisher's tool for launcher updates.
//   qm_publish keygen PRIVATE_KEY_FILE
//   qm_publish publish [--downgrade [--replaces VERSION[,VERSION...]]] [--rollout PERCENT]
//                      [--history DIR [--force]] [--patches N] [--level L] [--full-only]
//                      --key PRIVATE_KEY_FILE LAUNCHER_EXE PATCH_FOLDER
//   qm_publish rollout PERCENT PATCH_FOLDER --key PRIVATE_KEY_FILE
//   qm_publish check --public-key HEX[,HEX...] [--launcher-version VERSION] PATCH_FOLDER
//   qm_publish check --public-key HEX[,HEX...] --url BASE_URL
//   qm_publish check --history DIR [--run] PATCH_FOLDER
// Exit codes: 0 done (check: the launcher would take the update; with --history: no launcher
// kept there would be stranded, and with --run no run went wrong or against its line), 1 failed
// (check: one line per fault, or per launcher, on standard output), 2 usage.
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/publish/HistoryRun.h"
#include "tools/publish/Publish.h"
#include "update/UpdateStatement.h"

namespace {

// Returns the exit code rather than exiting, so main can end any badly formed call with "return
// Usage()". The text goes to standard error, which leaves standard output to results.
int Usage() {
    std::cerr << "usage: qm_publish keygen PRIVATE_KEY_FILE\n"
                 "       qm_publish publish [--downgrade [--replaces VERSION[,VERSION...]]] "
                 "[--rollout PERCENT] [--history DIR [--force]] [--patches N] [--level L] "
                 "[--full-only] --key PRIVATE_KEY_FILE "
                 "LAUNCHER_EXE PATCH_FOLDER\n"
                 "       qm_publish rollout PERCENT PATCH_FOLDER --key PRIVATE_KEY_FILE\n"
                 "       qm_publish check --public-key HEX[,HEX...] [--launcher-version VERSION] "
                 "PATCH_FOLDER\n"
                 "       qm_publish check --public-key HEX[,HEX...] --url BASE_URL\n"
                 "       qm_publish check --history DIR [--run] PATCH_FOLDER\n";
    return 2;
}

// For calls that were well formed but could not be carried out, hence 1 where Usage and BadPercent
// give 2.
int Failed(const std::string& error) {
    std::cerr << "qm_publish: " << error << "\n";
    return 1;
}

int BadPercent(const std::string& text) {
    std::cerr << "qm_publish: \"" << text
              << "\" is no share of installs (a percentage up to 100%, at most two decimals: "
                 "10%, 0.5%)\n";
    return 2;
}

// Only the faults decide the exit code: a staged rollout with no fault prints its note, then the
// ok line, and still returns 0.
int Report(const std::vector<std::string>& faults, const std::vector<std::string>& notes = {}) {
    for (const std::string& note : notes) std::cout << "note: " << note << "\n";
    for (const std::string& fault : faults) std::cout << fault << "\n";
    if (faults.empty()) std::cout << "ok: the launcher would take this update\n";
    return faults.empty() ? 0 : 1;
}

// Every entry of the list, empty ones too: the publisher's tool names each it refuses.
std::vector<std::string> Entries(const std::string& list) {
    std::vector<std::string> entries;
    std::istringstream in(list + ",");
    std::string entry;
    while (std::getline(in, entry, ',')) entries.push_back(entry);
    return entries;
}

// A decimal number from 0 to `max`, without leading zeros.
bool ParseSmall(const std::string& text, unsigned max, unsigned* value) {
    // At most two characters, all digits, so stoul below can neither throw nor overflow. "0" and
    // "19" pass; "", "07", "+5" and "100" do not. `*value` is written only on success, so a
    // refused text leaves the caller's default as it was.
    if (text.empty() || text.size() > 2 || (text.size() > 1 && text[0] == '0') ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned v = static_cast<unsigned>(std::stoul(text));
    if (v > max) return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "keygen") {
        std::string hex, error;
        if (!publish::Keygen(args[1], &hex, &error)) return Failed(error);
        std::cout << hex << "\n";
        return 0;
    }
    // Options come first, in any order, up to "--key"; `at` is the index of the next unread
    // argument. An option that is unknown, lacks its value or has one out of range ends in Usage.
    // So does a repeated one, except --patches and --level, where the last value wins.
    if (!args.empty() && args[0] == "publish") {
        publish::PublishOptions options;
        std::size_t at = 1;
        bool replaces = false;
        unsigned level = 0;
        // Empty means no --rollout was given, which differs from a given 0%: the choice between
        // the two publish calls below rests on presence, not on the number.
        std::optional<unsigned> rollout;
        while (at < args.size() && args[at] != "--key") {
            if (args[at] == "--downgrade" && !options.downgrade) {
                options.downgrade = true;
                ++at;
            } else if (args[at] == "--replaces" && !replaces && at + 1 < args.size()) {
                // Marks the option as seen, so a second list is refused instead of replacing the
                // first. Whether the entries are versions, or fit without --downgrade, is not
                // judged here; they go on to Publish as written.
                replaces = true;
                options.replaces = Entries(args[at + 1]);
                at += 2;
            } else if (args[at] == "--history" && options.history.empty() && at + 1 < args.size() &&
                       !args[at + 1].empty()) {
                options.history = args[at + 1];
                at += 2;
            } else if (args[at] == "--force" && !options.force) {
                options.force = true;
                ++at;
            } else if (args[at] == "--patches" && at + 1 < args.size() &&
                       ParseSmall(args[at + 1], kMaxPatchForms, &options.patches)) {
                at += 2;
            } else if (args[at] == "--level" && at + 1 < args.size() &&
                       ParseSmall(args[at + 1], 19, &level) && level >= 1) {
                options.level = static_cast<int>(level);
                at += 2;
            } else if (args[at] == "--full-only" && !options.fullOnly) {
                options.fullOnly = true;
                ++at;
            } else if (args[at] == "--rollout" && !rollout && at + 1 < args.size()) {
                rollout = publish::ParseRolloutPercent(args[at + 1]);
                // A share that cannot be read gets its own message naming the text, while other
                // bad values get the general usage.
                if (!rollout) return BadPercent(args[at + 1]);
                at += 2;
            } else {
                return Usage();
            }
        }
        // Exactly four arguments must remain: "--key", the key file, the executable and the
        // folder. For "publish --downgrade --key K EXE DIR" there are 6 arguments and `at` is 2,
        // so 2 + 4 fits. If "--key" never came, `at` equals the size and the test fails, so the
        // indexes below stay in range.
        if (args.size() != at + 4) return Usage();
        std::string error;
        // Any given share takes the staged path, "100%" included; without the option the release
        // goes through plain Publish.
        if (rollout ? !publish::PublishStaged(args[at + 1], args[at + 2], args[at + 3], *rollout,
                                              &error, options)
                    : !publish::Publish(args[at + 1], args[at + 2], args[at + 3], &error, options))
            return Failed(error);
        return 0;
    }
    // The order is fixed here, with the key last: args[2] is the folder and args[4] the key file,
    // the reverse of the order Rollout takes them in.
    if (args.size() == 5 && args[0] == "rollout" && args[3] == "--key") {
        std::optional<unsigned> points = publish::ParseRolloutPercent(args[1]);
        if (!points) return BadPercent(args[1]);
        std::string error;
        if (!publish::Rollout(args[4], *points, args[2], &error)) return Failed(error);
        return 0;
    }
    // The check forms are told apart by argument count and the words at fixed places, so their
    // options cannot be combined: --url together with --launcher-version matches none and ends in
    // Usage.
    if (args.size() == 4 && args[0] == "check" && args[1] == "--public-key") {
        std::vector<std::string> notes;
        std::vector<std::string> faults = publish::Check(args[2], args[3], {}, &notes);
        return Report(faults, notes);
    }
    if (args.size() == 6 && args[0] == "check" && args[1] == "--public-key" &&
        args[3] == "--launcher-version") {
        // Tested before the folder is looked at, so a mistyped version exits with 2 as a usage
        // error and is not reported as a fault of the release.
        if (!ParseReleaseVersion(args[4])) {
            std::cerr << "qm_publish: \"" << args[4] << "\" is no version (a.b.c.d)\n";
            return 2;
        }
        std::vector<std::string> notes;
        std::vector<std::string> faults = publish::Check(args[2], args[5], {args[4]}, &notes);
        return Report(faults, notes);
    }
    // The optional --run stands before the folder, which moves the folder from args[3] to args[4].
    if ((args.size() == 4 || (args.size() == 5 && args[3] == "--run")) && args[0] == "check" &&
        args[1] == "--history") {
        publish::HistoryReport report =
            args.size() == 4
                ? publish::CheckHistory(args[2], args[3])
                : publish::CheckHistoryAndRun(args[2], args[4], publish::BuildRunSetup());
        // The lines are printed before the error is looked at, so whatever was judged is still
        // shown when the report also carries an error. An error gives 1 even if `stranded` is not
        // set.
        for (const std::string& line : report.lines) std::cout << line << "\n";
        if (!report.error.empty()) return Failed(report.error);
        return report.stranded ? 1 : 0;
    }
    if (args.size() == 5 && args[0] == "check" && args[1] == "--public-key" && args[3] == "--url") {
        std::vector<std::string> notes;
        std::vector<std::string> faults = publish::CheckUrl(args[2], args[4], &notes);
        return Report(faults, notes);
    }
    // Reached by whatever matched no form above: no arguments, an unknown command, or a known one
    // with the wrong number or order of arguments.
    return Usage();
}
