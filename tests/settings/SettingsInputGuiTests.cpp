// The settings window driven by real pointer and key input.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>
#include <gtkmm/switch.h>

#include "platform/toolkit/WebViews.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"
#include "support/Windows.h"
#include "support/XInput.h"

using Section = SettingsSection;

namespace {
// The centre is computed from the allocated size, which is zero before layout, so this waits for a
// mapped, nonzero-width widget and drains pending events before clicking through real input.
void clickCentre(Gtk::Widget& widget) {
    ASSERT_TRUE(testsupport::runUntil([&] { return widget.get_mapped() && widget.get_width() > 0; }));
    testsupport::drainMainLoop();
    testsupport::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

// The window as the next frame shows it, for a person to look at.
void saveImage(Gtk::Window& window, const std::string& name) {
    // Rendering is retried until a frame yields a non-empty image; the screenshot folder is
    // created if needed before the PNG is written.
    testsupport::WidgetImage image;
    ASSERT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(window.gobj()));
        return !image.empty();
    }));
    std::filesystem::create_directories(testsupport::screenshotFolder());
    image.savePng(testsupport::screenshotFolder() / name);
}

bool within(Gtk::Widget* widget, Gtk::Widget& ancestor) {
    // True when widget is the ancestor itself or lies inside it; a null widget, as get_focus gives
    // when nothing has focus, is false.
    return widget && (widget == &ancestor || widget->is_ancestor(ancestor));
}

// Presses a key (with Shift when asked) and waits until the focus has moved.
void moveFocus(Gtk::Window& window, unsigned keysym, bool shift = false) {
    // The previous focus is kept so runUntil can fail the test if the key leaves focus where it
    // was; every call must therefore move focus.
    Gtk::Widget* before = window.get_focus();
    if (shift)
        testsupport::pressKey(GDK_KEY_Shift_L);
    testsupport::tapKey(keysym);
    if (shift)
        testsupport::releaseKey(GDK_KEY_Shift_L);
    ASSERT_TRUE(testsupport::runUntil([&] { return window.get_focus() != before; })) << keysym;
}

void tab(Gtk::Window& window) {
    moveFocus(window, GDK_KEY_Tab);
}

void backTab(Gtk::Window& window) {
    // Shift+Tab is sent as ISO_Left_Tab with the left Shift held down.
    moveFocus(window, GDK_KEY_ISO_Left_Tab, true);
}

// The control of a pane that holds the focus widget: the outermost switch, picker, field or
// button around it (a picker's own button and a field's text are parts of their control).
Gtk::Widget* focusedControl(Gtk::Widget* focus, Gtk::Widget& pane) {
    // Walks from the focus up to the pane and overwrites control at each match, so the outermost
    // match wins. For example, focus on a picker's inner Button yields the DropDown.
    Gtk::Widget* control = nullptr;
    for (Gtk::Widget* widget = focus; widget && widget != &pane; widget = widget->get_parent())
        if (dynamic_cast<Gtk::Switch*>(widget) || dynamic_cast<Gtk::DropDown*>(widget) ||
            dynamic_cast<Gtk::Entry*>(widget) || dynamic_cast<Gtk::Button*>(widget))
            control = widget;
    return control;
}

// A window opened on one section with the keyboard focus, and the sections it showed.
struct KeyboardFixture {
    testsupport::TempDir dir;
    // Declared after dir, and members initialise in declaration order, so the stores are built
    // over the temporary folder's path.
    PreferencesStore store{dir.path()};
    BrowserProfiles profiles{dir.path()};
    // Created in the constructor body, after initGui has run.
    std::unique_ptr<SettingsWindowController> controller;
    // Section titles recorded at each selection change, so tests can tell whether a key changed
    // the section.
    std::vector<std::string> shown;

    explicit KeyboardFixture(Section section) {
        testsupport::initGui();
        controller = std::make_unique<SettingsWindowController>(
            SettingsWindowController::Request{store, profiles, nullptr, section, {}, DefaultBrowser{}});
        // The connection captures this, so the fixture must stay where it was constructed.
        controller->model().changed().connect([this](SettingsModel::Change change) {
            if (change == SettingsModel::Change::selection)
                shown.emplace_back(controller->model().shownSection().title());
        });
        controller->showWindow();
        EXPECT_TRUE(testsupport::xInputAvailable());
        EXPECT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));
    }
    Gtk::Window& window() { return controller->window(); }
    SettingsSidebar& sidebar() { return controller->view().sidebar(); }
    // The detail form's current child; tests compare its address later to check that the pane was
    // not rebuilt.
    Gtk::Widget& pane() { return *controller->view().detail().form().get_child(); }
};
} // namespace

// Moves from the search field to the sidebar row and into the pane's controls and back, using only
// keys. The section may change only through the arrow keys on the list.
TEST(SettingsInputGui, TheKeyboardWalksFromTheSearchIntoAPaneWithoutChangingTheSection) {
    KeyboardFixture f(Section::general);
    Gtk::Window& window = f.window();
    clickCentre(f.sidebar().searchField());
    ASSERT_TRUE(testsupport::runUntil([&] { return within(window.get_focus(), f.sidebar().searchField()); }));

    // Tab reaches the selected row and nothing else of the list.
    tab(window);
    // Starting on General, the first Tab lands on row 0, the selected row.
    EXPECT_EQ(window.get_focus(), f.sidebar().list().get_row_at_index(0));
    EXPECT_TRUE(f.shown.empty());
    // The arrow keys move the selection, and the pane follows.
    for (int step = 0; step < 4; ++step)
        moveFocus(window, GDK_KEY_Down);
    // Four Downs from General select Tabs, Appearance, Search and Privacy & Security, and the
    // fixture records each change once.
    EXPECT_EQ(f.shown, (std::vector<std::string>{"Tabs", "Appearance", "Search", "Privacy & Security"}));
    EXPECT_EQ(window.get_focus(), f.sidebar().list().get_selected_row());
    f.shown.clear();
    saveImage(window, "settings-keyboard-sidebar.png");

    // Tab leaves the list for the pane's first control, the history picker.
    tab(window);
    Gtk::Widget& pane = f.pane();
    Gtk::Widget* first = focusedControl(window.get_focus(), pane);
    ASSERT_NE(first, nullptr);
    // The pane's first DropDown in tree order is the one that takes focus first.
    EXPECT_EQ(first, testsupport::descendants<Gtk::DropDown>(pane).front());
    // Down and Up go to the row below and back.
    moveFocus(window, GDK_KEY_Down);
    // Down from the picker puts focus straight onto a Button, so the cast needs no walk up the
    // tree.
    auto* below = dynamic_cast<Gtk::Button*>(window.get_focus());
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->get_label(), "Clear History\u2026");
    moveFocus(window, GDK_KEY_Up);
    EXPECT_EQ(focusedControl(window.get_focus(), pane), first);
    // On to "Block all cookies", the first switch, and Space turns it on.
    std::vector<Gtk::Switch*> switches = testsupport::descendants<Gtk::Switch>(pane);
    ASSERT_EQ(switches.size(), 2u);
    // Tabs until the first switch has focus; the assert stops the loop if focus ever leaves the
    // pane.
    while (window.get_focus() != switches[0]) {
        ASSERT_TRUE(within(window.get_focus(), pane));
        tab(window);
    }
    testsupport::tapKey(GDK_KEY_space);
    // The store is polled until the toggled value shows.
    ASSERT_TRUE(testsupport::runUntil([&] { return f.store.values().blockAllCookies; }));
    saveImage(window, "settings-keyboard-pane.png");
    BrowserPreferences expected;
    expected.blockAllCookies = true;
    // Only blockAllCookies differs from the defaults, so no other key press changed a setting.
    EXPECT_EQ(f.store.values(), expected);
    // The same pane object: toggling did not rebuild the form.
    EXPECT_EQ(&f.pane(), &pane);
    EXPECT_EQ(f.controller->view().detail().header().get_text(), "Privacy & Security");

    // Shift+Tab walks back to the selected row, then to the search field.
    while (within(window.get_focus(), pane))
        backTab(window);
    EXPECT_EQ(window.get_focus(), f.sidebar().list().get_selected_row());
    backTab(window);
    EXPECT_TRUE(within(window.get_focus(), f.sidebar().searchField()));
    // Nothing was recorded through the whole walk, so the section changed only through the arrow
    // keys.
    EXPECT_TRUE(f.shown.empty());
    EXPECT_EQ(f.controller->model().selection(), Section::privacy);
}

// For each section, selects it, focuses its row, then Tabs through the pane. The set of controls
// reached must equal every drawable, sensitive, outermost switch, picker, field or button found by
// type.
TEST(SettingsInputGui, TabReachesEveryControlOfEveryPane) {
    KeyboardFixture f(Section::general);
    Gtk::Window& window = f.window();
    for (Section section : Section::allCases()) {
        f.controller->model().select(section);
        Gtk::ListBoxRow* row = f.sidebar().list().get_selected_row();
        ASSERT_NE(row, nullptr);
        row->grab_focus();
        Gtk::Widget& pane = f.pane();
        ASSERT_TRUE(testsupport::runUntil([&] { return pane.get_mapped(); }));
        std::vector<Gtk::Widget*> expected;
        // A widget counts only if it is its own focusedControl, so a picker's inner button is not
        // counted apart from the picker; hidden or insensitive widgets are skipped.
        auto add = [&](auto found) {
            for (Gtk::Widget* widget : found)
                if (widget->is_drawable() && widget->is_sensitive() && focusedControl(widget, pane) == widget)
                    expected.push_back(widget);
        };
        add(testsupport::descendants<Gtk::Switch>(pane));
        add(testsupport::descendants<Gtk::DropDown>(pane));
        add(testsupport::descendants<Gtk::Entry>(pane));
        add(testsupport::descendants<Gtk::Button>(pane));
        ASSERT_FALSE(expected.empty()) << section.title();

        std::vector<Gtk::Widget*> reached;
        // The first Tab leaves the row for the pane; the loop ends once focus is outside the pane.
        tab(window);
        while (within(window.get_focus(), pane)) {
            // Focus on a widget that is no such control adds nothing.
            if (Gtk::Widget* control = focusedControl(window.get_focus(), pane))
                reached.push_back(control);
            tab(window);
        }

        // Sorted by address so the order Tab visits them does not matter; a control reached twice
        // stays in reached and makes the comparison fail.
        std::sort(expected.begin(), expected.end());
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(reached, expected) << section.title();
        EXPECT_EQ(f.controller->model().selection(), section);
    }
}

TEST(SettingsInputGui, EscapeEmptiesTheSearchThenClosesTheWindow) {
    KeyboardFixture f(Section::general);
    Gtk::Window& window = f.window();
    SettingsModel& model = f.controller->model();
    clickCentre(f.sidebar().searchField());
    testsupport::typeText("cookies");
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter() == "cookies"; }));
    // From the list: the rows are listed again and the selected one keeps the focus.
    tab(window);
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter().empty(); }));
    // 14 is every section, the same count that sectionsMatching("") gives.
    EXPECT_EQ(f.sidebar().listed().size(), 14u);
    EXPECT_EQ(window.get_focus(), f.sidebar().list().get_selected_row());
    EXPECT_EQ(model.selection(), Section::privacy);
    // From the search field.
    backTab(window);
    testsupport::typeText("cookies");
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter() == "cookies"; }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter().empty(); }));
    EXPECT_EQ(f.sidebar().searchField().get_text(), "");
    // The first Escape in the field only empties it; the window closes on the next one.
    EXPECT_TRUE(f.controller->isVisible());
    EXPECT_EQ(model.selection(), Section::privacy);
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.controller->isVisible(); }));

    // From a control of the pane: an open picker takes Escape first, then the search empties
    // (the focus stays), then the window closes.
    f.controller->showWindow();
    testsupport::activateWindow(window);
    ASSERT_TRUE(testsupport::runUntil([&] { return window.is_active(); }));
    f.sidebar().searchField().grab_focus();
    testsupport::typeText("dark");
    // "dark" leaves Appearance selected; two Tabs then go to its row and to the pane's first
    // control, the picker.
    ASSERT_TRUE(testsupport::runUntil([&] { return model.selection() == Section::appearance; }));
    tab(window);
    tab(window);
    Gtk::DropDown* picker = testsupport::descendants<Gtk::DropDown>(f.pane()).front();
    ASSERT_EQ(focusedControl(window.get_focus(), f.pane()), picker);
    Gtk::Widget* focus = window.get_focus();
    // Looked up again on each call, so the check sees the picker's current popover.
    auto popover = [&] { return testsupport::descendants<Gtk::Popover>(*picker).front(); };
    testsupport::tapKey(GDK_KEY_space);
    ASSERT_TRUE(testsupport::runUntil([&] { return popover()->get_mapped(); }));
    testsupport::tapKey(GDK_KEY_Escape);
    // Escape closes only the popover: the filter and the window are untouched, and focus comes
    // back to the widget that held it before.
    ASSERT_TRUE(testsupport::runUntil([&] { return !popover()->get_visible(); }));
    EXPECT_EQ(model.filter(), "dark");
    EXPECT_TRUE(f.controller->isVisible());
    ASSERT_TRUE(testsupport::runUntil([&] { return window.get_focus() == focus; }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter().empty(); }));
    EXPECT_EQ(window.get_focus(), focus);
    EXPECT_TRUE(f.controller->isVisible());
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.controller->isVisible(); }));
    // None of these keys changed a preference.
    EXPECT_EQ(f.store.values(), BrowserPreferences());
}

// showMessage makes the controller open a MessageDialog transient for the settings window; the
// loop picks it out of the visible windows once it is mapped.
TEST(SettingsInputGui, AnAlertTakesEscapeBeforeTheWindow) {
    KeyboardFixture f(Section::general);
    SettingsModel& model = f.controller->model();
    model.showMessage("Something to read");
    Gtk::MessageDialog* alert = nullptr;
    ASSERT_TRUE(testsupport::runUntil([&] {
        for (Gtk::MessageDialog* shown : testsupport::visibleWindows<Gtk::MessageDialog>())
            if (shown->get_transient_for() == &f.window() && shown->get_mapped())
                alert = shown;
        return alert != nullptr;
    }));
    // The window manager would put the alert in front with the focus.
    testsupport::activateWindow(*alert);
    ASSERT_TRUE(testsupport::runUntil([&] { return alert->is_active(); }));
    // The active alert takes Escape and dismisses the message, while the settings window stays
    // open.
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !model.message(); }));
    EXPECT_TRUE(f.controller->isVisible());
    // Without an alert, the window answers Escape again.
    testsupport::activateWindow(f.window());
    ASSERT_TRUE(testsupport::runUntil([&] { return f.window().is_active(); }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.controller->isVisible(); }));
}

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

    // Row 1 is Tabs in section order.
    clickCentre(*sidebar.list().get_row_at_index(1));
    ASSERT_TRUE(testsupport::runUntil([&] { return model.selection() == Section::tabs; }));
    EXPECT_EQ(controller.view().detail().header().get_text(), "Tabs");

    clickCentre(sidebar.searchField());
    testsupport::typeText("dark zoom");
    ASSERT_TRUE(testsupport::runUntil([&] { return model.filter() == "dark zoom"; }));
    // Only Appearance matches both words, and the selection follows it there.
    EXPECT_EQ(sidebar.listed().size(), 1u);
    EXPECT_EQ(model.selection(), Section::appearance);

    // Switch off "Show bookmark button", the second toggle of the Appearance pane.
    std::vector<Gtk::Switch*> toggles =
        testsupport::descendants<Gtk::Switch>(*controller.view().detail().form().get_child());
    ASSERT_EQ(toggles.size(), 2u);
    clickCentre(*toggles[1]);
    // The expected values show the default is on, so a single click leaves it false.
    ASSERT_TRUE(testsupport::runUntil([&] { return !store.values().showBookmarkButton; }));
    BrowserPreferences expected;
    expected.showBookmarkButton = false;
    EXPECT_EQ(store.values(), expected);

    // Clearing the search lists everything again and keeps Appearance.
    clickCentre(sidebar.searchField());
    // Escape in the field clears the filter; Appearance stays selected because it is still listed.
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
    // A persistent network session in the temporary folder, which the controller uses for its
    // website-data sheet.
    WebKitNetworkSession* session = platform::persistentNetworkSession(dir.path(), "website-data-input-test");
    auto controller = std::make_shared<SettingsWindowController>(
        SettingsWindowController::Request{store, profiles, session, Section::privacy, {}, DefaultBrowser{}});
    controller->showWindow();
    ASSERT_TRUE(testsupport::xInputAvailable());
    ASSERT_TRUE(testsupport::runUntil([&] { return controller->window().is_active(); }));
    // The sheet is opened again for each key, and each key must close it by itself.
    for (guint key : {GDK_KEY_Return, GDK_KEY_Escape}) {
        controller->model().setWebsiteData(true);
        WebsiteDataView* sheet = controller->websiteDataSheet();
        ASSERT_NE(sheet, nullptr);
        // Keys are sent only once the sheet is active and ready, so they reach the sheet and not
        // the settings window.
        ASSERT_TRUE(testsupport::runUntil([&] { return sheet->is_active() && sheet->ready(); }));
        testsupport::tapKey(key);
        ASSERT_TRUE(testsupport::runUntil([&] { return !controller->model().websiteData(); })) << key;
        EXPECT_EQ(controller->websiteDataSheet(), nullptr);
        // The sheet took the key: the window stays.
        EXPECT_TRUE(controller->isVisible());
    }
    // Pending main-loop work runs before the controller and the session go out of scope.
    testsupport::drainMainLoop();
}

TEST(SettingsInputGui, AnExtensionsSwitchAndRemoveButtonTakeRealClicks) {
    testsupport::initGui();
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    std::vector<std::string> calls;
    SettingsActions actions;
    // A single enabled extension, so the pane shows exactly one switch, and it starts on.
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
    // The switch was on, so one click asks once to disable AAA.
    EXPECT_EQ(calls, std::vector<std::string>{"AAA off"});

    Gtk::Button* remove = nullptr;
    // Finds the button by its label; if several match, the last one wins.
    for (Gtk::Button* button : testsupport::descendants<Gtk::Button>(pane))
        if (std::string(button->get_label()) == "Remove\u2026")
            remove = button;
    ASSERT_TRUE(remove);
    clickCentre(*remove);
    // Remove only raises a confirmation titled with the extension's name; nothing is removed until
    // that confirmation is answered.
    ASSERT_TRUE(testsupport::runUntil([&] { return controller.model().confirmation().has_value(); }));
    EXPECT_EQ(controller.model().confirmation()->title(), "Remove Clicked?");
    // The alert is answered as closed: nothing is removed.
    controller.model().dismissConfirmation();
    testsupport::drainMainLoop();
}
