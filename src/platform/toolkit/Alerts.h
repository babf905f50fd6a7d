#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

namespace platform {

// Alerts: modal message dialogs, transient for a window ("sheets") or free-standing
// ("application-modal"). Texts are plain text, never markup: they may come from pages
// or documents.

// Whether a sheet is attached to the window right now (one record per window).
bool hasAttachedSheet(const Gtk::Window& window);

struct AlertButton {
    std::string title;
    int response = 0;
};

struct AlertOptions {
    std::string message;
    std::string informative;
    // Empty: one default "OK" button. The first is the default button (Return chooses it);
    // the dialog shows them from the last at the left to the first at the right.
    std::vector<AlertButton> buttons;
    bool destructiveFirst = false;
};

// Shows an alert as a sheet on `window` (marking the sheet attached while it is up) or,
// with no window, free-standing. `done` receives the chosen button's response (or -1
// when the alert is closed otherwise). Returns at once.
void showAlert(Gtk::Window* window, const AlertOptions& options, std::function<void(int)> done = {});

// A sheet on `window` unless a sheet is already attached, in which case the message is
// dropped; returns whether it was shown.
bool showSheetUnlessBusy(Gtk::Window& window, const std::string& message, const std::string& informative);

// A sheet that comes up on a window or goes away.
enum class SheetChange { attached, detached };
// Marks a sheet attached while another kind of modal dialog (a file panel) is up, and
// detached once it is gone; the changes of one window are counted.
void markSheet(const Gtk::Window& window, SheetChange change);

} // namespace platform
