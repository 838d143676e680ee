// qm_webservice: the publisher's web sites and the EU account lookup, on loopback, for the demo
// and the tests. See ServiceUsage() for the command line and Routes.h for what it serves.
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Routes.h"
#include "SelfSignedCert.h"
#include "ServiceOptions.h"

namespace {

constexpr const char* kHost = "127.0.0.1";

std::string OtherOrigin(const qmtools::ServiceOptions& options,
                        const std::vector<int>& boundPorts) {
    if (!options.otherOrigin.empty()) return options.otherOrigin;
    for (size_t i = 1; i < options.listeners.size(); ++i) {
        if (!options.listeners[i].tls) return "http://127.0.0.1:" + std::to_string(boundPorts[i]);
    }
    // One listener only: the same server under another host name is another origin.
    const char* scheme = options.listeners[0].tls ? "https" : "http";
    return std::string(scheme) + "://localhost:" + std::to_string(boundPorts[0]);
}

}  // namespace

int main(int argc, char** argv) {
    qmtools::ServiceOptions options;
    std::string error;
    if (!qmtools::ParseServiceOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "qm_webservice: %s\n%s", error.c_str(), qmtools::ServiceUsage());
        return 2;
    }

    // The signals are taken by sigwait below; blocking them before any thread starts keeps them
    // from landing in a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    bool anyTls = false;
    for (const auto& listener : options.listeners) anyTls = anyTls || listener.tls;
    if (anyTls && !qmtools::EnsureSelfSignedCert(options.certFile, options.keyFile, error)) {
        std::fprintf(stderr, "qm_webservice: %s\n", error.c_str());
        return 1;
    }

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<int> ports;
    for (const auto& listener : options.listeners) {
        std::unique_ptr<httplib::Server> server;
        if (listener.tls) {
            server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(),
                                                          options.keyFile.c_str());
        } else {
            server = std::make_unique<httplib::Server>();
        }
        if (!server->is_valid()) {
            std::fprintf(stderr, "qm_webservice: cannot use %s / %s\n", options.certFile.c_str(),
                         options.keyFile.c_str());
            return 1;
        }
        int port = listener.port;
        if (port == 0) {
            port = server->bind_to_any_port(kHost);
        } else if (!server->bind_to_port(kHost, port)) {
            port = -1;
        }
        if (port <= 0) {
            std::fprintf(stderr, "qm_webservice: cannot listen on %s:%d\n", kHost, listener.port);
            return 1;
        }
        ports.push_back(port);
        servers.push_back(std::move(server));
    }

    qmtools::ServiceState state(options.recordFile);
    const std::string otherOrigin = OtherOrigin(options, ports);
    for (size_t i = 0; i < servers.size(); ++i) {
        const char* scheme = options.listeners[i].tls ? "https" : "http";
        servers[i]->set_logger([scheme](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "%s %s %s -> %d\n", scheme, req.method.c_str(), req.target.c_str(),
                         res.status);
        });
        qmtools::InstallRoutes(*servers[i], options, otherOrigin, state);
    }

    std::vector<std::thread> threads;
    threads.reserve(servers.size());
    for (auto& server : servers) {
        threads.emplace_back([&server] { server->listen_after_bind(); });
    }
    // stop() only ends a server that is already running, so no signal is taken before all are.
    for (auto& server : servers) {
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The sockets are bound, so a client that reads these lines can connect at once.
    for (size_t i = 0; i < servers.size(); ++i) {
        std::printf("listening %s %s:%d\n", options.listeners[i].tls ? "https" : "http", kHost,
                    ports[i]);
    }
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "qm_webservice: signal %d, stopping\n", sig);
    state.RequestStop();
    for (auto& server : servers) server->stop();
    for (auto& thread : threads) thread.join();
    return 0;
}
