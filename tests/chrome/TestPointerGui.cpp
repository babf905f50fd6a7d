#include "chrome/TestPointer.h"

#include <gtkmm/widget.h>

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <X11/extensions/XTest.h>

#include "support/MainLoop.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

namespace testsupport {

bool usePrivateDisplay() {
    static bool own = false;
    if (own || gdk_display_get_default())
        return own;
    int pipe[2];
    if (!g_unix_open_pipe(pipe, FD_CLOEXEC, nullptr))
        return false;
    std::string fd = std::to_string(pipe[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    static pid_t parent = 0;
    static int writeEnd = -1;
    parent = getpid();
    writeEnd = pipe[1];
    auto setup = [](gpointer) {
        // The server ends with this process, however the process ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        fcntl(writeEnd, F_SETFD, 0); // kept open across exec: the server writes its number there
    };
    GPid pid = 0;
    // Not reaped by a helper process: the server must be this process's own child.
    gboolean started =
        g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                               G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      setup, nullptr, &pid, nullptr);
    if (started)
        g_child_watch_add(
            pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    close(pipe[1]);
    std::string number;
    char c = 0;
    while (started && read(pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe[0]);
    if (!started || number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    own = true;
    return true;
}

TestPointer::TestPointer(Gtk::Widget& reference) : reference_(reference) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(reference.gobj()));
    int event = 0, error = 0, major = 0, minor = 0;
    if (GDK_IS_X11_DISPLAY(display) &&
        XTestQueryExtension(gdk_x11_display_get_xdisplay(display), &event, &error, &major, &minor))
        display_ = gdk_x11_display_get_xdisplay(display);
}

void TestPointer::moveTo(double x, double y) {
    auto [rootX, rootY] = toScreen(x, y);
    moveToScreen(rootX, rootY);
}

std::pair<int, int> TestPointer::toScreen(double x, double y) const {
    auto* xdisplay = static_cast<Display*>(display_);
    GtkWidget* widget = GTK_WIDGET(reference_.gobj());
    GtkNative* native = gtk_widget_get_native(widget);
    double nx = 0, ny = 0, sx = 0, sy = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &nx, &ny);
    gtk_native_get_surface_transform(native, &sx, &sy);
    ::Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(xdisplay, xid, DefaultRootWindow(xdisplay), static_cast<int>(nx + sx),
                          static_cast<int>(ny + sy), &rootX, &rootY, &child);
    return {rootX, rootY};
}

void TestPointer::moveToScreen(int x, int y) {
    XTestFakeMotionEvent(static_cast<Display*>(display_), -1, x, y, CurrentTime);
    flush();
}

void TestPointer::button(unsigned number, bool down) {
    XTestFakeButtonEvent(static_cast<Display*>(display_), number, down ? True : False, CurrentTime);
    flush();
}

std::pair<int, int> TestPointer::windowOrigin() const {
    auto* xdisplay = static_cast<Display*>(display_);
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(reference_.gobj()));
    ::Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(xdisplay, xid, DefaultRootWindow(xdisplay), 0, 0, &rootX, &rootY, &child);
    return {rootX, rootY};
}

void TestPointer::flush() {
    XSync(static_cast<Display*>(display_), False);
    // Let the toolkit take the event in before the next one comes.
    int turns = 0;
    runUntil([&] { return ++turns > 5; });
}

} // namespace testsupport
