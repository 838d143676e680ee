/*
 * Plays the web service a launcher talks to: sign-in gate, member pages, a foreign site, sign-up
 * page and account lookup, with answers chosen by ServiceOptions. InstallRoutes binds each path to
 * a handler, which records the request through ServiceState before it answers, so the record is
 * there even when the answer is slow or never ends. Pages are built from Page and the bridge
 * scripts, and those scripts report back through /beacon. Handlers that have to wait do so in
 * ServiceState, where RequestStop can wake them.
 */
#include "Routes.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace qmtools {
namespace {

constexpr const char* kTitle = "Quill Mire";

// An empty ticket fails, which also covers a request without the parameter, since httplib then
// gives an empty string. Odd lengths and both letter cases pass.
bool IsHexTicket(const std::string& ticket) {
    if (ticket.empty()) return false;
    for (char c : ticket) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// One look for every page, so a screenshot shows at a glance which page the launcher reached.
std::string Page(const std::string& title, const std::string& body) {
    // Only the title is escaped here. The body goes in as markup, so callers escape what they put
    // into it.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title>\n<style>body{margin:0;padding:120px 24px 0;background:#1e1e1e;color:#eae9e9;"
           "font-family:Helvetica,Arial,sans-serif;text-align:center}h1{color:#f0c020}"
           "iframe{width:90%;height:160px;border:1px solid #636363;background:#2b2b2b}</style>\n"
           "</head><body>\n" +
           body + "\n</body></html>\n";
}

// Calls the bridge after a delay (so a screenshot can catch the page first), then tells the
// service it did, so a test can tell "the page never ran" from "the launcher refused the call".
std::string CallBridgeScript(const std::string& key, const std::string& from, int delayMs) {
    // The key goes through JsonQuote, which also escapes '<', so a key holding a closing script
    // tag cannot end the script. The value of from goes in as it is and must be a plain word. The
    // fetch stands after the try block, so it is sent even when the bridge call throws.
    return "<script>\nsetTimeout(function () {\n"
           "  var status = document.getElementById('status');\n"
           "  try {\n"
           "    window.external.ExecuteGameLauncher(" +
           JsonQuote(key) +
           ");\n"
           "    status.textContent = 'Game launcher requested.';\n"
           "  } catch (e) {\n"
           "    status.textContent = 'The launcher bridge is not available.';\n"
           "  }\n"
           "  fetch('/beacon?from=" +
           from + "').catch(function () {});\n}, " + std::to_string(delayMs) + ");\n</script>";
}

// A page that calls the launcher as fast as it can for `durationMs`, in bursts that leave the
// page's own events a turn, then reports how many calls it made.
std::string CallBridgeLoopScript(const std::string& key, const std::string& from, int durationMs) {
    // Calls are counted even when they throw. The clock is read only after each burst of 500, so
    // the run can go past durationMs by up to one burst, and a duration of 0 still makes 500
    // calls.
    return "<script>\nvar end = Date.now() + " + std::to_string(durationMs) +
           ", calls = 0;\nfunction burst() {\n"
           "  for (var i = 0; i < 500; ++i, ++calls) {\n"
           "    try { window.external.ExecuteGameLauncher(" +
           JsonQuote(key) +
           "); } catch (e) {}\n"
           "  }\n"
           "  if (Date.now() < end) { setTimeout(burst, 0); return; }\n"
           "  document.getElementById('status').textContent = calls + ' calls';\n"
           "  fetch('/beacon?from=" +
           from + "&calls=' + calls).catch(function () {});\n}\nsetTimeout(burst, 0);\n</script>";
}

// withTitle decides whether kTitle appears in both the document title and the heading. text and
// extra are markup and are not escaped. The empty status paragraph is the element the bridge
// scripts write to.
std::string MemberPage(bool withTitle, const std::string& text, const std::string& extra) {
    std::string heading = withTitle ? kTitle : "Member area";
    return Page(heading,
                "<h1>" + heading + "</h1>\n<p>" + text + "</p>\n<p id=\"status\"></p>\n" + extra);
}

void SetHtml(httplib::Response& res, const std::string& html) {
    res.set_content(html, "text/html; charset=utf-8");
    // The launcher must reach the service on every navigation; a cached gate page would hide
    // a missing request from the tests.
    res.set_header("Cache-Control", "no-store");
}

struct Account {
    std::string user;
    std::string otp;
};

// Later steps win: first the defaults, then the values of the lookup mode, then those given in the
// options. By default the ticket 0123456789abcdef01 gives OTP-0123456789abcdef; a shorter ticket
// is used whole.
Account AccountFor(const ServiceOptions& options, const std::string& ticket) {
    Account account{"quillplayer", "OTP-" + ticket.substr(0, 16)};
    // The bytes c3 bc are one non-ASCII letter in UTF-8. The escape ends at the r because that is
    // no hexadecimal digit; a letter from a to f there would be read as part of it.
    if (options.lookup == LookupMode::NonAscii) account.user = "J\xc3\xbcrgen";
    if (options.lookup == LookupMode::Hostile) {
        // Quotes, blanks, a backslash and slash options: values that fall apart into extra
        // arguments when a command line is built from them without quoting.
        account.user = R"(player "one" /pass:evil \ two)";
        account.otp = "p w/\"d\" /steam /id:admin";
    }
    if (options.user) account.user = *options.user;
    if (options.otp) account.otp = *options.otp;
    return account;
}

// The result object closes right after steamid, so UserName and otp stand beside it at the top
// level. The reply must end in its closing brace, because PaddedReply and the endless mode cut off
// that last byte to add members.
std::string FoundReply(const ServiceOptions& options, const std::string& ticket) {
    Account account = AccountFor(options, ticket);
    return R"({"result":{"steamid":)" + JsonQuote(options.steamId) +
           "},\"UserName\":" + JsonQuote(account.user) + ",\"otp\":" + JsonQuote(account.otp) + "}";
}

// The found reply with a long member of `padding` bytes in it, `total` bytes long in all; a
// slice of it, so a reply larger than memory can be served.
class PaddedReply {
  public:
    // The head is the reply without its last brace plus the start of the pad string; the tail
    // closes that string and the object. total must be at least head and tail together for the
    // reply to be whole JSON.
    PaddedReply(std::string found, size_t total)
        : m_head(found.substr(0, found.size() - 1) + R"(,"pad":")"),
          m_tail(R"("})"),
          m_total(total) {}
    size_t size() const { return m_total; }
    // Works out each byte from its position, so the padding is never stored as a whole. With a
    // total of 100 and the 2-byte tail, position 98 gives tail index 98 - 98 = 0. An offset at or
    // past the end gives an empty string.
    std::string Slice(size_t offset, size_t length) const {
        std::string out;
        for (size_t at = offset; at < offset + length && at < m_total; ++at) {
            if (at < m_head.size())
                out += m_head[at];
            else if (at >= m_total - m_tail.size())
                out += m_tail[at - (m_total - m_tail.size())];
            else
                out += 'x';
        }
        return out;
    }

  private:
    std::string m_head, m_tail;
    size_t m_total;
};

// The replies of a hostile server; false for a mode that is none of them.
bool AnswerHostileLookup(const ServiceOptions& options, ServiceState& state,
                         const std::string& ticket, httplib::Response& res) {
    const char* json = "application/json; charset=utf-8";
    // The content providers below run after this function has returned, so they capture this
    // pointer and their own copy of the reply, not references to locals.
    ServiceState* st = &state;
    const std::string found = FoundReply(options, ticket);
    switch (options.lookup) {
        case LookupMode::DeepArray:
            // None of the brackets is closed, so the body is incomplete JSON as well as deeply
            // nested.
            res.set_content(std::string(1001, '['), json);
            return true;
        case LookupMode::DeepObject: {
            std::string body;
            // Five bytes a level, 500,000 in all, again with nothing closed.
            for (int i = 0; i < 100000; ++i) body += "{\"a\":";
            res.set_content(body, json);
            return true;
        }
        case LookupMode::Endless:
            // Without a length: the body ends only when the connection does.
            res.set_content_provider(json, [st, found](size_t offset, httplib::DataSink& sink) {
                // The first call sends the reply without its closing brace, so the blocks that
                // follow carry on the same object as further members.
                if (offset == 0 && !sink.write(found.data(), found.size() - 1)) return false;
                // One complete member of 9 + 65525 + 1 bytes, so the text stays well formed
                // however many blocks are sent. It is built once and shared by all requests.
                static const std::string block = [] {
                    std::string b = R"(,"more":")";
                    b.append(64 * 1024 - b.size() - 2, 'x');
                    return b + "\"";
                }();
                // The write fails once the client is gone, and Running turns false on a stop.
                // Without these the provider would be called again for ever.
                return sink.write(block.data(), block.size()) && st->Running();
            });
            return true;
        case LookupMode::Huge: {
            // The reply is announced as 100,000,000 bytes, but each call builds a slice of 64 KiB
            // at most. httplib calls again with a higher offset until the announced size is sent,
            // and the shared pointer keeps the reply alive until then.
            auto reply = std::make_shared<PaddedReply>(found, size_t{100} * 1000 * 1000);
            res.set_content_provider(
                reply->size(), json,
                [st, reply](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::string slice = reply->Slice(offset, std::min<size_t>(length, 64 * 1024));
                    return sink.write(slice.data(), slice.size()) && st->Running();
                });
            return true;
        }
        case LookupMode::Trickle:
            // One byte about every 100 ms, so a reply of 100 bytes takes some ten seconds. After
            // it come blanks, which JSON allows behind a value: the client may hold the whole
            // answer, yet the body does not end.
            res.set_content_provider(json, [st, found](size_t offset, httplib::DataSink& sink) {
                if (!st->SleepUnlessStopped(100)) return false;
                char c = offset < found.size() ? found[offset] : ' ';
                return sink.write(&c, 1);
            });
            return true;
        case LookupMode::Stall:
            // The headers promise the full length, but no byte of the body follows. The provider
            // blocks until a stop is requested, and its false then breaks off the reply.
            res.set_content_provider(found.size(), json, [st](size_t, size_t, httplib::DataSink&) {
                while (st->SleepUnlessStopped(1000)) {
                }
                return false;
            });
            return true;
        // Hands the mode back to AnswerLookup. A new mode needs a case in one of the two switches;
        // with none in either, the response is left unset.
        default:
            return false;
    }
}

void AnswerLookup(const ServiceOptions& options, ServiceState& state, const std::string& ticket,
                  const std::string& otherOrigin, httplib::Response& res) {
    // Modes that nest deeply or stream their body are dealt with first. LookupMode::Hostile is not
    // among them: its reply has the ordinary form and only its account values are odd, so the
    // switch below answers it.
    if (AnswerHostileLookup(options, state, ticket, res)) return;
    const char* json = "application/json; charset=utf-8";
    const std::string steamId = "{\"steamid\":" + JsonQuote(options.steamId) + "}";
    Account account = AccountFor(options, ticket);
    switch (options.lookup) {
        case LookupMode::Found:
        case LookupMode::NonAscii:
        case LookupMode::Hostile:
            res.set_content(FoundReply(options, ticket), json);
            return;
        case LookupMode::NoAccount:
            res.set_content("{\"result\":" + steamId + "}", json);
            return;
        case LookupMode::NoOtp:
            res.set_content(
                "{\"result\":" + steamId + ",\"UserName\":" + JsonQuote(account.user) + "}", json);
            return;
        // UserName and otp sit inside result here, one level deeper than in the found reply.
        case LookupMode::Nested:
            res.set_content(R"({"result":{"steamid":)" + JsonQuote(options.steamId) +
                                ",\"UserName\":" + JsonQuote(account.user) +
                                ",\"otp\":" + JsonQuote(account.otp) + "}}",
                            json);
            return;
        case LookupMode::NoResult:
            res.set_content(R"({"error":"unknown ticket"})", json);
            return;
        case LookupMode::NotJson:
            res.status = 502;
            res.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>\n",
                            "text/html; charset=utf-8");
            return;
        case LookupMode::Empty:
            // No error status is set and the type still says JSON, so only the missing body shows
            // that nothing came.
            res.set_content("", json);
            return;
        case LookupMode::Comment:
            // Standard JSON has no comments, so a strict parser refuses this reply while a lenient
            // one finds the full account in it.
            res.set_content("/* account of the ticket */\n" + FoundReply(options, ticket) +
                                "\n// end of reply\n",
                            json);
            return;
        case LookupMode::Trailing:
            // A complete value comes first: a parser that stops at its end accepts the reply, one
            // that checks the rest of the text does not.
            res.set_content(FoundReply(options, ticket) + " and then some text", json);
            return;
        case LookupMode::Slow:
            // False means the service is stopping. The wait is then cut short, so a pending
            // request does not hold up the shutdown for the rest of the seven seconds.
            if (!state.SleepUnlessStopped(7000)) {
                res.status = 503;
                return;
            }
            res.set_content(FoundReply(options, ticket), json);
            return;
        // Redirect and Elsewhere lead to the same path, first on this origin, then on otherOrigin.
        // A client that follows Redirect leaves a "lookup-final" line after its "lookup" line.
        case LookupMode::Redirect:
            res.set_redirect("/api/steam/final?ticket=" + ticket, 302);
            return;
        case LookupMode::Elsewhere:
            res.set_redirect(otherOrigin + "/api/steam/final?ticket=" + ticket, 302);
            return;
        default:
            return;
    }
}

}  // namespace

void ServiceState::Record(const std::string& what, const std::string& value) {
    // An empty file name turns recording off; the routes answer just the same.
    if (m_recordFile.empty()) return;
    // A value from a query may hold a line break; it must not start a line of its own.
    std::string line = what + " ";
    for (char c : value) line += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    line += "\n";
    // Opened and closed for each line, so a reader finds it as soon as Record returns. O_APPEND
    // with a single write puts the whole line at the current end, so handlers running at once do
    // not overwrite each other's lines.
    int fd = open(m_recordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(m_recordFile.c_str());
        return;
    }
    // A short write counts as a failure too. It is only reported, and the request goes on.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::perror(m_recordFile.c_str());
    }
    close(fd);
}

bool ServiceState::Running() {
    std::lock_guard lock(m_mutex);
    return !m_stopping;
}

// True when the full time has passed, false as soon as a stop is requested. wait_for returns the
// predicate's value, hence the negation. The predicate is tested before waiting, so a call made
// after the stop returns at once, and a spurious wake does not shorten the sleep.
bool ServiceState::SleepUnlessStopped(int ms) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

void ServiceState::RequestStop() {
    {
        // Set under the mutex, so no sleeper can test the flag, miss the change and then wait
        // through the notification. The lock is released before notify_all, so woken threads do
        // not run into it.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

// AccountFor cuts the ticket at the same 16 characters, so the default key and the default otp of
// one ticket share their ending.
std::string KeyForTicket(const std::string& ticket) {
    return "KEY-" + ticket.substr(0, 16);
}

// One pass over the input, so the ampersands it writes are not escaped again. Both kinds of quote
// are replaced, which lets the result stand inside an attribute, as the iframe address does.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The result serves both as a JSON string and as a JavaScript literal inside a script element.
// Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because as negative chars the bytes from 0x80 up would count as below 0x20 and be
    // escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void InstallRoutes(httplib::Server& server, const ServiceOptions& options,
                   const std::string& otherOrigin, ServiceState& state) {
    // The handlers capture by copy, so options and state go in as pointers: all handlers share one
    // state, and both objects must outlive the server. otherOrigin is copied into the handlers
    // that use it.
    const ServiceOptions* opt = &options;
    ServiceState* st = &state;

    server.Get("/member/steam/Gate", [=](const httplib::Request& req, httplib::Response& res) {
        const std::string ticket = req.get_param_value("SteamSessionTicket");
        // Recorded before the check, so a refused ticket shows up too.
        st->Record("gate", ticket);
        if (!IsHexTicket(ticket)) {
            // What a real gate would do with a ticket it cannot check: an error page of the
            // member area, which lacks the game's title.
            SetHtml(res, MemberPage(false, "Sign-in through Steam failed.", ""));
            return;
        }
        switch (opt->gate) {
            case GateMode::Launch: {
                std::string key = opt->key ? *opt->key : KeyForTicket(ticket);
                SetHtml(res, MemberPage(true, "Signed in through Steam. Starting the game&hellip;",
                                        CallBridgeScript(key, "gate", opt->launchDelayMs)));
                return;
            }
            case GateMode::NoTitle:
                // An error page of the member area: it lacks the game's title and starts nothing,
                // so what the launcher does with it does not hang on how fast its box is answered.
                SetHtml(res, MemberPage(false, "Signed in through Steam.", ""));
                return;
            case GateMode::Idle:
                // Has the game's title but no script, so this page never asks for the game by
                // itself.
                SetHtml(res, MemberPage(true, "Signed in through Steam.", ""));
                return;
            case GateMode::Framed:
                res.set_redirect("/member/steam/FramedGate", 302);
                return;
            case GateMode::FramedLoop:
                // FramedGate looks only for the presence of loop; its value does not matter.
                res.set_redirect("/member/steam/FramedGate?loop=1", 302);
                return;
            case GateMode::Other:
                res.set_redirect(otherOrigin + "/other/CallBridge?from=other", 302);
                return;
            case GateMode::Hang:
                // Keeps the request, and the worker thread serving it, until a stop is requested;
                // only then does the 503 go out.
                while (st->SleepUnlessStopped(1000)) {
                }
                res.status = 503;
                return;
        }
    });

    server.Get(
        "/member/steam/FramedGate", [=](const httplib::Request& req, httplib::Response& res) {
            st->Record("member", "/member/steam/FramedGate");
            std::string from = req.has_param("loop") ? "frameloop" : "frame";
            // The titled outer page comes from this origin and the frame from otherOrigin, so the
            // bridge call is made by a foreign document inside a member page.
            SetHtml(res, MemberPage(true, "Signed in through Steam. News from our partner:",
                                    "<iframe src=\"" +
                                        HtmlEscape(otherOrigin + "/other/CallBridge?from=" + from) +
                                        "\"></iframe>"));
        });

    // httplib takes the first registered pattern that matches, so this catch-all must come after
    // the two gate paths.
    server.Get(R"(/member/.*)", [=](const httplib::Request& req, httplib::Response& res) {
        st->Record("member", req.path);
        SetHtml(res, MemberPage(opt->gate != GateMode::NoTitle, "Member area.", ""));
    });

    // A page of a site the launcher must not obey, shown at top level or inside a frame.
    server.Get("/other/CallBridge", [=](const httplib::Request& req, httplib::Response& res) {
        std::string from = req.get_param_value("from");
        // The word goes unescaped into the script and picks the key, so anything but the two known
        // frame words becomes "other" first.
        if (from != "frame" && from != "frameloop") from = "other";
        st->Record("other", from);
        // Separate keys show whether a call that got through came from the top-level page or from
        // a frame.
        std::string key = from == "other" ? "OTHER-SITE-KEY" : "FRAME-KEY";
        std::string script = from == "frameloop" ? CallBridgeLoopScript(key, from, 2000)
                                                 : CallBridgeScript(key, from, opt->launchDelayMs);
        SetHtml(res,
                Page("Another site", "<h2>Another site</h2>\n<p id=\"status\"></p>\n" + script));
    });

    server.Get("/beacon", [=](const httplib::Request& req, httplib::Response& res) {
        // Before the call itself, so whoever waits for the call finds the count.
        if (req.has_param("calls")) st->Record("calls", req.get_param_value("calls"));
        st->Record("called", req.get_param_value("from"));
        res.status = 204;
    });

    server.Get(R"(/en/Member/steamsignup/(.*))",
               [=](const httplib::Request& req, httplib::Response& res) {
                   // The group may be empty or hold slashes. Record keeps it on one line, and the
                   // page gets it escaped.
                   const std::string steamId = req.matches[1];
                   st->Record("signup", steamId);
                   SetHtml(res, Page(kTitle, std::string("<h1>") + kTitle +
                                                 "</h1>\n<p>Create your Quill Mire account.</p>\n"
                                                 "<p>Steam ID: <span id=\"steamid\">" +
                                                 HtmlEscape(steamId) + "</span></p>"));
               });

    server.Get("/api/steam", [=](const httplib::Request& req, httplib::Response& res) {
        const std::string ticket = req.get_param_value("ticket");
        st->Record("lookup", ticket);
        AnswerLookup(*opt, *st, ticket, otherOrigin, res);
    });

    // Where the redirecting lookup sends its client: always the found reply.
    server.Get("/api/steam/final", [=](const httplib::Request& req, httplib::Response& res) {
        const std::string ticket = req.get_param_value("ticket");
        st->Record("lookup-final", ticket);
        // Built from the ticket of this second request, so the default otp matches the first one
        // only when the redirect carried the ticket along.
        res.set_content(FoundReply(*opt, ticket), "application/json; charset=utf-8");
    });
}

}  // namespace qmtools
