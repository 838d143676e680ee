#include "tests/support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmtest {

RawHttpServer::RawHttpServer(Handler handler) : m_handler(std::move(handler)) {}

RawHttpServer::~RawHttpServer() {
    Stop();
}

bool RawHttpServer::Start() {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void RawHttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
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
        pollfd waiting{m_listen, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;

        // The whole head is read, so that closing later sends a clean end and not a reset.
        std::string head;
        char chunk[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{fd, POLLIN, 0};
            if (poll(&readable, 1, 5000) <= 0) break;
            ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0) break;
            head.append(chunk, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_heads.push_back(head);
        }
        Connection connection(*this, fd, head);
        m_handler(connection);
        shutdown(fd, SHUT_WR);
        close(fd);
    }
}

bool RawHttpServer::Connection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void RawHttpServer::Connection::Stall() {
    std::unique_lock<std::mutex> lock(m_server.m_mutex);
    m_server.m_wake.wait(lock, [this] { return m_server.m_stopping; });
}

void RawHttpServer::Connection::WaitForGate() {
    std::unique_lock<std::mutex> lock(m_server.m_mutex);
    m_server.m_wake.wait(lock, [this] { return m_server.m_stopping || m_server.m_gateOpen; });
}

}  // namespace qmtest
