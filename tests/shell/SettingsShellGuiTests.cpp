// The settings window as the browser opens it: the commands and keys that reach it, the
// closures it acts through (import, profiles, history) and what the browser window shows
// afterwards.
#include <chrono>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/settings.h>

#include "MenuInput.h"
#include "ShellFixture.h"
#include "chrome/MenuRow.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/Workspace.h"
#include "support/WidgetImage.h"
#include "support/XInput.h"

namespace fs = std::filesystem;

namespace {

// Walks every toplevel window and keeps those of type Dialog that are visible and transient for
// `transientFor`; passing nullptr selects parentless dialogs, as the private-tab question needs.
// The helpers that take front() first wait for exactly one match, so the order of list_toplevels
// never decides which dialog is picked.
template <typename Dialog> std::vector<Dialog*> visibleDialogs(Gtk::Window* transientFor) {
    std::vector<Dialog*> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Dialog*>(top))
            if (dialog->get_visible() && dialog->get_transient_for() == transientFor)
                out.push_back(dialog);
    return out;
}

// The names of the theme icons that the mapped images under `widget` ask for and the
// display's icon theme does not have (each would be drawn as the "missing image" picture).
void missingIcons(GtkWidget* widget, std::vector<std::string>& out) {
    // Only mapped images whose storage is an icon name are checked; images built from a paintable
    // or file, and hidden ones, are skipped, so an unmapped page of the about dialog cannot add
    // names.
    if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget) &&
        gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
        const char* name = gtk_image_get_icon_name(GTK_IMAGE(widget));
        // A null name is skipped, and the lookup uses the theme of the widget's own display rather
        // than a default one.
        if (name &&
            !gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(gtk_widget_get_display(widget)), name))
            out.push_back(name);
    }
    // Depth-first through first child and next sibling, so images nested at any depth under
    // `widget` are reached and appended in tree order.
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        missingIcons(child, out);
}

// Joins the primary and secondary texts with " | " so one string comparison checks both; the
// expected review texts in the import test are written in this form.
std::string texts(Gtk::MessageDialog& dialog) {
    return dialog.property_text().get_value() + " | " + dialog.property_secondary_text().get_value();
}

// Reads through GLib and copies with the returned length, so embedded NULs survive. Any read
// failure returns an empty string, so a missing file and an empty file look alike, and
// occurrences() then reports 0.
std::string fileText(const fs::path& file) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr))
        return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

// Each search restarts one character after the last hit, so overlapping matches count: "aa" in
// "aaa" gives 2 (hits at 0 and 1).
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Can return nullptr; callers poll it inside runUntil until a row exists and has a width, because
// the menu's popover is built and laid out over later main-loop turns.
chrome::MenuRow* menuRow(GtkWidget* root, const std::string& title) {
    return menuinput::row(root, title);
}

} // namespace

// The helpers look the settings window up through browser->settingsWindow() on every call instead
// of keeping a reference, because a profile switch replaces the controller and a kept one would
// point at the old window.
class SettingsShellGui : public ShellTest {
protected:
    // Dereferences without a check: call it only after settingsShown() has returned true.
    SettingsWindowController& settings() { return *browser->settingsWindow(); }
    SettingsModel& model() { return settings().model(); }
    // Returns false if the window never appears or never maps within runUntil's wait; the tests
    // wrap it in ASSERT_TRUE.
    bool settingsShown() {
        return testsupport::runUntil(
            [&] { return browser->settingsWindow() && settings().window().get_mapped(); });
    }
    // Waits until exactly one file chooser transient for the settings window is visible, so
    // front() cannot pick a stale or unrelated chooser.
    Gtk::FileChooserDialog& chooser() {
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return visibleDialogs<Gtk::FileChooserDialog>(&settings().window()).size() == 1; }));
        return *visibleDialogs<Gtk::FileChooserDialog>(&settings().window()).front();
    }
    // Same wait as chooser(), for the message sheet that reviews an import or reports there is
    // nothing new.
    Gtk::MessageDialog& sheet() {
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return visibleDialogs<Gtk::MessageDialog>(&settings().window()).size() == 1; }));
        return *visibleDialogs<Gtk::MessageDialog>(&settings().window()).front();
    }
    // Imports `file` through the settings window's closure and the real chooser and
    // returns the review's texts after answering it with `response`.
    std::string import(const fs::path& file, int response) {
        // The closure opens the chooser; chooser() then polls for it rather than expecting it at
        // once.
        model().actions().importData(BrowserImportSource::exportFile);
        Gtk::FileChooserDialog& dialog = chooser();
        // The following wait holds until the dialog itself reports this path, so the ACCEPT sent
        // next carries `file` and not an earlier selection.
        dialog.set_file(Gio::File::create_for_path(file));
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return dialog.get_file() && dialog.get_file()->get_path() == file; }));
        // Accepting hands the file to the import, which answers with the review sheet picked up by
        // sheet().
        dialog.response(Gtk::ResponseType::ACCEPT);
        Gtk::MessageDialog& review = sheet();
        // The texts are read before responding, because the response closes the sheet.
        std::string shown = texts(review);
        // In these tests 1 merges the reviewed data and 2 leaves the profile unchanged, as the
        // history import traced below shows.
        review.response(response);
        // Waiting until no message dialog is left keeps the next import's sheet() from counting
        // this one and seeing two.
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return visibleDialogs<Gtk::MessageDialog>(&settings().window()).empty(); }));
        return shown;
    }
    // The path of the active profile's store, so it follows a profile switch.
    fs::path sessionFile() const { return browser->profile().store().path(); }
};

TEST_F(SettingsShellGui, AnImportThroughTheShellIsReviewedMergedOnceAndSaved) {
    launch();
    browser->openSettingsWindow(SettingsSection::importData);
    ASSERT_TRUE(settingsShown());
    // Two distinct links, so a first import reviews 2 new bookmarks and a repeat finds both
    // already present.
    testsupport::writeFile(dataDir.path() / "bookmarks.html", R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
<DT><A HREF="https://one.example/">One_Page</A>
<DT><A HREF="https://two.example/">Two</A>
</DL><p>)");
    // Now minus two hours, in microseconds since the epoch, which is the unit the history
    // document's time_usec field carries; the review counts this entry as 1 new history entry.
    auto recent = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(2))
                      .count();
    testsupport::writeFile(dataDir.path() / "history.json",
                           R"({"history":[{"url":"https://seen.example/","title":"Seen","time_usec":)" +
                               std::to_string(recent) + R"(}]})");

    // Answered with 1: both bookmarks are merged, and the session file then holds the first
    // address exactly once.
    EXPECT_EQ(import(dataDir.path() / "bookmarks.html", 1),
              "Import into Default? | 2 new bookmarks and 0 new history entries. History follows this "
              "profile\u2019s age limit and 500-page cap.");
    ASSERT_EQ(browser->profile().state.bookmarks.size(), 2u);
    EXPECT_EQ(occurrences(fileText(sessionFile()), "https://one.example/"), 1u);

    // Answered with 2: the review still reports the one entry, but nothing is merged and history
    // stays empty.
    EXPECT_EQ(import(dataDir.path() / "history.json", 2),
              "Import into Default? | 0 new bookmarks and 1 new history entries. History follows this "
              "profile\u2019s age limit and 500-page cap.");
    EXPECT_TRUE(browser->profile().state.history.empty());
    import(dataDir.path() / "history.json", 1);
    ASSERT_EQ(browser->profile().state.history.size(), 1u);
    EXPECT_EQ(occurrences(fileText(sessionFile()), "https://seen.example/"), 1u);

    // Everything is there already: nothing is merged a second time.
    EXPECT_EQ(import(dataDir.path() / "bookmarks.html", 1),
              "There\u2019s no new data to import | The selected file contains no new bookmarks or recent "
              "history.");
    EXPECT_EQ(browser->profile().state.bookmarks.size(), 2u);
    EXPECT_EQ(occurrences(fileText(sessionFile()), "https://one.example/"), 1u);
}

TEST_F(SettingsShellGui, SwitchingProfilesFromSettingsReopensItOnProfilesWithThatProfilesTabs) {
    testsupport::LoopbackServer server;
    server.page("/default", page("Default Page"));
    server.page("/work", page("Work Page"));
    launch();
    // Created only; the default profile stays active until switchProfile picks this one.
    BrowserProfile work = browser->profiles().create("Work");
    selected().load(*platform::Url::parse(server.url("/default")));
    ASSERT_TRUE(finished(selected(), "Default Page"));

    browser->openSettingsWindow(std::nullopt);
    ASSERT_TRUE(settingsShown());
    // Kept to tell by identity whether a switch replaced the settings window or left it alone.
    SettingsWindowController* first = browser->settingsWindow();
    // The active profile: nothing happens, not even a new window.
    model().switchProfile(BrowserProfile::primaryID());
    EXPECT_EQ(browser->settingsWindow(), first);

    // A real switch replaces the settings controller, reopens it on Profiles with the profile's
    // name in the title, and gives the new profile its own single blank tab instead of the default
    // profile's tabs.
    model().switchProfile(work.id);
    EXPECT_EQ(browser->profile().profile().id, work.id);
    ASSERT_NE(browser->settingsWindow(), first);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(model().shownSection(), SettingsSection::profiles);
    EXPECT_EQ(settings().window().get_title(), "Vannic Ostrel Settings \u2014 Work");
    // Both windows name the installed application icon.
    EXPECT_EQ(settings().window().get_icon_name(), "com.vannicostrel.Browser");
    EXPECT_EQ(browser->window()->get_icon_name(), "com.vannicostrel.Browser");
    EXPECT_EQ(browser->window()->profileButton().get_label(), "Work");
    ASSERT_EQ(browser->tabs().size(), 1u);
    EXPECT_TRUE(selected().isBlank());
    selected().load(*platform::Url::parse(server.url("/work")));
    ASSERT_TRUE(finished(selected(), "Work Page"));

    // Switching back restores the default profile's tabs from its own session, so the page loaded
    // earlier reappears by title.
    model().switchProfile(BrowserProfile::primaryID());
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(settings().window().get_title(), "Vannic Ostrel Settings");
    EXPECT_EQ(tabTitles(), std::vector<std::string>{"Default Page"});

    // With a private tab open the switch asks first; Cancel leaves everything as it was.
    browser->newPrivateTab();
    // Finds the parentless confirmation by its primary text; the cast gives the lambda one return
    // type so both branches can return a pointer, with nullptr meaning no question is showing.
    auto question = [] {
        for (auto* dialog : visibleDialogs<Gtk::MessageDialog>(nullptr))
            if (dialog->property_text().get_value() == "Close private tabs and switch profiles?")
                return dialog;
        return static_cast<Gtk::MessageDialog*>(nullptr);
    };
    // Answer 0 cancels and keeps the default profile with its private tab; answer 1 then performs
    // the switch, after which the Work profile shows its own saved page.
    for (int answer : {0, 1}) {
        model().switchProfile(work.id);
        ASSERT_TRUE(testsupport::runUntil([&] { return question() != nullptr; }));
        EXPECT_EQ(question()->property_secondary_text().get_value(),
                  "Open private pages from this profile won’t be saved.");
        question()->response(answer);
        ASSERT_TRUE(testsupport::runUntil([&] { return question() == nullptr; }));
        if (answer == 0) {
            EXPECT_EQ(browser->profile().profile().id, BrowserProfile::primaryID());
            EXPECT_TRUE(browser->tabs().hasPrivateTabs());
        }
    }
    EXPECT_EQ(browser->profile().profile().id, work.id);
    EXPECT_EQ(tabTitles(), std::vector<std::string>{"Work Page"});
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(model().shownSection(), SettingsSection::profiles);

    // A profile the catalogue does not know is the window's message.
    model().switchProfile(platform::Uuid::random());
    EXPECT_EQ(model().message(), std::optional<std::string>("This profile could not be found."));
    EXPECT_EQ(browser->profile().profile().id, work.id);
}

TEST_F(SettingsShellGui, ProfilesCreatedAndRenamedInThePaneReachTheBrowserWindow) {
    launch();
    browser->openSettingsWindow(SettingsSection::profiles);
    ASSERT_TRUE(settingsShown());
    model().setNewProfileName("Work_Place");
    model().createProfile();
    model().setNewProfileName("Spare");
    model().createProfile();
    std::vector<BrowserProfile> all = browser->profiles().all();
    // The default profile plus the two just created; all[1] is the first created, as the button
    // label checks.
    ASSERT_EQ(all.size(), 3u);
    model().switchProfile(all[1].id);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(browser->window()->profileButton().get_label(), "Work_Place");

    // Renaming the active profile updates its stored name, the profile button, and both window
    // titles at once.
    model().setChangedProfileName("Office");
    model().renameProfile();
    EXPECT_FALSE(model().message());
    EXPECT_EQ(browser->profile().profile().name, "Office");
    EXPECT_EQ(browser->window()->profileButton().get_label(), "Office");
    EXPECT_EQ(browser->window()->get_title(), "New Tab \u2014 Vannic Ostrel Browser · Office");
    EXPECT_EQ(settings().window().get_title(), "Vannic Ostrel Settings \u2014 Office");

    // Another profile's new name changes no title; a refused name is the window's message.
    model().actions().renameProfile(all[2].id, "Spare Room");
    EXPECT_EQ(browser->window()->profileButton().get_label(), "Office");
    EXPECT_EQ(settings().window().get_title(), "Vannic Ostrel Settings \u2014 Office");
    // The closure throws for the primary profile, while the model reports refusals as a message
    // instead of throwing.
    EXPECT_THROW(model().actions().renameProfile(BrowserProfile::primaryID(), "Mine"), platform::Error);
    // "Spare Room" now belongs to all[2], so the duplicate is refused: a message is set and the
    // active name stays "Office".
    model().setChangedProfileName("Spare Room");
    model().renameProfile();
    EXPECT_TRUE(model().message());
    EXPECT_EQ(browser->profile().profile().name, "Office");
}

TEST_F(SettingsShellGui, AHandEditedProfileNameIsShownReplacedAndTheFileIsKept) {
    // A bell and a direction override, which creating and renaming refuse.
    const std::string document =
        R"({"additional":[{"id":"11111111-2222-3333-4444-555555555555","name":"Work\u0007\u202EPlace"}],)"
        R"("selected":"11111111-2222-3333-4444-555555555555"})";
    testsupport::writeFile(dataDir / "profiles.json", document);
    launch();
    // Each of the two refused characters is shown as one U+FFFD, giving the form every title,
    // label and tooltip below must match.
    const std::string shown = "Work\uFFFD\uFFFDPlace";
    EXPECT_EQ(browser->window()->get_title().raw(), "New Tab \u2014 Vannic Ostrel Browser · " + shown);
    EXPECT_EQ(browser->window()->profileButton().get_label().raw(), shown);
    EXPECT_EQ(browser->window()->profileButton().get_tooltip_text().raw(),
              "Switch profiles — current profile: " + shown);
    browser->openSettingsWindow(SettingsSection::profiles);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(settings().window().get_title().raw(), "Vannic Ostrel Settings \u2014 " + shown);
    // The rename field starts from the shown form, not from the stored name.
    EXPECT_EQ(model().changedProfileName(), shown);
    EXPECT_EQ(browser->profile().profile().name, "Work\u0007\u202EPlace");
    // Byte-for-byte the same document: launching and opening Profiles showed the replaced name
    // without rewriting the file.
    EXPECT_EQ(fileText(dataDir / "profiles.json"), document);
}

TEST_F(SettingsShellGui, ClearingHistoryKeepsBookmarksAndTabsAndTheHostIsTheSelectedPages) {
    testsupport::LoopbackServer server;
    server.page("/a", page("A"));
    server.page("/b", page("B"));
    launch();
    selected().load(*platform::Url::parse(server.url("/a")));
    ASSERT_TRUE(finished(selected(), "A"));
    browser->window()->addBookmark();
    browser->openTab(TabRequest::page(platform::Url::parse(server.url("/b"))));
    ASSERT_TRUE(finished(selected(), "B"));
    // Closing B records it in recently closed and selects A again, which currentHost reports
    // below.
    browser->closeSelectedTab();
    ASSERT_FALSE(browser->profile().state.history.empty());
    ASSERT_EQ(browser->profile().state.recentlyClosed.size(), 1u);

    browser->openSettingsWindow(SettingsSection::privacy);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(model().actions().currentHost(), platform::Url::parse(server.url("/a"))->host());
    // Clearing history also empties recently closed, but keeps the bookmark and the open tab.
    model().confirm(SettingsConfirmation::history());
    EXPECT_TRUE(browser->profile().state.history.empty());
    EXPECT_TRUE(browser->profile().state.recentlyClosed.empty());
    EXPECT_EQ(browser->profile().state.bookmarks.size(), 1u);
    EXPECT_EQ(tabTitles(), std::vector<std::string>{"A"});
    std::string saved = fileText(sessionFile());
    // B appears nowhere in the saved session, neither in history nor among closed tabs.
    EXPECT_EQ(occurrences(saved, server.url("/b")), 0u);
    EXPECT_EQ(occurrences(saved, server.url("/a")), 2u); // the open tab and the bookmark
    // Without a host closure the extension list is empty.
    EXPECT_TRUE(model().actions().installedExtensions().empty());
}

TEST_F(SettingsShellGui, DarkAppearanceChosenInSettingsTurnsTheBrowserWindowDark) {
    launch();
    browser->openSettingsWindow(SettingsSection::appearance);
    ASSERT_TRUE(settingsShown());
    Gtk::Widget& content = *browser->window()->get_child();
    // Waits until the content is laid out more than 40 pixels high, so the pixel sampled 20 pixels
    // above the bottom lies inside it.
    ASSERT_TRUE(testsupport::runUntil([&] { return content.get_height() > 40; }));
    // Sums the channels of one pixel at the horizontal centre, 20 pixels above the bottom edge. An
    // empty render returns 1 << 20, so it can never pass the wait at 395 as dark.
    auto brightness = [&] {
        testsupport::WidgetImage image = testsupport::renderWidget(content.gobj());
        if (image.empty())
            return 1 << 20;
        auto pixel = image.at(image.width / 2, image.height - 20);
        return pixel.red + pixel.green + pixel.blue;
    };
    int light = brightness();
    // The preference passes through the shared Appearance before GTK's prefer-dark setting is
    // checked.
    model().editPreferences([](BrowserPreferences& p) { p.appearance = BrowserAppearance::dark; });
    ASSERT_TRUE(testsupport::runUntil([&] { return platform::Appearance::shared().isDark(); }));
    EXPECT_TRUE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    // The sampled pixel must fall below half its light sum, not just below it, so a small shade
    // change does not pass.
    ASSERT_TRUE(testsupport::runUntil([&] { return brightness() < light / 2; }));
    testsupport::renderWidget(GTK_WIDGET(settings().window().gobj()))
        .savePng(testsupport::screenshotFolder() / "settings-dark.png");
    // Appearance::shared() and GTK's default settings live for the whole process, so the test
    // returns them to the system choice before the next test runs.
    model().editPreferences([](BrowserPreferences& p) { p.appearance = BrowserAppearance::system; });
    EXPECT_TRUE(testsupport::runUntil([&] { return !platform::Appearance::shared().isDark(); }));
}

TEST_F(SettingsShellGui, CommandsWithoutEffectAreDisabled) {
    launch();
    auto group = browser->actions().group();
    for (const char* name : {"undo", "redo", "cut", "copy", "paste", "selectAll"})
        EXPECT_FALSE(group->get_action_enabled(name)) << name;
    for (const char* name : {"showSettings", "showProfiles", "about", "goHome", "closeTab"})
        EXPECT_TRUE(group->get_action_enabled(name)) << name;
    // Opening an outside application needs its stand-in on this desktop.
    EXPECT_FALSE(group->get_action_enabled("openSafari"));
    // Enabled exactly when the workspace maps that bundle identifier to a desktop ID on this
    // machine.
    EXPECT_EQ(group->get_action_enabled("openPasswords"),
              platform::workspace::desktopIDForBundle("com.apple.Passwords").has_value());
}

// Drives the window with synthetic X input, so every test on it first skips when the X test
// extension is missing.
class SettingsShellInputGui : public SettingsShellGui {
protected:
    // The modifier is held around the tap and released after it, so the key arrives as a chord.
    void chord(unsigned modifier, unsigned key) {
        testsupport::pressKey(modifier);
        testsupport::tapKey(key);
        testsupport::releaseKey(modifier);
    }
    void clickCentre(Gtk::Widget& widget) { menuinput::clickCentre(widget); }
    // Opens the "more" menu with the pointer and clicks the item `path` leads to.
    void clickMenu(std::initializer_list<std::string> path) { menuinput::open(*browser->window(), path); }
    static bool standsStill(Gtk::Widget& item) { return menuinput::standsStill(item); }
    void clickItem(Gtk::Widget& item) { menuinput::clickItem(item); }
};

TEST_F(SettingsShellInputGui, TheKeysAndTheProfileButtonOpenAndCloseTheSettingsWindow) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launch();
    // The keys go to whichever window is active, so each chord waits for the browser window to be
    // active first.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    chord(GDK_KEY_Control_L, GDK_KEY_comma);
    ASSERT_TRUE(settingsShown());
    int width = 0, height = 0;
    // The default size the settings window is built with: 810 by 600.
    settings().window().get_default_size(width, height);
    EXPECT_EQ(width, 810);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(model().shownSection(), SettingsSection::general);
    EXPECT_EQ(settings().window().get_title(), "Vannic Ostrel Settings");
    ASSERT_TRUE(testsupport::runUntil([&] { return settings().window().is_active(); }));

    // Close Tab closes the settings window while it is in front, and no tab.
    model().select(SettingsSection::downloads);
    // Kept to show that the next two closes hide this window rather than destroy it.
    SettingsWindowController* held = browser->settingsWindow();
    // While the settings window is in front, Close Tab hides it and leaves the single tab in
    // place.
    chord(GDK_KEY_Control_L, GDK_KEY_w);
    ASSERT_TRUE(testsupport::runUntil([&] { return !settings().window().get_visible(); }));
    EXPECT_EQ(browser->tabs().size(), 1u);

    // "Settings…" brings the same window back as it was left.
    browser->window()->present();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    chord(GDK_KEY_Control_L, GDK_KEY_comma);
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(browser->settingsWindow(), held);
    EXPECT_EQ(model().shownSection(), SettingsSection::downloads);

    // Escape closes it too while its search is empty; the browser keeps it.
    ASSERT_TRUE(testsupport::runUntil([&] { return settings().window().is_active(); }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !settings().window().get_visible(); }));
    EXPECT_EQ(browser->settingsWindow(), held);
    EXPECT_EQ(browser->tabs().size(), 1u);

    // The profile button asks for Profiles: a new window on that section.
    browser->window()->present();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    // The profile button replaces the held controller with a new one opened on Profiles.
    clickCentre(browser->window()->profileButton());
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->settingsWindow() != held; }));
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(model().shownSection(), SettingsSection::profiles);
}

TEST_F(SettingsShellInputGui, TheMoreMenuReachesTheMenuBarsCommands) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/home", page("Home Page"));
    launch();
    // Builds a copy of the current values with the homepage set, through an immediately invoked
    // lambda, and stores it in one setValues call.
    browser->profile().preferences().setValues([&] {
        BrowserPreferences values = browser->profile().values();
        values.homepage = server.url("/home");
        return values;
    }());
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));

    clickMenu({"View", "Home"});
    ASSERT_TRUE(finished(selected(), "Home Page"));

    // The about dialog is transient for the browser window, which is how visibleDialogs finds it.
    clickMenu({"About Vannic Ostrel Browser"});
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return visibleDialogs<Gtk::AboutDialog>(browser->window()).size() == 1; }));
    Gtk::AboutDialog& about = *visibleDialogs<Gtk::AboutDialog>(browser->window()).front();
    EXPECT_EQ(about.get_program_name(), "Vannic Ostrel Browser");
    // Without the browser's icon in the theme it shows no logo, not the missing-image one.
    ASSERT_TRUE(testsupport::runUntil([&] { return about.get_mapped(); }));
    std::vector<std::string> missing;
    missingIcons(GTK_WIDGET(about.gobj()), missing);
    EXPECT_EQ(missing, std::vector<std::string>{});
    about.close();

    clickMenu({"Profiles…"});
    ASSERT_TRUE(settingsShown());
    EXPECT_EQ(model().shownSection(), SettingsSection::profiles);
}

TEST_F(SettingsShellInputGui, ListMenusShowTitlesVerbatimWithTheirAddressAndNotesDisabled) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/under", page("Under"));
    launch();
    std::string address = server.url("/under");
    // Pushed straight into the state, so the History menu lists it without a visit to the page.
    browser->profile().state.history.push_back(PageRecord{"my_page_title", address, platform::now()});
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));

    clickMenu({"History"});
    chrome::MenuRow* row = nullptr;
    // Polls until the row exists and has a width, meaning the popover has been laid out.
    ASSERT_TRUE(testsupport::runUntil([&] {
        row = menuRow(GTK_WIDGET(browser->window()->gobj()), "my_page_title");
        return row && row->get_width() > 0;
    }));
    // The title shows as written, and both tooltip and detail label carry the full address.
    EXPECT_EQ(row->get_tooltip_text().raw(), address);
    EXPECT_EQ(row->detailLabel().get_text().raw(), address);
    EXPECT_TRUE(row->is_sensitive());
    // Waits until the row stands still, so the screenshot and the click both hit where it has come
    // to rest.
    ASSERT_TRUE(testsupport::runUntil([&] { return standsStill(*row); }));
    testsupport::renderWidget(gtk_widget_get_ancestor(GTK_WIDGET(row->gobj()), GTK_TYPE_POPOVER))
        .savePng(testsupport::screenshotFolder() / "history-menu.png");
    // Choosing a history row opens it in a new tab, giving two tabs.
    clickItem(*row);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 2; }));
    EXPECT_TRUE(finished(selected(), "Under"));

    clickMenu({"Bookmarks"});
    chrome::MenuRow* note = nullptr;
    ASSERT_TRUE(testsupport::runUntil([&] {
        // With no bookmarks, the menu shows a note row that cannot be chosen.
        note = menuRow(GTK_WIDGET(browser->window()->gobj()), "No bookmarks yet");
        return note && note->get_width() > 0;
    }));
    EXPECT_FALSE(note->is_sensitive());
}
