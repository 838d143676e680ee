// A patch server that misbehaves on purpose, for what nginx will not do with a static file: a
// reply with no Content-Length (chunked), a body shorter than the length it announces, and a
// body trickled one byte every two seconds (never a stall, yet a 20-byte file takes 40 s).
//
// Usage: qm_e2e_hostile_server chunked|short|trickle FILE PORT_FILE
// Serves FILE for every request on a free loopback port, writes that port to PORT_FILE and runs
// until SIGTERM or SIGINT.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/Files.h"
#include "tests/support/RawHttpServer.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s chunked|short|trickle FILE PORT_FILE\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string body = qmtest::ReadFile(argv[2]);
    if (body.empty() || (mode != "chunked" && mode != "short" && mode != "trickle")) return 2;

    qmtest::RawHttpServer server([&](qmtest::RawHttpServer::Connection& c) {
        using qmtest::RawHttpServer;
        if (mode == "chunked") {
            if (!c.Send(RawHttpServer::Head(
                    200, {"Transfer-Encoding: chunked", "Content-Type: application/octet-stream",
                          "Connection: close"})))
                return;
            for (size_t at = 0; at < body.size(); at += 16384) {
                std::string piece = body.substr(at, 16384);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                if (!c.Send(size) || !c.Send(piece) || !c.Send("\r\n")) return;
            }
            c.Send("0\r\n\r\n");
        } else if (mode == "trickle") {
            if (c.Send(RawHttpServer::Head(
                    200, {"Content-Length: " + std::to_string(body.size()),
                          "Content-Type: application/octet-stream", "Connection: close"})))
                c.Trickle(body, std::chrono::seconds(2));
        } else {
            // The connection closes after half the body, as a dropped transfer would.
            c.Send(RawHttpServer::Head(
                200, {"Content-Length: " + std::to_string(body.size()),
                      "Content-Type: application/octet-stream", "Connection: close"}));
            c.Send(std::string_view(body).substr(0, body.size() / 2));
        }
    });

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's thread inherits the mask
    if (!server.Start()) return 1;
    if (FILE* out = std::fopen(argv[3], "w")) {
        std::fprintf(out, "%d\n", server.Port());
        std::fclose(out);
    }
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
