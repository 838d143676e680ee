// The pages and replies of the stand-in web service, installed on a cpp-httplib server.
//
// Contract: InstallRoutes registers every route on `server`; the same routes serve every listener
// (the North-American site, the EU site and the EU API server are one process here). Handlers
// read `options` (never changed after start) and may block on `state` only in the slow,
// trickling and stalling lookups, which RequestStop wakes at once so the service can end
// promptly. Each handled request of interest appends one line "<what> <value>" to the record
// file when one is set:
//   gate <ticket>        the gate was asked with this ticket
//   member <path>        another member-area page was served
//   lookup <ticket>      the account lookup was asked with this ticket
//   signup <steamid>     the EU sign-up page was served for this Steam ID
//   other <from>         the other-origin page was served (from=frame|other)
//   called <from>        a page reports it has just called window.external.ExecuteGameLauncher
// Line breaks inside a value are written as the two characters \n or \r.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "ServiceOptions.h"

namespace httplib {
class Server;
}

namespace qmtools {

class ServiceState {
  public:
    explicit ServiceState(std::string recordFile) : m_recordFile(std::move(recordFile)) {}

    // Appends one whole line; a single write() with O_APPEND keeps lines from several
    // handlers (and several service processes sharing a file) intact.
    void Record(const std::string& what, const std::string& value);

    // Waits up to `ms`; returns false when the service is stopping.
    bool SleepUnlessStopped(int ms);
    bool Running();
    void RequestStop();

  private:
    std::string m_recordFile;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// The key the gate hands to the launcher for a ticket: "KEY-" and the ticket's first 16 digits.
std::string KeyForTicket(const std::string& ticket);

// Text escaped for an HTML text node or attribute value.
std::string HtmlEscape(const std::string& text);

// A JSON (and so JavaScript) string literal, quotes included; "<" is escaped so the literal is
// safe inside a <script> element.
std::string JsonQuote(const std::string& text);

void InstallRoutes(httplib::Server& server, const ServiceOptions& options,
                   const std::string& otherOrigin, ServiceState& state);

}  // namespace qmtools
