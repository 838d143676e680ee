#include "platform/browser/ExternalScript.h"

#include "platform/text/Ansi.h"

namespace {

// Chosen so that no page has a reason to raise it; a page that does gains nothing (see header).
constexpr char kEventName[] = "qm-launcher-external";

}  // namespace

std::string ExternalPageScript(const std::vector<CString>& methodNames) {
    std::string names;
    for (const CString& name : methodNames) {
        if (!names.empty()) names += ",";
        names += "'" + PathToNative(name) + "'";
    }
    // The built-ins are taken before any page script runs, so a page that patches String or
    // dispatchEvent later cannot break or redirect its own calls. The detail is one string
    // (method, newline, argument): a string crosses into the isolated world intact, an object
    // would not.
    return std::string("(function(){'use strict';") +
           "if(Object.prototype.hasOwnProperty.call(window,'__qmExternal'))return;" +
           "var S=String,CE=CustomEvent,apply=Reflect.apply," +
           "dispatch=EventTarget.prototype.dispatchEvent,w=window;" + "var names=[" + names +
           "];var ext={};" + "names.forEach(function(n){ext[n]=function(a){" +
           "var t=(a===undefined||a===null)?'':S(a);" + "apply(dispatch,w,[new CE('" + kEventName +
           "',{detail:n+'\\n'+t})]);};});" + "Object.freeze(ext);" +
           "Object.defineProperty(w,'external',{value:ext,writable:false,configurable:false," +
           "enumerable:true});" +
           "Object.defineProperty(w,'__qmExternal',{value:true,configurable:false});" + "})();";
}

std::string ExternalBridgeScript() {
    return std::string("(function(){'use strict';") + "window.addEventListener('" + kEventName +
           "',function(e){" + "var d=e.detail;if(typeof d!=='string')return;" +
           "var i=d.indexOf('\\n');if(i<0)return;" + "window.webkit.messageHandlers." +
           kBridgeHandler + ".postMessage({" +
           "method:d.substring(0,i),argument:d.substring(i+1)," +
           "href:location.href,origin:self.origin,top:window===window.top});" + "},true);})();";
}
