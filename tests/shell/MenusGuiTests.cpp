/*
 * Tests the browser's menus in two ways: by asking the action layer to rebuild a named menu into a
 * Gio::Menu and reading back its sections' labels and actions, and by driving the window's "more"
 * menu with synthetic pointer and keyboard input through the menuinput helpers. The model tests
 * check lists of records, placeholder items that carry no action, and that opening addresses from
 * menus, system requests and continued activities accepts only web pages. The input tests skip
 * without the X test extension. They change extensions and history between openings, so each
 * opening must show the state current at that moment. One of them commits thirty catalogue entries
 * before launch so that the list overflows its popover.
 */
#include "ExtensionShellFixture.h"

#include <gdk/gdkkeysyms.h>
#include <giomm/menu.h>

#include "MenuInput.h"
#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionFingerprint.h"
#include "extensions/ExtensionLoader.h"
#include "platform/Uuid.h"
#include "support/WidgetImage.h"

namespace {

// The label and action of each item of a menu, sections flattened.
struct Entry {
    // Empty when the item has no string label, and likewise action; the tests read an empty action
    // as an item that does nothing when chosen.
    std::string label;
    std::string action;
};

// Each section link becomes one inner vector, in menu order. Top-level items that are not sections
// are gathered into one vector placed first, wherever they stood. For example, a loose item
// followed by two sections gives three vectors, with the loose one at index 0. Links inside a
// section are not followed; such an item reads as an entry of its attributes only.
std::vector<std::vector<Entry>> sections(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::vector<Entry>> out;
    std::vector<Entry> loose;
    // get_item_attribute asked for a string type yields an empty pointer when the attribute is
    // missing or of another type, so the field then stays empty.
    auto read = [](const Glib::RefPtr<Gio::MenuModel>& model, int i) {
        Entry entry;
        auto label =
            model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        if (label)
            entry.label = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
        auto action =
            model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
        if (action)
            entry.action = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get();
        return entry;
    };
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            std::vector<Entry> entries;
            for (int j = 0; j < section->get_n_items(); ++j)
                entries.push_back(read(section, j));
            out.push_back(entries);
        } else {
            loose.push_back(read(menu, i));
        }
    }
    // Inserted at the front so that a menu mixing loose items and sections still has its loose
    // items at index 0.
    if (!loose.empty())
        out.insert(out.begin(), loose);
    return out;
}

} // namespace

// Forty-five records are pushed straight into profile state, more than the History menu lists: its
// second section must stop at 30 items, starting with the first record pushed.
TEST_F(ShellTest, HistoryAndBookmarksMenusListTheirRecords) {
    launch();
    for (int i = 0; i < 45; ++i)
        browser->profile().state.history.push_back(
            PageRecord{"Page " + std::to_string(i), "https://h.example/" + std::to_string(i), 0});
    auto menu = Gio::Menu::create();
    browser->actions().menuNeedsUpdate("History", menu);
    auto history = sections(menu);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0][0].label, "Reopen Closed Tab");
    ASSERT_EQ(history[1].size(), 30u);
    EXPECT_EQ(history[1][0].label, "Page 0");
    EXPECT_EQ(history[1][0].action, "browser.openMenuURL");

    // The same menu object is passed again, so these expectations hold only if each update
    // replaces what the previous update put in it.
    browser->actions().menuNeedsUpdate("Bookmarks", menu);
    auto empty = sections(menu);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0][0].label, "Bookmark This Page");
    EXPECT_EQ(empty[1][0].label, "No bookmarks yet");
    // The empty-list placeholder has no action and so cannot open anything.
    EXPECT_EQ(empty[1][0].action, "");

    // A bookmark with an empty title is listed by its address.
    browser->profile().state.bookmarks.push_back(PageRecord{"", "https://untitled.example/", 0});
    browser->actions().menuNeedsUpdate("Bookmarks", menu);
    EXPECT_EQ(sections(menu)[1][0].label, "https://untitled.example/");

    // openMenuURL adds a tab for a parseable address and nothing for text that is not one; the tab
    // count checks both cases.
    std::size_t before = browser->tabs().size();
    browser->openMenuURL("https://untitled.example/");
    EXPECT_EQ(browser->tabs().size(), before + 1);
    browser->openMenuURL("not an address");
    EXPECT_EQ(browser->tabs().size(), before + 1);
}

// Without the cache, the first section explains its absence with an item that has no action.
// Turning the preference off collapses the menu to a single section of two items, the second
// leading to settings.
TEST_F(ShellTest, IPhoneTabsMenuExplainsAMissingCacheAndHonoursThePreference) {
    launch();
    auto menu = Gio::Menu::create();
    browser->actions().menuNeedsUpdate("iPhone Tabs", menu);
    auto shown = sections(menu);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0][0].label, "iCloud Tabs unavailable — see README");
    EXPECT_EQ(shown[0][0].action, "");
    EXPECT_EQ(shown[1][0].label, "Open Safari");

    // Preferences change by copying the current values, editing the copy and setting it back.
    BrowserPreferences values = browser->preferences().values();
    values.iPhoneTabs = false;
    browser->preferences().setValues(values);
    browser->actions().menuNeedsUpdate("iPhone Tabs", menu);
    auto off = sections(menu);
    ASSERT_EQ(off.size(), 1u);
    ASSERT_EQ(off[0].size(), 2u);
    EXPECT_EQ(off[0][0].label, "iPhone tabs are disabled");
    EXPECT_EQ(off[0][1].action, "browser.showSettings");
}

TEST_F(ShellTest, HandoffAndSystemAddressesTakeOnlyWebPages) {
    launch();
    std::size_t before = browser->tabs().size();
    // Of the three addresses only one becomes a tab: the upper-case https address, the only web
    // page among them.
    browser->open({"mailto:someone@example.com", "file:///etc/hostname", "HTTPS://caps.example/"});
    EXPECT_EQ(browser->tabs().size(), before + 1);

    // continueActivity takes an activity only when its address is a web page, its type is
    // browsingWeb and the preference is on; each of the three refusals below changes one of these.
    platform::UserActivity activity;
    activity.webpageURL = platform::Url::parse("https://handed.example/");
    EXPECT_TRUE(browser->continueActivity(activity));
    activity.webpageURL = platform::Url::parse("ftp://handed.example/");
    EXPECT_FALSE(browser->continueActivity(activity));
    activity.webpageURL = platform::Url::parse("https://handed.example/");
    activity.activityType = "other";
    EXPECT_FALSE(browser->continueActivity(activity));
    activity.activityType = platform::UserActivity::browsingWeb;
    BrowserPreferences values = browser->preferences().values();
    values.handoff = false;
    browser->preferences().setValues(values);
    EXPECT_FALSE(browser->continueActivity(activity));
    // Two tabs in all: one from open and one from the single accepted activity.
    EXPECT_EQ(browser->tabs().size(), before + 2);
}

// The lists of the "more" menu as the user opens them, again and again: each shows what is
// true at that opening, also after the menu was last closed from inside one of them.
class ListMenusInputGui : public ExtensionShellTest {
protected:
    BrowserWindow& window() { return *browser->window(); }
    GtkWidget* root() { return GTK_WIDGET(window().gobj()); }
    // Waits until the open list shows the item, or checks that it does not.
    bool shows(const std::string& text) {
        return testsupport::runUntil([&] {
            GtkWidget* found = menuinput::item(root(), text);
            return found && gtk_widget_get_width(found) > 0 && menuinput::standsStill(*Glib::wrap(found));
        });
    }
    bool showsRow(const std::string& title) {
        return testsupport::runUntil([&] {
            chrome::MenuRow* found = menuinput::row(root(), title);
            return found && found->get_width() > 0 && menuinput::standsStill(*found);
        });
    }
    // Waits for the popover to hide, so the next open does not see the old popover as still shown.
    void closeWithEscape() {
        testsupport::tapKey(GDK_KEY_Escape);
        ASSERT_TRUE(testsupport::runUntil([&] { return !menuinput::moreMenuShown(window()); }));
    }
};

TEST_F(ListMenusInputGui, ExtensionsAndHistoryShowWhatIsTrueAtEveryOpening) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    // The manifest is only written here; it is installed later through the menu and the file
    // chooser.
    std::filesystem::path folder = sources / "namer";
    testsupport::writeFile(folder / "manifest.json",
                           R"({"manifest_version": 3, "name": "Tab Namer", "version": "1.0"})");
    server.page("/visited", page("Visited Page"));
    launchAndRestore();
    ASSERT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));

    // Installed from the menu: the popover closes from inside the Extensions list.
    menuinput::open(window(), {"Extensions"});
    ASSERT_TRUE(shows("Install Unpacked Extension…"));
    EXPECT_FALSE(menuinput::item(root(), "Remove Tab Namer"));
    // Install opens a file chooser; the wait requires exactly one to be visible before it is used.
    menuinput::clickItem(*Glib::wrap(menuinput::item(root(), "Install Unpacked Extension…")));
    ASSERT_TRUE(testsupport::runUntil(
        [] { return testsupport::visibleWindows<Gtk::FileChooserDialog>().size() == 1; }));
    auto* chooser = testsupport::visibleWindows<Gtk::FileChooserDialog>().front();
    chooser->set_current_folder(Gio::File::create_for_path(folder.string()));
    // Accepting waits until the chooser reports a file, so the response carries the folder that
    // was set.
    ASSERT_TRUE(testsupport::runUntil([&] { return chooser->get_file() != nullptr; }));
    chooser->response(Gtk::ResponseType::ACCEPT);
    // The confirmation alert's text must begin with the install question for this extension's
    // name.
    EXPECT_EQ(answerAlert(1).rfind("Install Tab Namer?", 0), 0u);
    // The install counts as done once the loader holds one context.
    ASSERT_TRUE(
        testsupport::runUntil([&] { return browser->extensionHost()->loader().contexts().size() == 1; }));

    // Listed at the next opening, and removed from there.
    menuinput::open(window(), {"Extensions"});
    ASSERT_TRUE(shows("Remove Tab Namer"));
    EXPECT_TRUE(menuinput::item(root(), "Tab Namer"));
    auto image = testsupport::renderWidget(
        gtk_widget_get_ancestor(menuinput::item(root(), "Remove Tab Namer"), GTK_TYPE_POPOVER));
    image.savePng(testsupport::screenshotFolder() / "extensions-menu.png");
    menuinput::clickItem(*Glib::wrap(menuinput::item(root(), "Remove Tab Namer")));
    // The removal counts as done once the catalogue has no entries.
    ASSERT_TRUE(
        testsupport::runUntil([&] { return browser->extensionHost()->catalogue().entries().empty(); }));

    // Gone at the next opening.
    menuinput::open(window(), {"Extensions"});
    ASSERT_TRUE(shows("Install Unpacked Extension…"));
    EXPECT_FALSE(menuinput::item(root(), "Remove Tab Namer"));
    EXPECT_FALSE(menuinput::item(root(), "Tab Namer"));
    closeWithEscape();

    // History: empty, closed from inside with Escape; after a visit, the page is listed.
    menuinput::open(window(), {"History"});
    // History lists MenuRow rows, not model buttons, so it is searched with showsRow.
    ASSERT_TRUE(showsRow("No history yet"));
    closeWithEscape();
    selected().load(*platform::Url::parse(server.url("/visited")));
    ASSERT_TRUE(finished(selected(), "Visited Page"));
    // The history record may be written after the page finishes; reopening before it exists could
    // still show the placeholder.
    ASSERT_TRUE(testsupport::runUntil([&] { return !browser->profile().state.history.empty(); }));
    menuinput::open(window(), {"History"});
    ASSERT_TRUE(showsRow("Visited Page"));
    EXPECT_FALSE(menuinput::row(root(), "No history yet"));
    closeWithEscape();
}

namespace {

// Whether the widget lies wholly inside the visible part of the popover that holds it.
bool withinItsPopover(GtkWidget* widget) {
    // compute_bounds gives the widget's rectangle in popover coordinates. It counts as inside when
    // its top is at least 0 and its bottom is at most the popover's height; for example, a row at
    // y 900 that is 40 high lies outside a popover 600 high. Width is not checked.
    GtkWidget* popover = gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER);
    graphene_rect_t bounds;
    if (!popover || !gtk_widget_compute_bounds(widget, popover, &bounds))
        return false;
    return bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(popover);
}

} // namespace

// With thirty extensions the list is taller than the screen: it stays on the screen and
// scrolls, and the keyboard reaches its last row, which works from there.
TEST_F(ListMenusInputGui, ThirtyExtensionsStayReachableInTheExtensionsList) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    // Each of the thirty extensions gets a manifest under the profile's Extensions folder, a
    // fingerprint of that folder and a display name. All are committed to the catalogue before
    // launch, so they load at start without any install dialog.
    std::vector<ExtensionEntry> entries;
    for (int i = 1; i <= 30; ++i) {
        ExtensionEntry entry;
        entry.id = platform::Uuid::random().string();
        std::filesystem::path folder = StateStore::baseDirectory() / "Extensions" / entry.id;
        std::string name = "Helper " + std::to_string(i);
        testsupport::writeFile(folder / "manifest.json",
                               R"({"manifest_version": 3, "name": ")" + name +
                                   R"(", "version": "1.0", "action": {"default_title": "Open )" + name +
                                   R"("}})");
        entry.path = folder.string();
        // Fingerprinted after the manifest is written, so the digest covers the folder as it will
        // be loaded.
        entry.digest = ExtensionFingerprint::fingerprint(folder);
        entry.displayName = name;
        entries.push_back(std::move(entry));
    }
    ExtensionCatalogue(StateStore::baseDirectory(), nullptr).commit(entries);
    launchAndRestore();
    ASSERT_TRUE(
        testsupport::runUntil([&] { return browser->extensionHost()->loader().contexts().size() == 30; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));

    menuinput::open(window(), {"Extensions"});
    ASSERT_TRUE(shows("Install Unpacked Extension…"));
    ASSERT_TRUE(shows("Remove Helper 30"));
    GtkWidget* first = menuinput::item(root(), "Install from Chrome Web Store…");
    GtkWidget* last = menuinput::item(root(), "Remove Helper 30");
    ASSERT_TRUE(first && last);
    GtkWidget* popover = gtk_widget_get_ancestor(last, GTK_TYPE_POPOVER);
    ASSERT_TRUE(popover);
    // On the screen, its top row in view and its last one below, out of sight.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(gtk_widget_get_display(popover), surface);
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    EXPECT_LE(gdk_surface_get_height(surface), screen.height);
    // Within the window, below the button it opens from.
    graphene_rect_t shown;
    // The popover, in window coordinates, must end above the window's bottom edge.
    ASSERT_TRUE(gtk_widget_compute_bounds(popover, GTK_WIDGET(window().gobj()), &shown));
    EXPECT_LE(shown.origin.y + shown.size.height, window().get_height());
    // First row in view and last row out of view: the list scrolls instead of growing.
    EXPECT_TRUE(withinItsPopover(first));
    EXPECT_FALSE(withinItsPopover(last));
    auto image = testsupport::renderWidget(popover);
    image.savePng(testsupport::screenshotFolder() / "extensions-menu-thirty-top.png");

    // The keyboard walks down to the last row, which scrolls into view.
    for (int i = 0; i < 100 && !gtk_widget_has_focus(last); ++i) {
        testsupport::tapKey(GDK_KEY_Down);
        testsupport::drainMainLoop();
    }
    ASSERT_TRUE(gtk_widget_has_focus(last));
    // Focusing the last row must scroll it fully into the popover's visible part.
    EXPECT_TRUE(testsupport::runUntil([&] { return withinItsPopover(last); }));
    image = testsupport::renderWidget(popover);
    image.savePng(testsupport::screenshotFolder() / "extensions-menu-thirty-end.png");
    // Return on the focused Remove row removes that extension, leaving 29, and closes the menu.
    testsupport::tapKey(GDK_KEY_Return);
    EXPECT_TRUE(
        testsupport::runUntil([&] { return browser->extensionHost()->catalogue().entries().size() == 29; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return !menuinput::moreMenuShown(window()); }));
}
