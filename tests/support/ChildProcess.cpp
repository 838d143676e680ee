// What ChildProcess does the same on either system: lines cut from the bytes its twin
// (ChildProcessPosix.cpp, ChildProcessWin.cpp) reads from the child.
#include "tests/support/ChildProcess.h"

namespace qmtest {

bool ChildProcess::TakeLine(std::string& line) {
    const size_t newline = m_pending.find('\n');
    if (newline == std::string::npos) return false;
    line = m_pending.substr(0, newline);
    m_pending.erase(0, newline + 1);
    return true;
}

std::string ChildProcess::ReadLine() {
    std::string line;
    ReadLine(line);
    return line;
}

std::string ChildProcess::ReadAll() {
    std::string all;
    std::string line;
    while (ReadLine(line)) all += line + "\n";
    all += m_pending;
    m_pending.clear();
    return all;
}

}  // namespace qmtest
