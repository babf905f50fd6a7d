#pragma once

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace testsupport {

// Real pointer and keyboard input for GUI tests: events made by the X server's test
// extension, so they reach the toolkit exactly as a user's do (crossing, motion,
// presses, releases, keys). Positions are in a widget's own coordinates. Each call
// returns once the server has the event; the test then runs the main loop until the
// effect it waits for shows.

// Whether the display is an X server with the test extension.
bool xInputAvailable();

void movePointer(Gtk::Widget& widget, double x, double y);
void pressButton(int button = 1);
void releaseButton(int button = 1);
// Moves there, presses and releases.
void click(Gtk::Widget& widget, double x, double y, int button = 1);

// A key by its keysym (GDK_KEY_… values are keysyms).
void pressKey(unsigned keysym);
void releaseKey(unsigned keysym);
void tapKey(unsigned keysym);
// Types ASCII text key by key.
void typeText(const char* text);

// Brings the window to the front with the keyboard focus, as a window manager would when
// the user clicks it. The tests' display has no window manager, so the toolkit sets the
// focus itself, stamped with the time of the last input it saw; the server ignores that
// when the focus changed later (another window closed, say). This stamps it with the
// server's time now.
void activateWindow(Gtk::Window& window);

} // namespace testsupport
