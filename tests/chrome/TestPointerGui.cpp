#include "chrome/TestPointer.h"

#include <gtkmm/widget.h>

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <X11/extensions/XTest.h>

#include "support/MainLoop.h"

namespace testsupport {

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
