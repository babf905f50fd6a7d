#pragma once

#include <utility>

namespace Gtk {
class Widget;
}

namespace testsupport {

// Moves this test process onto an X server of its own (started here, ended with the
// process), so that its real pointer touches no other test's windows. Call it before the
// toolkit starts; once the toolkit runs on a display it changes nothing. Returns whether
// the process now has a display of its own.
bool usePrivateDisplay();

// The real pointer of the test display, moved and pressed through XTEST: events then
// take the toolkit's whole path (picking, gestures, claiming, implicit grabs).
class TestPointer {
public:
    explicit TestPointer(Gtk::Widget& reference);
    // False when the display is not an X11 display with XTEST.
    bool available() const { return display_ != nullptr; }

    // Moves to a point given in the reference widget's coordinates.
    void moveTo(double x, double y);
    // Presses or releases a button (1 primary, 2 middle, 3 secondary).
    void button(unsigned number, bool down);
    // A point in the reference widget's coordinates, on the screen.
    std::pair<int, int> toScreen(double x, double y) const;
    // Moves to a point on the screen.
    void moveToScreen(int x, int y);
    // Where the reference widget's window sits on the screen.
    std::pair<int, int> windowOrigin() const;

private:
    void flush();
    Gtk::Widget& reference_;
    void* display_ = nullptr;
};

} // namespace testsupport
