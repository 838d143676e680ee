// The yardstick of the start-up benchmark: the least a program can do for what the launcher
// shows. A GTK window of the launcher's size with one WebKitGTK view that serves the `res:`
// scheme from the same compiled-in resources and loads "res:/104"; given a gate address, it then
// loads that address over TLS, trusting the demo world's certificate the way the launcher does
// (one certificate pinned for the gate's host). It writes the launcher's start-up milestones
// (util/Milestones.h) at the same points: when QM_MILESTONES names a file.
//
// Usage: qm_bench_bare_window [--gate URL] [--hold]
// At the last page's first finished load it prints "loaded" on stdout and quits; with --hold it
// stays up (so that its memory can be measured) until SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "LauncherCertificate.h"
#include "res/Resources.h"
#include "util/Milestones.h"

namespace {

bool g_hold = false;
std::string g_gate;
bool g_gateAsked = false;
bool g_done = false;

void ServeResource(WebKitURISchemeRequest* request, gpointer) {
    const ResourceData* resource = FindResourceByUri(webkit_uri_scheme_request_get_uri(request));
    if (!resource) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such resource");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        resource->data, static_cast<gssize>(resource->size), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(resource->size),
                                     resource->contentType);
    g_object_unref(stream);
}

void TrustGateCertificate(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return;
    GTlsCertificate* cert = g_tls_certificate_new_from_pem(kNaWebPinnedCertPem, -1, nullptr);
    if (cert && g_uri_get_host(uri)) {
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), cert,
                                                          g_uri_get_host(uri));
    }
    if (cert) g_object_unref(cert);
    g_uri_unref(uri);
}

void Done() {
    g_done = true;
    std::printf("loaded\n");
    std::fflush(stdout);
    if (!g_hold) gtk_main_quit();
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || g_done) return;
    if (!g_gateAsked) {
        MarkMilestone(milestone::kWaitingPageLoaded);
        if (g_gate.empty()) return Done();
        g_gateAsked = true;
        MarkMilestone(milestone::kGateAsked);
        webkit_web_view_load_uri(view, g_gate.c_str());
        return;
    }
    MarkMilestone(milestone::kGatePageLoaded);
    Done();
}

gboolean OnSignal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    MarkProcessStart();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0) {
            g_hold = true;
        } else if (std::strcmp(argv[i], "--gate") == 0 && i + 1 < argc) {
            g_gate = argv[++i];
        } else {
            std::fprintf(stderr, "usage: qm_bench_bare_window [--gate URL] [--hold]\n");
            return 2;
        }
    }
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    g_unix_signal_add(SIGINT, OnSignal, nullptr);

    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "res", ServeResource,
                                           nullptr, nullptr);
    if (!g_gate.empty()) TrustGateCertificate(g_gate);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 468, 558);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kWaitingPageUri);
    MarkMilestone(milestone::kWindowShown);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
