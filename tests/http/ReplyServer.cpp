// The Windows download tests' hand-written server, a Linux program (peers.sh starts it): every
// reply is a file the test wrote before it asked, sent byte for byte, so a test states replies no
// well-behaved server would give (no length, a false length, a body cut short) as data.
//
// Usage: qm_http_reply_server FOLDER PORT_FILE
// Listens on a free loopback port and writes it to PORT_FILE. A request for /NAME gets the bytes
// of FOLDER/NAME as the whole reply (status line, headers, body), and the connection closes; its
// request head is kept in FOLDER/NAME.request. A NAME ending in ".trickle" gets its head whole and
// then its body a byte every 100 ms. A NAME with no file gets an empty 404. Runs until SIGTERM or
// SIGINT.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/RawHttpServer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER PORT_FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];

    qmtest::RawHttpServer server([&](qmtest::RawHttpServer::Connection& c) {
        // "GET /NAME HTTP/1.1": only plain names, nothing that leaves the folder.
        const std::string& head = c.RequestHead();
        size_t start = head.find(" /"), end = head.find(' ', start + 2);
        std::string name = start == std::string::npos || end == std::string::npos
                               ? std::string()
                               : head.substr(start + 2, end - start - 2);
        bool plain = !name.empty() && name.find_first_of("/\\") == std::string::npos &&
                     name.find("..") == std::string::npos;
        if (plain) qmtest::WriteFile(folder / (name + ".request"), head);
        if (!plain || !std::filesystem::is_regular_file(folder / name)) {
            c.Send(qmtest::RawHttpServer::Head(404, {"Content-Length: 0", "Connection: close"}));
            return;
        }
        std::string reply = qmtest::ReadFile(folder / name);
        size_t body = reply.find("\r\n\r\n");
        if (name.ends_with(".trickle") && body != std::string::npos) {
            if (c.Send(std::string_view(reply).substr(0, body + 4)))
                c.Trickle(std::string_view(reply).substr(body + 4), std::chrono::milliseconds(100));
            return;
        }
        c.Send(reply);
    });

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's thread inherits the mask
    if (!server.Start()) return 1;
    if (FILE* out = std::fopen(argv[2], "w")) {
        std::fprintf(out, "%d\n", server.Port());
        std::fclose(out);
    }
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
