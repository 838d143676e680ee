// Command line of the local web service that stands in for the publisher's web sites.
//
// Contract: ParseServiceOptions reads argv (without argv[0]) into ServiceOptions. It returns false
// and fills `error` when an option is unknown, lacks its value or has a value out of range; it
// never exits or prints. Every listener binds to 127.0.0.1 only; port 0 asks the system for a free
// port, which the service then prints on stdout.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qmtools {

// How the gate answers a ticket. The launcher builds the gate address itself, so the variants the
// tests need are chosen when the service starts rather than by the address.
enum class GateMode {
    Launch,      // member page with the title, calls ExecuteGameLauncher(key) after a short delay
    NoTitle,     // member page without the game's title that never calls the launcher
    Idle,        // member page with the title that never calls the launcher
    Framed,      // member page whose iframe, from another origin, calls the launcher
    FramedLoop,  // the same, with a frame that calls the launcher in a loop for 2 seconds
    Other,       // redirect to a page of another origin that calls the launcher at top level
    Hang,  // takes the request and answers nothing until the service stops (a site that hangs)
};

enum class LookupMode {
    Found,      // steamid in "result", UserName and otp at the top level
    NoAccount,  // steamid only
    NoOtp,      // steamid and UserName, no otp
    Nested,     // UserName and otp inside "result" instead of the top level
    NoResult,   // no "result" at all
    NotJson,    // an HTML error page
    Empty,      // empty body
    Comment,    // the found reply wrapped in /* */ and // comments
    Trailing,   // the found reply followed by text that is not JSON
    Slow,       // the found reply after 7 seconds
    Redirect,   // 302 to another path that gives the found reply
    Elsewhere,  // 302 to the found reply on the other origin (see --other-origin)
    NonAscii,   // found, with a user name outside ASCII (UTF-8 on the wire)
    Hostile,    // found, with values that look like extra command-line arguments
    // Replies of a hostile server:
    DeepArray,   // 1,001 "[" and nothing else
    DeepObject,  // 100,000 {"a": and nothing else
    Endless,     // a found reply that never ends, as fast as the client takes it
    Huge,        // a valid found reply of 100 MB (a long extra member)
    Trickle,     // a found reply one byte every 100 ms, then spaces, never ending
    Stall,       // the head of a found reply, then nothing until the service stops
};

struct Listener {
    int port = 0;
    bool tls = false;
};

struct ServiceOptions {
    std::vector<Listener> listeners;
    std::string certFile;  // TLS certificate (PEM); made and saved here when missing
    std::string keyFile;   // its private key (PEM)
    std::string recordFile;
    GateMode gate = GateMode::Launch;
    LookupMode lookup = LookupMode::Found;
    int launchDelayMs = 300;
    std::optional<std::string> key;  // key handed to the launcher; derived from the ticket if unset
    std::optional<std::string> user;
    std::optional<std::string> otp;
    std::string steamId = "76561197960287930";
    std::string otherOrigin;  // origin of the "other site" pages; empty: derived from listeners
};

bool ParseGateMode(const std::string& text, GateMode& mode);
bool ParseLookupMode(const std::string& text, LookupMode& mode);
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& options,
                         std::string& error);
const char* ServiceUsage();

}  // namespace qmtools
