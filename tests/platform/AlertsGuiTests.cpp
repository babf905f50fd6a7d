/*
 * Tests the alert helpers on a presented window: a sheet blocks further messages until it is
 * answered, showAlert hands the chosen button's id to its callback, and buttons are ordered with
 * the default at the right end. visibleDialogs finds the dialog on screen, and each test waits for
 * it with runUntil before answering it through response().
 */
#include <gtest/gtest.h>

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "platform/toolkit/Alerts.h"
#include "support/Environment.h"
#include "support/MainLoop.h"

namespace {
// The message dialogs transient for `window` that are on screen.
std::vector<Gtk::MessageDialog*> visibleDialogs(Gtk::Window& window) {
    std::vector<Gtk::MessageDialog*> out;
    // Scans every toplevel and keeps only visible message dialogs whose transient parent is this
    // window, so dialogs of other windows or hidden ones do not count.
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(top))
            if (dialog->get_visible() && dialog->get_transient_for() == &window)
                out.push_back(dialog);
    return out;
}
} // namespace

TEST(Alerts, ASecondMessageIsDroppedWhileASheetIsUp) {
    testsupport::initGui();
    Gtk::Window window;
    window.present();
    EXPECT_FALSE(platform::hasAttachedSheet(window));
    EXPECT_TRUE(platform::showSheetUnlessBusy(window, "First", "<b>plain</b>"));
    EXPECT_TRUE(platform::hasAttachedSheet(window));
    // Refused because the first sheet is still attached; the message is dropped rather than
    // queued, which is why exactly one dialog shows below.
    EXPECT_FALSE(platform::showSheetUnlessBusy(window, "Second", ""));
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    // Answering the sheet detaches it at once, checked next without running the main loop.
    visibleDialogs(window).front()->response(Gtk::ResponseType::OK);
    EXPECT_FALSE(platform::hasAttachedSheet(window));
    EXPECT_TRUE(platform::showSheetUnlessBusy(window, "Third", ""));
}

TEST(Alerts, ReportsTheChosenButton) {
    testsupport::initGui();
    Gtk::Window window;
    window.present();
    // -2 matches no button's id, so an uncalled callback stays distinguishable.
    int answer = -2;
    platform::showAlert(&window, {"Remove?", "This cannot be undone.", {{"Remove", 1}, {"Cancel", 2}}, true},
                        [&](int response) { answer = response; });
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    // 2 is the id given to Cancel, not its position; the callback must report that id.
    visibleDialogs(window).front()->response(2);
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).empty(); }));
}

TEST(AlertsGui, TheFirstButtonIsTheDefaultAndStandsLastAsInTheDesktopsDialogs) {
    testsupport::initGui();
    Gtk::Window window;
    window.present();
    platform::showAlert(&window, {"Remove?", "", {{"Remove", 1}, {"Keep", 2}, {"Cancel", 3}}, true});
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    Gtk::MessageDialog& dialog = *visibleDialogs(window).front();
    Gtk::Widget* remove = dialog.get_widget_for_response(1);
    Gtk::Widget* keep = dialog.get_widget_for_response(2);
    Gtk::Widget* cancel = dialog.get_widget_for_response(3);
    ASSERT_TRUE(remove && keep && cancel);
    // Widths stay zero until layout, so positions are only compared after allocation.
    ASSERT_TRUE(testsupport::runUntil([&] { return remove->get_width() > 0 && cancel->get_width() > 0; }));

    // Read from the left: Cancel, then the others, the default one at the right end, where
    // Return's button stands in the desktop's own dialogs.
    auto left = [&](Gtk::Widget* button) {
        double x = 0, y = 0;
        // Maps the button's origin into the dialog's coordinates, giving its left edge.
        EXPECT_TRUE(button->translate_coordinates(dialog, 0, 0, x, y));
        return x;
    };
    EXPECT_LT(left(cancel), left(keep));
    EXPECT_LT(left(keep), left(remove));
    EXPECT_EQ(dialog.get_default_widget(), remove);
    EXPECT_TRUE(remove->has_css_class("destructive-action"));
    dialog.response(3);
    EXPECT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).empty(); }));
}
