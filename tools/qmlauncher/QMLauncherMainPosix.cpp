// QMLauncher.exe: stands in for the game's own launcher. It leaves a record of how it was started
// (see GameRecord.h) in $QM_GAME_RECORD, default "QMLauncher.record.txt" in its working folder,
// then shows a small window titled "QMLauncher" for QM_GAME_WINDOW_MS milliseconds (default 1000)
// so a screenshot of the demo can see the game come up. No window without a display or with
// QM_GAME_NO_WINDOW=1. Exits 0, or 1 when the record cannot be written.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameRecord.h"

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void ShowWindow(const qmtools::GameRecord& record, int ms) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "QMLauncher");
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    std::string text = "Quill Mire game launcher\nstarted with " +
                       std::to_string(record.args.size()) + " argument(s)";
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new(text.c_str()));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}

}  // namespace

int main(int argc, char** argv) {
    qmtools::GameRecord record;
    char here[4096];
    record.cwd = getcwd(here, sizeof here) ? here : "";
    record.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    if (argc > 0) record.program = argv[0];
    record.args.assign(argv + 1, argv + argc);

    // Written before any window, so whoever waits for the game sees the record at once.
    std::string error;
    const std::string path = EnvOr("QM_GAME_RECORD", "QMLauncher.record.txt");
    if (!qmtools::WriteGameRecord(path, record, error)) {
        std::fprintf(stderr, "QMLauncher.exe: %s\n", error.c_str());
        return 1;
    }

    if (EnvOr("QM_GAME_NO_WINDOW", "0") != "1" && gtk_init_check(nullptr, nullptr)) {
        ShowWindow(record, std::atoi(EnvOr("QM_GAME_WINDOW_MS", "1000").c_str()));
    }
    return 0;
}
