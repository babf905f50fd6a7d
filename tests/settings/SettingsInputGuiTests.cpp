// The settings window driven by real pointer and key input.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/switch.h>

#include "platform/toolkit/WebViews.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/Windows.h"
#include "support/XInput.h"

using Section = SettingsSection;

namespace {
void clickCentre(Gtk::Widget& widget) {
    ASSERT_TRUE(testsupport::runUntil([&] { return widget.get_mapped() && widget.get_width() > 0; }));
    testsupport::drainMainLoop();
    testsupport::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}
} // namespace

TEST(SettingsInputGui, RowsSearchAndTogglesTakeRealInput) {
    testsupport::initGui();
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    SettingsWindowController controller({store, profiles, nullptr, Section::general, {}, DefaultBrowser{}});
    controller.showWindow();
    ASSERT_TRUE(testsupport::xInputAvailable());
    ASSERT_TRUE(testsupport::runUntil([&] { return controller.window().is_active(); }));
    SettingsSidebar& sidebar = controller.view().sidebar();
    SettingsModel& model = controller.model();

    clickCentre(*sidebar.list().get_row_at_index(1));
    ASSERT_TRUE(testsupport::runUntil([&] { return model.selection() == Section::tabs; }));
    EXPECT_EQ(controller.view().detail().header().get_text(), "Tabs");

    clickCentre(sidebar.searchField());
    testsupport::typeText("dark zoom");
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter() == "dark zoom"; }));
    EXPECT_EQ(sidebar.listed().size(), 1u);
    EXPECT_EQ(model.selection(), Section::appearance);

    // Switch off "Show bookmark button", the second toggle of the Appearance pane.
    std::vector<Gtk::Switch*> toggles =
        testsupport::descendants<Gtk::Switch>(*controller.view().detail().form().get_child());
    ASSERT_EQ(toggles.size(), 2u);
    clickCentre(*toggles[1]);
    ASSERT_TRUE(testsupport::runUntil([&] { return !store.values().showBookmarkButton; }));
    BrowserPreferences expected;
    expected.showBookmarkButton = false;
    EXPECT_EQ(store.values(), expected);

    // Clearing the search lists everything again and keeps Appearance.
    clickCentre(sidebar.searchField());
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter().empty(); }));
    EXPECT_EQ(sidebar.listed().size(), 14u);
    EXPECT_EQ(model.selection(), Section::appearance);
}

TEST(SettingsInputGui, ReturnClosesTheWebsiteDataSheet) {
    testsupport::initGui();
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    WebKitNetworkSession* session = platform::persistentNetworkSession(dir.path(), "website-data-input-test");
    auto controller = std::make_shared<SettingsWindowController>(
        SettingsWindowController::Request{store, profiles, session, Section::privacy, {}, DefaultBrowser{}});
    controller->showWindow();
    ASSERT_TRUE(testsupport::xInputAvailable());
    ASSERT_TRUE(testsupport::runUntil([&] { return controller->window().is_active(); }));
    for (guint key : {GDK_KEY_Return, GDK_KEY_Escape}) {
        controller->model().setWebsiteData(true);
        WebsiteDataView* sheet = controller->websiteDataSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(testsupport::runUntil([&] { return sheet->is_active() && sheet->ready(); }));
        testsupport::tapKey(key);
        ASSERT_TRUE(testsupport::runUntil([&] { return !controller->model().websiteData(); })) << key;
        EXPECT_EQ(controller->websiteDataSheet(), nullptr);
    }
    testsupport::drainMainLoop();
}

TEST(SettingsInputGui, AnExtensionsSwitchAndRemoveButtonTakeRealClicks) {
    testsupport::initGui();
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    std::vector<std::string> calls;
    SettingsActions actions;
    actions.installedExtensions = [] { return std::vector<SettingsExtension>{{"AAA", "Clicked", true}}; };
    actions.setExtensionEnabled = [&](const std::string& id, ExtensionEnabled enabled) {
        calls.push_back(id + (enabled == ExtensionEnabled::yes ? " on" : " off"));
    };
    SettingsWindowController controller(
        {store, profiles, nullptr, Section::extensions, actions, DefaultBrowser{}});
    controller.showWindow();
    ASSERT_TRUE(testsupport::xInputAvailable());
    ASSERT_TRUE(testsupport::runUntil([&] { return controller.window().is_active(); }));
    Gtk::Widget& pane = *controller.view().detail().form().get_child();
    std::vector<Gtk::Switch*> toggles = testsupport::descendants<Gtk::Switch>(pane);
    ASSERT_EQ(toggles.size(), 1u);
    clickCentre(*toggles[0]);
    ASSERT_TRUE(testsupport::runUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"AAA off"});

    Gtk::Button* remove = nullptr;
    for (Gtk::Button* button : testsupport::descendants<Gtk::Button>(pane))
        if (std::string(button->get_label()) == "Remove\u2026")
            remove = button;
    ASSERT_TRUE(remove);
    clickCentre(*remove);
    ASSERT_TRUE(testsupport::runUntil([&] { return controller.model().confirmation().has_value(); }));
    EXPECT_EQ(controller.model().confirmation()->title(), "Remove Clicked?");
    // The alert is answered as closed: nothing is removed.
    controller.model().dismissConfirmation();
    testsupport::drainMainLoop();
}
