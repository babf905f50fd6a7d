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
    EXPECT_FALSE(platform::showSheetUnlessBusy(window, "Second", ""));
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    visibleDialogs(window).front()->response(Gtk::ResponseType::OK);
    EXPECT_FALSE(platform::hasAttachedSheet(window));
    EXPECT_TRUE(platform::showSheetUnlessBusy(window, "Third", ""));
}

TEST(Alerts, ReportsTheChosenButton) {
    testsupport::initGui();
    Gtk::Window window;
    window.present();
    int answer = -2;
    platform::showAlert(&window, {"Remove?", "This cannot be undone.", {{"Remove", 1}, {"Cancel", 2}}, true},
                        [&](int response) { answer = response; });
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    visibleDialogs(window).front()->response(2);
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).empty(); }));
}
