#include "platform/process/WatchedProcess.h"

#include <string>

#include "platform/text/Ansi.h"

WatchedProcess::~WatchedProcess() {
    if (m_started) Env::Current()->CloseChild(&m_child);
}

int WatchedProcess::Start(const CString& file, const std::vector<CString>& arguments) {
    if (m_started) Env::Current()->CloseChild(&m_child);
    m_started = false;
    std::vector<std::string> argv;
    argv.push_back(PathToNative(file));
    for (const CString& a : arguments) argv.push_back(ToUtf8(a));
    int error = Env::Current()->StartChild(argv, std::string(), &m_child);
    m_started = error == 0;
    return error;
}

bool WatchedProcess::Poll(ChildEnd* end) {
    return m_started && Env::Current()->PollChild(&m_child, end);
}

bool WatchedProcess::End() {
    return m_started && Env::Current()->EndChild(&m_child);
}
