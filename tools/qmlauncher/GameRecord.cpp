/*
 * Saves one launch record (working directory, time, arguments, program) as a text file of
 * name=value lines and reads it back. Writing escapes the strings so that each stays on one line,
 * builds the whole text in memory and hands it to ReplaceFileWhole, which fills a temporary file
 * beside the target and renames it over the target. Reading takes the lines in the order they were
 * written and undoes the escaping. The writer and the reader must therefore change together.
 */
#include "GameRecord.h"

#ifdef _WIN32
#include "platform/text/WindowsApi.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qmtools {

// The backslash is escaped as well as the line breaks; otherwise a value such as C:\new would come
// back with a line break in place of \n.
std::string EscapeRecordValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            // The reader opens the file in text mode, where Windows turns CR LF into LF, so a raw
            // CR ending a value would be lost.
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string UnescapeRecordValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash with nothing after it is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

#ifdef _WIN32
namespace {

std::wstring Wide(const std::string& utf8) {
    // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough; the resize below
    // trims it to the length converted.
    std::wstring out(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

bool ReplaceFileWhole(const std::string& path, const std::string& data, std::string& error) {
    const std::wstring target = Wide(path);
    const std::wstring temp = target + L".tmp." + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = path + ": cannot create (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == data.size();
    // The handle is closed even after a failed write, and before the move, because it was opened
    // without sharing.
    ok = CloseHandle(file) && ok;
    if (!ok || !MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = path + ": cannot write (error " + std::to_string(GetLastError()) + ")";
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace
#else
namespace {

bool ReplaceFileWhole(const std::string& path, const std::string& data, std::string& error) {
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure, so a truncated file never replaces the target.
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // Saved here because close may set errno itself.
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(ok ? errno : savedErrno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace
#endif

bool WriteGameRecord(const std::string& path, const GameRecord& record, std::string& error) {
    std::ostringstream text;
    text << "cwd=" << EscapeRecordValue(record.cwd) << "\n"
         << "time=" << record.timeMs << "\n"
         << "argc=" << record.args.size() << "\n";
    for (const auto& arg : record.args) text << "arg=" << EscapeRecordValue(arg) << "\n";
    text << "program=" << EscapeRecordValue(record.program) << "\n";
    const std::string data = text.str();
    return ReplaceFileWhole(path, data, error);
}

// Returns false with `record` untouched if a required line is missing, out of order or has an
// unreadable number.
bool ReadGameRecord(const std::string& path, GameRecord& record) {
    std::ifstream in(path);
    if (!in) return false;
    auto field = [&in](const char* name, std::string& value) {
        std::string line;
        const std::string prefix = std::string(name) + "=";
        if (!std::getline(in, line) || line.rfind(prefix, 0) != 0) return false;
        value = line.substr(prefix.size());
        return true;
    };
    std::string cwd, time, argc;
    if (!field("cwd", cwd) || !field("time", time) || !field("argc", argc)) return false;
    GameRecord result;
    result.cwd = UnescapeRecordValue(cwd);
    try {
        result.timeMs = std::stoll(time);
        size_t count = std::stoul(argc);
        for (size_t i = 0; i < count; ++i) {
            std::string arg;
            if (!field("arg", arg)) return false;
            result.args.push_back(UnescapeRecordValue(arg));
        }
        std::string program;
        // The program line is optional: without it the record still loads, with `program` left at
        // its default.
        if (field("program", program)) result.program = UnescapeRecordValue(program);
    } catch (const std::exception&) {
        return false;
    }
    record = std::move(result);
    return true;
}

}  // namespace qmtools
