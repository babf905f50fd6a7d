// A bare WebKitGTK window that loads one address and does nothing else: no chrome, no
// settings, no stored state. bench/launch starts it beside the browser to measure the floor
// a launch cannot go below (the toolkit, the engine and its helper processes).
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/LaunchTrace.h"

namespace {

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED)
        launchtrace::mark("load started");
    else if (event == WEBKIT_LOAD_COMMITTED)
        launchtrace::mark("load committed");
    else if (event == WEBKIT_LOAD_FINISHED)
        launchtrace::mark("load finished");
}

void activate(GtkApplication* application, gpointer address) {
    launchtrace::mark("launch");
    GtkWidget* window = gtk_application_window_new(application);
    // The browser's own first window size, so both render the same area.
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), static_cast<const char*>(address));
    launchtrace::mark("load_uri");
    gtk_window_present(GTK_WINDOW(window));
    launchtrace::mark("presented");
    launchtrace::watchFrames(window);
}

} // namespace

int main(int argc, char** argv) {
    launchtrace::mark("main");
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    // Registered on the session bus like the browser, so that cost is in both figures.
    GtkApplication* application =
        gtk_application_new("com.vannicostrel.BareWebView", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(activate), argv[1]);
    // Only the program name goes to GApplication: the address is ours, not a file to open.
    int status = g_application_run(G_APPLICATION(application), 1, argv);
    g_object_unref(application);
    return status;
}
