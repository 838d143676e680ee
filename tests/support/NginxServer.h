// NginxServer: a private nginx serving one folder on 127.0.0.1, for tests and benchmarks.
//
// Contract: Start() launches nginx in the foreground (never as a system service) with its
// configuration, pid, logs and temporary files in a fresh temporary prefix folder, on a free
// loopback port, and returns once the port accepts connections. Stop() (or the destructor) ends
// that nginx and removes the prefix folder; the served folder is left alone. Several servers may
// run at once. Files are served as they are on disk, with their exact length and no compression.
#pragma once

#include <sys/types.h>

#include <string>

namespace qmtest {

class NginxServer {
  public:
    explicit NginxServer(std::string root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False (with the reason in Error()) when nginx cannot be started.
    bool Start();
    void Stop();

    int Port() const { return m_port; }
    const std::string& Root() const { return m_root; }
    // "http://127.0.0.1:<port>/" followed by `path` (no leading slash).
    std::string Url(const std::string& path) const;
    std::wstring WideUrl(const std::string& path) const;
    const std::string& Error() const { return m_error; }
    // The access log, one line per request, for tests that check what reached the server.
    std::string AccessLog() const;

  private:
    bool StartOnce();
    void EndProcess();
    std::string m_root;
    std::string m_prefix;
    std::string m_error;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace qmtest
