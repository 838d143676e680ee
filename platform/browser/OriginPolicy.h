// The script bridge's admission rule, free of GTK so that both the WebKit backend and the test
// double apply the very same rule and it unit-tests without a display.
//
// Contract: a call is admitted only when it comes from a top-level document, names a method of
// the window's dispatch map, and its origin is on the allowed list and equals the origin of the
// address the browser itself reports as shown. Everything else is refused and reported as one line
// naming the method and the origin, through the reporter the window installed (the launcher
// window writes it to its log); the argument is never in it (it may carry a key).
#pragma once

#include <functional>
#include <vector>

#include "platform/text/CString.h"

// "scheme://host[:port]" with scheme and host in lowercase and the scheme's default port left
// out, as a document's `self.origin` spells it. An address without an authority part (res:/104)
// gives "scheme://". Empty for text without a scheme, and for an authority that is not
// "host[:port]" with a decimal port (a colon left in the host, a port of other characters).
CString OriginOfUrl(const CString& url);

// True for a script identifier made of ASCII letters, digits and '_' (not starting with a digit):
// the only method names that can be written into window.external without quoting.
bool IsScriptIdentifier(const CString& name);

struct ExternalCall {
    CString method;
    CString argument;
    CString origin;  // the calling document's own origin
    CString href;    // the calling document's address
    bool topLevel = false;
};

// Receives the line that describes a refused call.
using ScriptRefusalReporter = std::function<void(const CString& line)>;

class ExternalCallGate {
  public:
    // Names that are not script identifiers are dropped.
    void SetMethods(const std::vector<CString>& names);
    const std::vector<CString>& Methods() const { return m_methods; }
    void SetAllowedOrigins(const std::vector<CString>& originsOrUrls);
    const std::vector<CString>& AllowedOrigins() const { return m_allowed; }
    // Where refusals are reported; none by default.
    void SetRefusalReporter(ScriptRefusalReporter reporter) { m_reporter = std::move(reporter); }

    // shownUrl: the address of the top-level document as the browser reports it, so that a call
    // that raced a navigation is not credited to the next page. Reports each refusal.
    bool Admit(const ExternalCall& call, const CString& shownUrl) const;

  private:
    bool HasMethod(const CString& name) const;
    std::vector<CString> m_methods;
    std::vector<CString> m_allowed;
    ScriptRefusalReporter m_reporter;
};
