/*
 * Runs nginx as a child process for a test and cleans up after it. Start makes the prefix folder
 * and calls StartOnce up to five times; each try picks a port, fills in the configuration
 * template, forks nginx and polls until the port accepts a connection or the child exits. An m_pid
 * above zero marks a child not yet reaped, and m_prefix names the folder with its configuration
 * and logs. Stop ends the process before it removes that folder.
 */
#include "tests/support/NginxServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/Files.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"

namespace qmtest {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// The search resumes after the inserted value, so a value that contains its own placeholder cannot
// make the loop run for ever.
void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

NginxServer::NginxServer(std::string root) : m_root(std::filesystem::absolute(root).string()) {}

NginxServer::~NginxServer() {
    Stop();
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::wstring NginxServer::WideUrl(const std::string& path) const {
    std::string url = Url(path);
    return std::wstring(url.begin(), url.end());
}

std::string NginxServer::AccessLog() const {
    // Read the log before Stop, which deletes the folder and clears m_prefix.
    return ReadFile(m_prefix + "/logs/access.log");
}

bool NginxServer::Start() {
    if (m_pid > 0) return true;
    try {
        m_prefix = MakeTempDir("qm-nginx-").string();
    } catch (const std::exception&) {
        m_error = "cannot create the prefix folder";
        return false;
    }
    // A port found free can be taken by someone else before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (StartOnce()) return true;
    std::filesystem::remove_all(m_prefix);
    return false;
}

bool NginxServer::StartOnce() {
    m_port = FreeLoopbackPort();
    if (m_port == 0) {
        m_error = "no free port";
        return false;
    }
    const std::string& p = m_prefix;
    std::string conf = ReadFile(QM_NGINX_CONF_TEMPLATE);
    if (conf.empty()) {
        m_error = std::string("cannot read ") + QM_NGINX_CONF_TEMPLATE;
        return false;
    }
    Replace(conf, "@PREFIX@", p);
    Replace(conf, "@PORT@", std::to_string(m_port));
    Replace(conf, "@ROOT@", m_root);
    // Started as root, nginx by default runs its workers as an unprivileged user, which may be
    // unable to read the served folder; any other user needs no directive.
    Replace(conf, "@USER@", geteuid() == 0 ? "user root;" : "");
    Replace(conf, "@EXTRA@", "");
    std::filesystem::create_directories(p + "/logs");
    if (!WriteFile(p + "/nginx.conf", conf)) {
        m_error = "cannot write nginx.conf";
        return false;
    }

    // Both paths are built before the fork, as the child of a threaded program should not allocate
    // memory.
    std::string confPath = p + "/nginx.conf";
    std::string errorLog = p + "/logs/error.log";
    pid_t pid = fork();
    if (pid < 0) {
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The server must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        // With "daemon off;" nginx stays the process that was forked, so m_pid names it for
        // waitpid and kill.
        execl(kNginx, kNginx, "-c", confPath.c_str(), "-p", p.c_str(), "-e", errorLog.c_str(), "-g",
              "daemon off;", static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "nginx exited at start: " + ReadFile(errorLog);
            return false;
        }
        if (WaitForPort(m_port, 100)) return true;
    }
    m_error = "nginx did not listen in time";
    EndProcess();
    return false;
}

void NginxServer::Stop() {
    EndProcess();
    if (!m_prefix.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
        m_prefix.clear();
    }
}

void NginxServer::EndProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Up to 500 waits of 10 ms give nginx about 5 s to end. Once this loop has reaped it, the
        // next waitpid returns -1, not 0, so SIGKILL goes only to a child that is still running.
        for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
}

}  // namespace qmtest
