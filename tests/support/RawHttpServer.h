// RawHttpServer: a loopback TCP server whose replies are written byte by byte by the test, for
// what a well-behaved HTTP server will not do: missing or false lengths, bodies cut short, stalls.
//
// Contract: Start() listens on a free 127.0.0.1 port. Connections are served one after the other
// on one thread: the request head (up to the blank line) is read and recorded, then the handler
// writes whatever it likes through the Connection, and the connection is closed when the handler
// returns. A handler that waits (Stall, WaitForGate) is woken by Stop(), which the destructor
// calls, so no test hangs on its server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qmtest {

// A socket as the system names it (Winsock's SOCKET on Windows), without the system's headers.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle(0);
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
#endif

class RawHttpServer {
  public:
    class Connection {
      public:
        // False once the peer is gone.
        bool Send(std::string_view bytes);
        // Sends the bytes one at a time, `interval` apart: each comes well within any stall
        // time-out, yet the whole takes as long as the server likes. False once the peer is
        // gone or the server stops.
        bool Trickle(std::string_view bytes, std::chrono::milliseconds interval);
        // Keeps the connection open and silent until the server stops.
        void Stall();
        // Waits until the test opens the gate (OpenGate) or the server stops.
        void WaitForGate();
        const std::string& RequestHead() const { return m_head; }

      private:
        friend class RawHttpServer;
        Connection(RawHttpServer& server, SocketHandle fd, std::string head)
            : m_server(server), m_fd(fd), m_head(std::move(head)) {}
        RawHttpServer& m_server;
        SocketHandle m_fd;
        std::string m_head;
    };
    using Handler = std::function<void(Connection&)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool Start();
    void Stop();
    void OpenGate();

    int Port() const { return m_port; }
    std::wstring WideUrl(const std::string& path) const;
    // The request heads received so far, in order.
    std::vector<std::string> RequestHeads() const;

    // A reply head: status line, the given header lines, blank line.
    static std::string Head(int status, const std::vector<std::string>& headers);

  private:
    void Serve();

    Handler m_handler;
    SocketHandle m_listen = kInvalidSocket;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_gateOpen = false;
    std::vector<std::string> m_heads;
};

// A loopback port that nobody listens on at the moment of the call.
int FreeLoopbackPort();
// True once 127.0.0.1:port accepts a connection, false after `timeoutMs` without.
bool WaitForPort(int port, int timeoutMs);

}  // namespace qmtest
