#include "util/Milestones.h"

#include <cstdlib>
#include <set>
#include <string>

#include "platform/env/Env.h"
#include "platform/env/ProcessStart.h"
#include "platform/file/File.h"
#include "platform/text/Ansi.h"

namespace {

void Write(DWORD tick, const char* name) {
    const char* path = std::getenv(kMilestonesVariable);
    if (path == nullptr || *path == '\0') return;
    // Per file as well as per name, so a change of the variable starts a fresh record.
    static std::set<std::string> written;
    if (!written.insert(std::string(path) + '\n' + name).second) return;
    std::string line = std::to_string(tick) + " " + name + "\n";
    CFile file;
    if (!file.Open(NativeToPath(path).c_str(),
                   CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate))
        return;
    try {
        file.SeekToEnd();
        file.Write(line.data(), static_cast<UINT>(line.size()));
    } catch (CFileException* e) {
        delete e;
    }
    file.Abort();
}

}  // namespace

void MarkMilestone(const char* name) {
    Write(Env::Current()->GetTickCount(), name);
}

void MarkProcessStart() {
    DWORD start = 0;
    if (!GetProcessStartTickCount(&start)) start = Env::Current()->GetTickCount();
    Write(start, milestone::kProcessStart);
}
