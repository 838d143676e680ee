// A real child process for tests: started with argv, its stdin held open (closing it tells a
// "hold" probe to let go), its first stdout line readable. Killed and reaped on destruction.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class Child {
  public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~Child() {
        Release();
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_stdout >= 0) close(m_stdout);
    }
    pid_t pid() const { return m_pid; }

    std::string ReadLine() {
        std::string line;
        char c;
        while (read(m_stdout, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Closes the child's stdin.
    void Release() {
        if (m_stdin >= 0) close(m_stdin);
        m_stdin = -1;
    }
    // Waits for the child; returns its exit status as waitpid gives it.
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }
    // True once the child has ended (reaps it).
    bool Ended() {
        if (m_reaped) return true;
        int status;
        m_reaped = waitpid(m_pid, &status, WNOHANG) == m_pid;
        return m_reaped;
    }

  private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    bool m_reaped = false;
};
