/*
 * Turns the command-line words into a ServiceOptions in one left-to-right pass, then checks the
 * rules that depend on several options together. Mode words go through tables that pair each
 * spelling with its enum value, and numbers through a strict range-checked parser. The first
 * problem stops the parse with a message in the error string, and options read before it stay
 * stored, so the result is complete only when true is returned.
 */
#include "ServiceOptions.h"

#include <charconv>
#include <utility>

namespace qmtools {
namespace {

// Compares the whole text, case included, with each table entry in turn. When nothing matches,
// mode keeps its earlier value, which is how a default survives an unknown word.
template <typename Mode>
bool LookUp(const std::vector<std::pair<const char*, Mode>>& table, const std::string& text,
            Mode& mode) {
    for (const auto& [name, value] : table) {
        if (text == name) {
            mode = value;
            return true;
        }
    }
    return false;
}

// The whole text must be one decimal number within low and high, both included. from_chars accepts
// no leading space or plus sign, and the ptr check refuses leftovers: "80x" stops at the x and
// fails. Empty text and numbers too large for int fail through ec. A number that parses but lies
// outside the range, such as 70000 for a port, is still stored in value, so callers must go by the
// return value.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

}  // namespace

bool ParseGateMode(const std::string& text, GateMode& mode) {
    // Built once, on the first call. A new mode needs an entry here and its word in ServiceUsage,
    // which is written by hand.
    static const std::vector<std::pair<const char*, GateMode>> table = {
        {"launch", GateMode::Launch},
        {"notitle", GateMode::NoTitle},
        {"idle", GateMode::Idle},
        {"framed", GateMode::Framed},
        {"other", GateMode::Other},
        {"hang", GateMode::Hang},
        {"framedloop", GateMode::FramedLoop},
    };
    return LookUp(table, text, mode);
}

bool ParseLookupMode(const std::string& text, LookupMode& mode) {
    static const std::vector<std::pair<const char*, LookupMode>> table = {
        {"found", LookupMode::Found},         {"noaccount", LookupMode::NoAccount},
        {"nootp", LookupMode::NoOtp},         {"nested", LookupMode::Nested},
        {"noresult", LookupMode::NoResult},   {"notjson", LookupMode::NotJson},
        {"empty", LookupMode::Empty},         {"comment", LookupMode::Comment},
        {"trailing", LookupMode::Trailing},   {"slow", LookupMode::Slow},
        {"redirect", LookupMode::Redirect},   {"elsewhere", LookupMode::Elsewhere},
        {"nonascii", LookupMode::NonAscii},   {"hostile", LookupMode::Hostile},
        {"deeparray", LookupMode::DeepArray}, {"deepobject", LookupMode::DeepObject},
        {"endless", LookupMode::Endless},     {"huge", LookupMode::Huge},
        {"trickle", LookupMode::Trickle},     {"stall", LookupMode::Stall},
    };
    return LookUp(table, text, mode);
}

// Ports add up, one listener for each, while other repeated options overwrite, so the last one
// wins. With "--port 0 --port 8080" two listeners result, in that order.
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& options,
                         std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Switches without a value first; everything else takes exactly one.
        if (name == "--member-without-title") {
            // Shares its field with --gate, so whichever of the two comes later decides.
            options.gate = GateMode::NoTitle;
            continue;
        }
        // The last word has nothing after it to serve as a value. If it begins with "--" it is
        // reported as lacking one, otherwise as a stray argument. This check runs before the name
        // is looked at, so an unknown option in last place is also reported as missing its value.
        if (i + 1 >= args.size()) {
            error = name.rfind("--", 0) == 0 ? "missing value for " + name
                                             : "unexpected argument " + name;
            return false;
        }
        // Moves i past the value, so the loop continues at the next option. The value is taken as
        // it stands, even if it starts with "--": "--user --otp" sets the user to "--otp".
        const std::string& value = args[++i];
        if (name == "--port" || name == "--tls-port") {
            Listener listener;
            listener.tls = name == "--tls-port";
            if (!ParseInt(value, 0, 65535, listener.port)) {
                error = "bad port " + value;
                return false;
            }
            options.listeners.push_back(listener);
        } else if (name == "--cert") {
            options.certFile = value;
        } else if (name == "--key") {
            options.keyFile = value;
        } else if (name == "--record") {
            options.recordFile = value;
        } else if (name == "--gate") {
            if (!ParseGateMode(value, options.gate)) {
                error = "unknown gate mode " + value;
                return false;
            }
        } else if (name == "--lookup") {
            if (!ParseLookupMode(value, options.lookup)) {
                error = "unknown lookup mode " + value;
                return false;
            }
        } else if (name == "--launch-delay") {
            if (!ParseInt(value, 0, 600000, options.launchDelayMs)) {
                error = "bad delay " + value;
                return false;
            }
        } else if (name == "--game-key") {
            // The key, user and otp fields are optionals, so assigning one also records that it
            // was given, which keeps it distinct from an option left out.
            options.key = value;
        } else if (name == "--user") {
            options.user = value;
        } else if (name == "--otp") {
            options.otp = value;
        } else if (name == "--steamid") {
            options.steamId = value;
        } else if (name == "--other-origin") {
            options.otherOrigin = value;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.listeners.empty()) {
        error = "no --port or --tls-port given";
        return false;
    }
    // Checked after the loop so that --cert and --key may follow --tls-port on the command line.
    // Plain listeners need neither file.
    for (const Listener& listener : options.listeners) {
        if (listener.tls && (options.certFile.empty() || options.keyFile.empty())) {
            error = "--tls-port needs --cert and --key";
            return false;
        }
    }
    return true;
}

// Returns a string literal, which lives as long as the program, so the caller must not free it.
const char* ServiceUsage() {
    return R"(usage: qm_webservice --port N [--port N ...] [--tls-port N --cert FILE --key FILE]
                    [--record FILE] [--gate MODE | --member-without-title]
                    [--lookup MODE] [--user U] [--otp P] [--steamid ID]
                    [--game-key K] [--launch-delay MS] [--other-origin URL]
  Every listener binds 127.0.0.1 and serves every route; port 0 picks a free port.
  On start one line per listener goes to stdout: "listening http|https 127.0.0.1:PORT".
  --cert/--key: PEM files; when missing, a self-signed pair for 127.0.0.1 and localhost is made
    and saved there, so a client can trust it.
  --gate: launch (default) | notitle | idle | framed | framedloop (its frame calls for 2 s)
    | other | hang
  --lookup: found (default) | noaccount | nootp | nested | noresult | notjson | empty | comment
    | trailing | slow | redirect | elsewhere (302 to the other origin) | nonascii | hostile
    | a hostile server's: deeparray (1,001 "[") | deepobject (100,000 {"a":)
    | endless (as fast as taken) | huge (valid, 100 MB) | trickle (a byte every 100 ms, never
    ending) | stall (the head, then nothing)
  --other-origin: origin of the "other site" pages (default: the second plain listener, else
    http://localhost:<first plain port>)
)";
}

}  // namespace qmtools
