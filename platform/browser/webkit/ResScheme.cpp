#include "platform/browser/webkit/ResScheme.h"

#include <gio/gio.h>

#include "platform/browser/webkit/GObjectPtr.h"

namespace {

void ServeResource(WebKitURISchemeRequest* request, gpointer data) {
    const auto* resolver = static_cast<const BrowserResourceResolver*>(data);
    // The path loses the fragment ("res:/IMAGE/#130" has the path "/IMAGE/"), and the fragment is
    // what tells the pictures apart: look the whole URI up.
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<BrowserResource> found;
    if (uri != nullptr && *resolver) found = (*resolver)(uri);
    if (!found) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s",
                                    uri != nullptr ? uri : "(null)"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    gsize size = found->bytes.size();
    // The stream owns its copy: the request may outlive the resolver's answer.
    gpointer copy = g_memdup2(found->bytes.data(), size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(copy, size, g_free));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), found->contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void FreeResolver(gpointer data) {
    delete static_cast<BrowserResourceResolver*>(data);
}

}  // namespace

void RegisterResScheme(WebKitWebContext* context, BrowserResourceResolver resolver) {
    webkit_web_context_register_uri_scheme(context, kResScheme, ServeResource,
                                           new BrowserResourceResolver(std::move(resolver)),
                                           FreeResolver);
}
