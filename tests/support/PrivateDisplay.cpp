#include "support/PrivateDisplay.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <unistd.h>

// Xlib's macros clash with the C++ bindings' names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

namespace testsupport {

namespace {
pid_t serverParent = 0;
int serverWriteEnd = -1;

void serverSetup(gpointer) {
    // The server ends with the test process, however the process ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != serverParent)
        _exit(1);
    fcntl(serverWriteEnd, F_SETFD, 0); // kept open across exec: the server writes its number there
}

Display* xDisplay(Gtk::Widget& widget) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(widget.gobj()));
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

std::pair<int, int> onScreen(Gtk::Widget& widget, double x, double y, bool ofWindow) {
    Display* display = xDisplay(widget);
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(widget.gobj()));
    if (!display || !native)
        return {0, 0};
    double nx = 0, ny = 0, sx = 0, sy = 0;
    if (!ofWindow) {
        gtk_widget_translate_coordinates(GTK_WIDGET(widget.gobj()), GTK_WIDGET(native), x, y, &nx, &ny);
        gtk_native_get_surface_transform(native, &sx, &sy);
    }
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(gtk_native_get_surface(native)),
                          DefaultRootWindow(display), static_cast<int>(nx + sx), static_cast<int>(ny + sy),
                          &rootX, &rootY, &child);
    return {rootX, rootY};
}
} // namespace

namespace {
// Starts a server of its own and returns its display number, or "" when it did not start.
std::string startServer() {
    int pipe[2];
    if (!g_unix_open_pipe(pipe, FD_CLOEXEC, nullptr))
        return {};
    std::string fd = std::to_string(pipe[1]);
    // -noreset: a server resets when its last client leaves, and refuses connections while
    // it does; the check below is such a client.
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          "1280x1024x24", "-nolisten",  "tcp",      "-noreset", nullptr};
    serverParent = getpid();
    serverWriteEnd = pipe[1];
    GPid pid = 0;
    // Not reaped by a helper process: the server must be this process's own child.
    gboolean started =
        g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      serverSetup, nullptr, &pid, nullptr);
    close(pipe[1]);
    if (started)
        g_child_watch_add(
            pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    std::string number;
    char c = 0;
    while (started && read(pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe[0]);
    return started ? number : std::string();
}

// Whether a client can connect to the display yet.
bool reachable(const std::string& name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Display* display = XOpenDisplay(name.c_str())) {
            XCloseDisplay(display);
            return true;
        }
        g_usleep(50'000);
    }
    return false;
}
} // namespace

bool usePrivateDisplay() {
    static bool own = false;
    if (own || gdk_display_get_default())
        return own;
    for (int attempt = 0; attempt < 3 && !own; ++attempt) {
        std::string number = startServer();
        if (number.empty())
            break;
        if (!reachable(":" + number))
            continue;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        own = true;
    }
    return own;
}

std::pair<int, int> screenPosition(Gtk::Widget& widget, double x, double y) {
    return onScreen(widget, x, y, false);
}

std::pair<int, int> windowOrigin(Gtk::Widget& widget) {
    return onScreen(widget, 0, 0, true);
}

void movePointerOnScreen(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    XTestFakeMotionEvent(xdisplay, -1, x, y, CurrentTime);
    XSync(xdisplay, False);
}

} // namespace testsupport
