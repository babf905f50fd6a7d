/*
 * Sends real pointer and keyboard input through the X server's XTest extension. It reaches the
 * Xlib display behind GDK's default display, and throws when that display is not X11. Pointer
 * positions go from a widget's own coordinates to its native window, then by the surface offset to
 * the X window, then to root-window coordinates. Each event call ends with a sync, so it returns
 * once the server has handled the request. `click` and `tapKey` are built from the move, press and
 * release calls, in that order.
 */
#include "support/XInput.h"

#include <cmath>
#include <stdexcept>

#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

// Xlib's macros clash with the C++ bindings' names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

namespace testsupport {

namespace {
// Every event call goes through this, so on a non-X11 display they throw `std::runtime_error`
// rather than reaching Xlib.
Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        throw std::runtime_error("no X display");
    return gdk_x11_display_get_xdisplay(display);
}

// `False` keeps the client's queued events; XSync waits until the server has handled every request
// sent so far, so the faked event is queued there before the caller runs the main loop.
void sync() {
    XSync(xDisplay(), False);
}

// The root-window position of a point given in a widget's coordinates.
void rootPosition(GtkWidget* widget, double x, double y, int& rootX, int& rootY) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native)
        throw std::runtime_error("the widget is in no window");
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    // Maps the point into the native widget's coordinates; a false return means the two widgets
    // cannot be related, and that is turned into an exception.
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out))
        throw std::runtime_error("the point cannot be placed in its window");
    double dx = 0;
    double dy = 0;
    // The native widget's offset within its GdkSurface; the X window's origin is the surface's, so
    // without adding it the pointer lands off by that margin.
    gtk_native_get_surface_transform(native, &dx, &dy);
    GdkSurface* surface = gtk_native_get_surface(native);
    Display* display = xDisplay();
    Window child = 0;
    // Rounds to the nearest pixel before translating, e.g. 10.6 with an offset of 0 goes to 11.
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display),
                          static_cast<int>(std::lround(out.x + dx)),
                          static_cast<int>(std::lround(out.y + dy)), &rootX, &rootY, &child);
}
} // namespace

// Unlike `xDisplay` this never throws, so a test can call it first and skip on other displays.
bool xInputAvailable() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(gdk_x11_display_get_xdisplay(display), &event, &error, &major, &minor);
}

void movePointer(Gtk::Widget& widget, double x, double y) {
    int rootX = 0;
    int rootY = 0;
    rootPosition(widget.gobj(), x, y, rootX, rootY);
    // Screen -1 is the display's current screen, and `CurrentTime` sends the event with no delay.
    XTestFakeMotionEvent(xDisplay(), -1, rootX, rootY, CurrentTime);
    sync();
}

void pressButton(int button) {
    XTestFakeButtonEvent(xDisplay(), static_cast<unsigned>(button), True, CurrentTime);
    sync();
}

void releaseButton(int button) {
    XTestFakeButtonEvent(xDisplay(), static_cast<unsigned>(button), False, CurrentTime);
    sync();
}

void click(Gtk::Widget& widget, double x, double y, int button) {
    movePointer(widget, x, y);
    pressButton(button);
    releaseButton(button);
}

void pressKey(unsigned keysym) {
    Display* display = xDisplay();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
    sync();
}

void releaseKey(unsigned keysym) {
    Display* display = xDisplay();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
    sync();
}

void tapKey(unsigned keysym) {
    pressKey(keysym);
    releaseKey(keysym);
}

void typeText(const char* text) {
    for (const char* p = text; *p; ++p) {
        char name[2] = {*p, 0};
        // XStringToKeysym takes keysym names; a letter or digit is its own name, but space, '.'
        // and '/' are named "space", "period" and "slash", so those three are mapped directly.
        KeySym keysym = *p == ' '   ? XK_space
                        : *p == '.' ? XK_period
                        : *p == '/' ? XK_slash
                                    : XStringToKeysym(name);
        tapKey(static_cast<unsigned>(keysym));
    }
}

void activateWindow(Gtk::Window& window) {
    GtkNative* native = GTK_NATIVE(window.gobj());
    GdkSurface* surface = gtk_native_get_surface(native);
    // On an X11 surface the presentation is stamped with the server's current time from
    // `gdk_x11_get_server_time`; otherwise it falls back to a plain `present()`.
    if (surface && GDK_IS_X11_SURFACE(surface))
        gtk_window_present_with_time(window.gobj(), gdk_x11_get_server_time(surface));
    else
        window.present();
}

} // namespace testsupport
