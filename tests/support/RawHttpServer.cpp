/*
 * Serves scripted replies from one background thread, and offers port helpers that other test
 * servers can use too. Start binds and listens, then starts Serve, which accepts a connection,
 * reads and records its head, runs the handler and closes the socket before it takes the next.
 * m_mutex guards the stop flag, the gate flag and the recorded heads, and m_wake wakes handlers
 * that wait on either flag. Stop sets its flag, joins the thread and only then closes the
 * listening socket.
 */
#include "tests/support/RawHttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

namespace qmtest {

namespace {

// The few calls where Winsock and POSIX sockets differ, so the server reads the same on both.
#ifdef _WIN32
constexpr int kNoSignal = 0;  // a send to a gone peer fails with an error, never a signal
constexpr int kShutWrite = SD_SEND;

SocketHandle NewSocket() {
    // Winsock wants one start-up per process before any call; it is never undone, as the
    // process's sockets may outlive any one server.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? socket(AF_INET, SOCK_STREAM, 0) : kInvalidSocket;
}
SocketHandle AcceptConnection(SocketHandle listening) {
    return accept(listening, nullptr, nullptr);
}
void CloseSocket(SocketHandle s) {
    closesocket(s);
}
int PollOne(SocketHandle s, int timeoutMs) {
    WSAPOLLFD waiting{s, POLLIN, 0};
    return WSAPoll(&waiting, 1, timeoutMs);
}
#else
// Without this flag, a send to a peer that has closed would raise SIGPIPE, which by default ends
// the whole test program.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;

SocketHandle NewSocket() {
    // Close-on-exec keeps the socket out of programs the test starts; an inherited copy would hold
    // the connection open after CloseSocket.
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
SocketHandle AcceptConnection(SocketHandle listening) {
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}
void CloseSocket(SocketHandle s) {
    close(s);
}
int PollOne(SocketHandle s, int timeoutMs) {
    pollfd waiting{s, POLLIN, 0};
    return poll(&waiting, 1, timeoutMs);
}
#endif

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

bool WaitForPort(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, since one whose connect failed cannot be relied on for
        // another.
        SocketHandle s = NewSocket();
        if (s == kInvalidSocket) return false;
        sockaddr_in address = Loopback(port);
        bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        CloseSocket(s);
        if (connected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int FreeLoopbackPort() {
    SocketHandle s = NewSocket();
    if (s == kInvalidSocket) return 0;
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
    // port is free again once the socket closes, so a caller must be ready to find it taken.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    CloseSocket(s);
    return port;
}

RawHttpServer::RawHttpServer(Handler handler) : m_handler(std::move(handler)) {}

RawHttpServer::~RawHttpServer() {
    Stop();
}

bool RawHttpServer::Start() {
    SocketHandle listening = NewSocket();
    if (listening == kInvalidSocket) return false;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listening, 16) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(listening);
        return false;
    }
    // The socket already listens here, so a client may connect as soon as Start returns, even
    // before Serve reaches its first accept. m_listen must be set before the thread that reads it
    // starts.
    m_listen = listening;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void RawHttpServer::Stop() {
    {
        // Changing the flag under the mutex means a waiter cannot miss the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Serve still uses m_listen until it returns, so the join comes before the close. It also
    // waits for a running handler to finish.
    if (m_thread.joinable()) m_thread.join();
    if (m_listen != kInvalidSocket) CloseSocket(m_listen);
    m_listen = kInvalidSocket;
}

void RawHttpServer::OpenGate() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = true;
    }
    m_wake.notify_all();
}

std::wstring RawHttpServer::WideUrl(const std::string& path) const {
    std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    return std::wstring(url.begin(), url.end());
}

std::vector<std::string> RawHttpServer::RequestHeads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads;
}

std::string RawHttpServer::Head(int status, const std::vector<std::string>& headers) {
    // Head(200, {"Content-Length: 5"}) gives "HTTP/1.1 200 Status\r\nContent-Length: 5\r\n\r\n";
    // no header is added by itself, so a test can leave out or falsify the length.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& header : headers) head += header + "\r\n";
    return head + "\r\n";
}

void RawHttpServer::Serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
        }
        // The short poll brings the loop back to the stop flag about every 50 ms; a plain accept
        // could block Stop's join without end.
        if (PollOne(m_listen, 50) <= 0) continue;
        SocketHandle fd = AcceptConnection(m_listen);
        if (fd == kInvalidSocket) continue;

        // The whole head is read, so that closing later sends a clean end and not a reset.
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            // A peer that closes or stays silent for 5 s ends the read early; the partial head is
            // still recorded and the handler still runs.
            if (PollOne(fd, 5000) <= 0) break;
            auto n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            head.append(chunk, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The head is recorded before the handler runs, so a client that has received a reply
            // can count on finding its request in RequestHeads.
            m_heads.push_back(head);
        }
        Connection connection(*this, fd, head);
        m_handler(connection);
        shutdown(fd, kShutWrite);
        CloseSocket(fd);
    }
}

bool RawHttpServer::Connection::Send(std::string_view bytes) {
    // One send may take only part of the bytes, so the loop drops what was taken and sends the
    // rest.
    while (!bytes.empty()) {
        // Winsock counts in int; the pieces a test sends are far below its range.
        auto n = send(m_fd, bytes.data(), static_cast<int>(bytes.size()), kNoSignal);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawHttpServer::Connection::Trickle(std::string_view bytes,
                                        std::chrono::milliseconds interval) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // No wait precedes the first byte: three bytes at 100 ms take about 200 ms.
        if (i > 0) {
            std::unique_lock<std::mutex> lock(m_server.m_mutex);
            // OpenGate wakes this wait too, but the condition looks only at m_stopping, so the
            // interval runs on. The lock is released before Send.
            if (m_server.m_wake.wait_for(lock, interval, [this] { return m_server.m_stopping; }))
                return false;
        }
        if (!Send(bytes.substr(i, 1))) return false;
    }
    return true;
}

void RawHttpServer::Connection::Stall() {
    std::unique_lock<std::mutex> lock(m_server.m_mutex);
    m_server.m_wake.wait(lock, [this] { return m_server.m_stopping; });
}

void RawHttpServer::Connection::WaitForGate() {
    std::unique_lock<std::mutex> lock(m_server.m_mutex);
    // The gate stays open once opened, so later connections pass without waiting.
    m_server.m_wake.wait(lock, [this] { return m_server.m_stopping || m_server.m_gateOpen; });
}

}  // namespace qmtest
