// Reading a process's files under /proc, shared by the process snapshot and the process's own
// start time. A process may end while its files are read (the read fails with ESRCH): that is an
// ordinary "cannot be read" here, never an exception.
#pragma once

#include <string>
#include <vector>

// The whole of a small /proc file; "" when it cannot be read.
std::string ReadProcFile(const std::string& path);

// /proc/<process>/stat split up: the program's name (field 2, which may hold blanks and
// parentheses) and the fields after it, from the state (field 3) on, so field N is
// fields[N - 3]. `process` is a process ID or "self". False when the file cannot be read or is
// not of that form.
struct ProcStat {
    std::string name;
    std::vector<std::string> fields;
};
bool ReadProcStat(const std::string& process, ProcStat* stat);
