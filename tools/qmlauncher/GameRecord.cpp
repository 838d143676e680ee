#include "GameRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qmtools {

std::string EscapeRecordValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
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
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

bool WriteGameRecord(const std::string& path, const GameRecord& record, std::string& error) {
    std::ostringstream text;
    text << "cwd=" << EscapeRecordValue(record.cwd) << "\n"
         << "time=" << record.timeMs << "\n"
         << "argc=" << record.args.size() << "\n";
    for (const auto& arg : record.args) text << "arg=" << EscapeRecordValue(arg) << "\n";
    const std::string data = text.str();

    const std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(ok ? errno : savedErrno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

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
    } catch (const std::exception&) {
        return false;
    }
    record = std::move(result);
    return true;
}

}  // namespace qmtools
