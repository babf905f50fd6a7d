#include "support/PrivateDisplay.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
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
// Starts a server of its own and returns its display number, or "" with the reason in
// `problem` when it did not start.
std::string startServer(std::string& problem) {
    int pipe[2];
    GError* error = nullptr;
    if (!g_unix_open_pipe(pipe, FD_CLOEXEC, &error)) {
        problem = std::string("no pipe for the server's display number: ") + error->message;
        g_error_free(error);
        return {};
    }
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
                      serverSetup, nullptr, &pid, &error);
    close(pipe[1]);
    if (!started) {
        problem = std::string("Xvfb did not start: ") + error->message;
        g_error_free(error);
        close(pipe[0]);
        return {};
    }
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    std::string number;
    char c = 0;
    bool ended = false;
    while (read(pipe[0], &c, 1) == 1)
        if (c == '\n') {
            ended = true;
            break;
        } else {
            number += c;
        }
    close(pipe[0]);
    if (!ended || number.empty()) {
        problem = "Xvfb ended without naming its display";
        return {};
    }
    return number;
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
    std::string problem;
    for (int attempt = 0; attempt < 3 && !own; ++attempt) {
        std::string number = startServer(problem);
        if (number.empty())
            break;
        if (!reachable(":" + number)) {
            problem = "no client could connect to the display :" + number;
            continue;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        own = true;
    }
    // A test that moves the real pointer would touch other tests' windows on a shared
    // display, or fail for a reason it does not name: it stops here and says why.
    if (!own) {
        std::fprintf(stderr, "The test needs an X server of its own and cannot start one (%s).\n",
                     problem.c_str());
        std::exit(1);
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
