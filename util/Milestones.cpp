#include "util/Milestones.h"

#include <cstdlib>
#include <set>
#include <string>

#include "platform/env/Env.h"
#include "platform/env/ProcessStart.h"
#include "platform/file/File.h"
#include "platform/text/Ansi.h"

namespace {

// The file named by the variable, or nullptr when no one asked for milestones.
const char* MilestonesFile() {
    const char* path = std::getenv(kMilestonesVariable);
    return path != nullptr && *path != '\0' ? path : nullptr;
}

void Write(const char* path, DWORD tick, const char* name) {
    // Per file as well as per name, so a change of the variable starts a fresh record.
    static std::set<std::string> written;
    if (!written.insert(std::string(path) + '\n' + name).second) return;
    std::string line = std::to_string(tick) + " " + name + "\n";
    CFile file;
    if (!file.Open(NativeToPath(path).c_str(),
                   CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate))
        return;
    // A mark that cannot be written is lost; the run it measures goes on.
    CatchFileException([&] {
        file.SeekToEnd();
        file.Write(line.data(), static_cast<UINT>(line.size()));
    });
    file.Abort();
}

}  // namespace

void MarkMilestone(const char* name) {
    if (const char* path = MilestonesFile()) Write(path, Env::Current()->GetTickCount(), name);
}

void MarkProcessStart() {
    // Asked first: an ordinary start reads nothing from /proc for this.
    const char* path = MilestonesFile();
    if (!path) return;
    DWORD start = 0;
    if (!GetProcessStartTickCount(&start)) start = Env::Current()->GetTickCount();
    Write(path, start, milestone::kProcessStart);
}
