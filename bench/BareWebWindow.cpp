// The yardstick of the start-up benchmark: the least a program can do to show the launcher's
// waiting page. A GTK window of the launcher's size with one WebKitGTK view that serves the
// `res:` scheme from the same compiled-in resources and loads "res:/104".
//
// Usage: qm_bench_bare_window [--hold]
// At the first finished load it prints "loaded" on stdout and quits; with --hold it stays up
// (so that its memory can be measured) until SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "res/Resources.h"

namespace {

bool g_hold = false;
bool g_loaded = false;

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

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || g_loaded) return;
    g_loaded = true;
    std::printf("loaded\n");
    std::fflush(stdout);
    if (!g_hold) gtk_main_quit();
}

gboolean OnSignal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    g_hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    g_unix_signal_add(SIGINT, OnSignal, nullptr);

    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "res", ServeResource,
                                           nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 468, 558);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kWaitingPageUri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
