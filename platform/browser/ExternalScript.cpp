#include "platform/browser/ExternalScript.h"

#include "platform/text/Ansi.h"

namespace {

// Chosen so that no page has a reason to raise it; a page that does gains nothing (see header).
constexpr char kEventName[] = "qm-launcher-external";

}  // namespace

// Both scripts grow one string by appending: chains of operator+ on temporaries make GCC 12 at
// -O2/-O3 warn about overlapping copies that cannot happen (-Wrestrict), which -Werror turns into
// a failed Release build.
std::string ExternalPageScript(const std::vector<CString>& methodNames) {
    // The built-ins are taken before any page script runs, so a page that patches String or
    // dispatchEvent later cannot break or redirect its own calls. The detail is one string
    // (method, newline, argument): a string crosses into the isolated world intact, an object
    // would not.
    std::string script =
        "(function(){'use strict';"
        "if(Object.prototype.hasOwnProperty.call(window,'__qmExternal'))return;"
        "var S=String,CE=CustomEvent,apply=Reflect.apply,"
        "dispatch=EventTarget.prototype.dispatchEvent,w=window;"
        "var names=[";
    bool first = true;
    for (const CString& name : methodNames) {
        if (!first) script += ',';
        first = false;
        script += '\'';
        script += ToUtf8(name);
        script += '\'';
    }
    script +=
        "];var ext={};"
        "names.forEach(function(n){ext[n]=function(a){"
        "var t=(a===undefined||a===null)?'':S(a);"
        "apply(dispatch,w,[new CE('";
    script += kEventName;
    script +=
        "',{detail:n+'\\n'+t})]);};});"
        "Object.freeze(ext);"
        "Object.defineProperty(w,'external',{value:ext,writable:false,configurable:false,"
        "enumerable:true});"
        "Object.defineProperty(w,'__qmExternal',{value:true,configurable:false});"
        "})();";
    return script;
}

std::string ExternalBridgeScript() {
    std::string script =
        "(function(){'use strict';"
        "window.addEventListener('";
    script += kEventName;
    script +=
        "',function(e){"
        "var d=e.detail;if(typeof d!=='string')return;"
        "var i=d.indexOf('\\n');if(i<0)return;"
        "window.webkit.messageHandlers.";
    script += kBridgeHandler;
    script +=
        ".postMessage({"
        "method:d.substring(0,i),argument:d.substring(i+1),"
        "href:location.href,origin:self.origin,top:window===window.top});"
        "},true);})();";
    return script;
}
