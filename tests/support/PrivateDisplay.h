#pragma once

#include <utility>

namespace Gtk {
class Widget;
}

namespace testsupport {

// Moves this test process onto an X server of its own (started here, ended with the
// process), so that the real pointer it moves touches no other test's windows while GUI
// tests run side by side. Call it before the toolkit starts; once the toolkit runs on a
// display it changes nothing. Returns whether the process has a display of its own; when
// the server cannot be started the process ends with the reason.
bool usePrivateDisplay();

// Where a point in a widget's coordinates is on the screen, and where the widget's
// window is (for tests that watch a window move).
std::pair<int, int> screenPosition(Gtk::Widget& widget, double x, double y);
std::pair<int, int> windowOrigin(Gtk::Widget& widget);
// Moves the real pointer to a point on the screen.
void movePointerOnScreen(int x, int y);

} // namespace testsupport
