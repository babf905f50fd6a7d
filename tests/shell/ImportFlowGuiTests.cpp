// The import flow on a real settings window: the real chooser, the read on its thread,
// the review sheets and the merge into a live session.
#include <gtest/gtest.h>

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include "platform/toolkit/Alerts.h"
#include "settings/SettingsWindowController.h"
#include "shell/ImportFlow.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;

namespace {

// Gathers the visible top-level windows of type Dialog whose transient parent is `window`. A
// dialog that has been answered and hidden drops out of the list, which is how the fixture's waits
// tell whether a chooser or sheet is open or gone.
template <typename Dialog> std::vector<Dialog*> dialogsOn(Gtk::Window& window) {
    std::vector<Dialog*> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Dialog*>(top))
            if (dialog->get_visible() && dialog->get_transient_for() == &window)
                out.push_back(dialog);
    return out;
}

// Joins a message dialog's primary and secondary text with " | ", so a single comparison checks
// both lines of a review sheet.
std::string texts(Gtk::MessageDialog& dialog) {
    return dialog.property_text().get_value() + " | " + dialog.property_secondary_text().get_value();
}

// Three bookmarks, the first matching the one the fixture puts in the live session, so merging
// this file brings exactly two new bookmarks.
const char* bookmarksHtml = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
<DT><A HREF="https://kept.example/">Kept</A>
<DT><A HREF="https://one.example/">One</A>
<DT><A HREF="https://two.example/">Two</A>
</DL><p>)";

// Two history entries: "Seen" is already in the live session and "Fresh" is not, so the review
// counts one new history entry and no bookmarks.
const char* historyJson = R"({"history":[{"url":"https://seen.example/","title":"Seen","time_usec":1.7e15},)"
                          R"({"url":"https://fresh.example/","title":"Fresh","time_usec":1.75e15}]})";

// A shell stand-in: one live session, an active profile, and the settings window.
struct Fixture {
    // One temporary folder backs both the preferences store and the profiles. It is declared first
    // so that it exists before either of them is built from its path.
    testsupport::TempDir dir;
    PreferencesStore store{dir.path()};
    BrowserProfiles profiles{dir.path()};
    BrowserState state;
    BrowserProfile active = BrowserProfile::primary();
    // Counts calls of the save hook. The tests expect one call per committed merge and none for a
    // nothing-new sheet, a cancel or a stale answer.
    int saves = 0;
    int bookmarkButtonUpdates = 0;
    // Every value the flow's settled signal sends, in order. A cancelled chooser adds none.
    std::vector<ImportFlow::Outcome> outcomes;
    std::shared_ptr<SettingsWindowController> settings;
    // The hooks give the flow, in order, the active profile, the live session state and the
    // history retention read from the store, plus two callbacks that only count saves and
    // bookmark-button updates. This lets each test switch the profile or inspect the session
    // between steps.
    ImportFlow flow{ImportFlow::Hooks{[this] { return std::optional<BrowserProfile>(active); },
                                      [this] { return &state; },
                                      [this] { return store.values().historyRetention; }, [this] { ++saves; },
                                      [this] { ++bookmarkButtonUpdates; }}};

    // Sets up the GUI before any widget exists and seeds the live session with one bookmark and
    // one history entry that the export files repeat. It then opens the settings window on its
    // import section and waits until it is mapped before a test starts an import.
    Fixture() {
        testsupport::initGui();
        state.bookmarks = {{"Kept", "https://kept.example/", 700'000'000}};
        state.history = {{"Seen", "https://seen.example/", 700'000'000}};
        settings = std::make_shared<SettingsWindowController>(SettingsWindowController::Request{
            store, profiles, nullptr, SettingsSection::importData, SettingsActions{}});
        settings->showWindow();
        flow.settled().connect([this](ImportFlow::Outcome outcome) { outcomes.push_back(outcome); });
        EXPECT_TRUE(testsupport::runUntil([&] { return settings->window().get_mapped(); }));
    }

    // Waits until exactly one visible chooser is attached to the settings window and returns it; a
    // second one counts as a failure.
    Gtk::FileChooserDialog& chooser() {
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return dialogsOn<Gtk::FileChooserDialog>(settings->window()).size() == 1; }));
        return *dialogsOn<Gtk::FileChooserDialog>(settings->window()).front();
    }

    // Chooses `item` in the open chooser and confirms it, as the user would.
    void choose(const fs::path& item) {
        Gtk::FileChooserDialog& dialog = chooser();
        dialog.set_file(Gio::File::create_for_path(item));
        // The selection is read back through get_file first, so ACCEPT is given only once the
        // chooser reports the chosen path.
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return dialog.get_file() && dialog.get_file()->get_path() == item; }));
        dialog.response(Gtk::ResponseType::ACCEPT);
    }

    // Like chooser, for the review and failure sheets.
    Gtk::MessageDialog& sheet() {
        EXPECT_TRUE(testsupport::runUntil(
            [&] { return dialogsOn<Gtk::MessageDialog>(settings->window()).size() == 1; }));
        return *dialogsOn<Gtk::MessageDialog>(settings->window()).front();
    }

    // Gives `response` to the sheet and waits until no message sheet is left on the window. The
    // tests use 1 for Import, 2 for Cancel and 0 to dismiss a nothing-new or failure sheet.
    void answer(Gtk::MessageDialog& dialog, int response) {
        dialog.response(response);
        ASSERT_TRUE(
            testsupport::runUntil([&] { return dialogsOn<Gtk::MessageDialog>(settings->window()).empty(); }));
    }
};

} // namespace

// Walks one session through several imports. The bookmarks file merges two of its three bookmarks
// and saves once, a second pass over it finds nothing new, and the history file is first cancelled
// and then imported.
TEST(ImportFlowGui, BookmarksFileAndHistoryFileAreReviewedAndMergedOnce) {
    Fixture f;
    testsupport::writeFile(f.dir / "bookmarks.html", bookmarksHtml);
    testsupport::writeFile(f.dir / "history.json", historyJson);

    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    Gtk::FileChooserDialog& chooser = f.chooser();
    EXPECT_EQ(chooser.get_title(), "Choose Browser Export");
    EXPECT_EQ(chooser.get_action(), Gtk::FileChooser::Action::OPEN);
    EXPECT_FALSE(chooser.get_select_multiple());
    EXPECT_EQ(chooser.get_filter()->get_name(), "ZIP, HTML and JSON files");
    EXPECT_TRUE(platform::hasAttachedSheet(f.settings->window()));
    // A second import waits for the first chooser.
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "bookmarks.html");

    Gtk::MessageDialog* review = &f.sheet();
    EXPECT_EQ(texts(*review), "Import into Default? | 2 new bookmarks and 0 new history entries. History "
                              "follows this profile\u2019s age limit and 500-page cap.");
    f.answer(*review, 1);
    ASSERT_EQ(f.state.bookmarks.size(), 3u);
    // The new bookmarks follow the existing Kept entry, with One first.
    EXPECT_EQ(f.state.bookmarks[1].url, "https://one.example/");
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.bookmarkButtonUpdates, 1);

    // The same file again brings nothing new.
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "bookmarks.html");
    review = &f.sheet();
    EXPECT_EQ(texts(*review),
              "There\u2019s no new data to import | The selected file contains no new bookmarks "
              "or recent history.");
    f.answer(*review, 0);
    // Dismissing the nothing-new sheet saves nothing: the count is still the one from the first
    // merge.
    EXPECT_EQ(f.saves, 1);

    // History: Cancel changes nothing, Import merges.
    for (int response : {2, 1}) {
        f.flow.importData(BrowserImportSource::exportFile, f.settings);
        f.choose(f.dir / "history.json");
        review = &f.sheet();
        EXPECT_EQ(texts(*review), "Import into Default? | 0 new bookmarks and 1 new history entries. History "
                                  "follows this profile\u2019s age limit and 500-page cap.");
        f.answer(*review, response);
    }
    // After the Import answer the history holds the old entry and the new one, with the new one
    // first, and the save count has gone from one to two.
    ASSERT_EQ(f.state.history.size(), 2u);
    EXPECT_EQ(f.state.history[0].url, "https://fresh.example/");
    EXPECT_EQ(f.saves, 2);
}

// A cancelled chooser closes without any sheet or outcome. A file that fails to parse gets the
// failure sheet, which still settles as reviewed and saves nothing.
TEST(ImportFlowGui, AFailedReadIsShownAndACancelledChooserDoesNothing) {
    Fixture f;
    testsupport::writeFile(f.dir / "broken.json", "{ not json");
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.chooser().response(Gtk::ResponseType::CANCEL);
    EXPECT_TRUE(testsupport::runUntil([&] { return !platform::hasAttachedSheet(f.settings->window()); }));
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "broken.json");
    Gtk::MessageDialog& review = f.sheet();
    EXPECT_EQ(review.property_text().get_value(), "Browser data couldn\u2019t be imported");
    EXPECT_FALSE(review.property_secondary_text().get_value().empty());
    f.answer(review, 0);
    EXPECT_EQ(f.saves, 0);
    EXPECT_EQ(f.outcomes, std::vector<ImportFlow::Outcome>{ImportFlow::Outcome::reviewed});
}

TEST(ImportFlowGui, ChromeProfileChooserStartsInChromiumsFolderWithItsMessage) {
    Fixture f;
    // The chooser looks under the process's home folder, so the Chromium folder and one profile
    // inside it are created there first.
    fs::path chromium = fs::path(g_get_home_dir()) / ".config/chromium";
    fs::create_directories(chromium / "Default");
    f.flow.importData(BrowserImportSource::chromeProfile, f.settings);
    Gtk::FileChooserDialog& chooser = f.chooser();
    EXPECT_EQ(chooser.get_title(), "Choose Chrome Profile");
    EXPECT_EQ(chooser.get_action(), Gtk::FileChooser::Action::SELECT_FOLDER);
    // The chooser opens its folder in the background.
    ASSERT_TRUE(testsupport::runUntil([&] { return bool(chooser.get_current_folder()); }));
    EXPECT_EQ(chooser.get_current_folder()->get_path(), chromium.string());
    auto* bar = dynamic_cast<Gtk::HeaderBar*>(chooser.get_titlebar());
    ASSERT_NE(bar, nullptr);
    // The hint is the last child of the header bar's title widget.
    auto* message = dynamic_cast<Gtk::Label*>(bar->get_title_widget()->get_last_child());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->get_text(), "Choose a profile folder, such as Default or Profile 1.");
    testsupport::WidgetImage image;
    // Rendering is retried until the image is non-empty, and the result is then saved under the
    // screenshot folder.
    ASSERT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(chooser.gobj()));
        return !image.empty();
    }));
    fs::create_directories(testsupport::screenshotFolder());
    image.savePng(testsupport::screenshotFolder() / "import-chrome-chooser.png");
    chooser.response(Gtk::ResponseType::CANCEL);
}

TEST(ImportFlowGui, StaleResultsAndAnswersChangeNothing) {
    Fixture f;
    testsupport::writeFile(f.dir / "bookmarks.html", bookmarksHtml);
    const BrowserState before = f.state;

    // The profile changes while the file is read: the result is dropped without a word.
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "bookmarks.html");
    // The switch happens after the chooser is accepted and before the read's result comes back.
    f.active = {platform::Uuid::random(), "Other"};
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.outcomes.empty(); }));
    EXPECT_EQ(f.outcomes.back(), ImportFlow::Outcome::dropped);
    EXPECT_TRUE(dialogsOn<Gtk::MessageDialog>(f.settings->window()).empty());
    // The primary profile is restored, so the next case turns only on the closed window.
    f.active = BrowserProfile::primary();

    // The settings window closes while the file is read.
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "bookmarks.html");
    f.settings->close();
    ASSERT_TRUE(testsupport::runUntil([&] { return f.outcomes.size() == 2; }));
    EXPECT_EQ(f.outcomes.back(), ImportFlow::Outcome::dropped);
    // The window is shown again so the following imports have a parent to attach to.
    f.settings->showWindow();
    ASSERT_TRUE(testsupport::runUntil([&] { return f.settings->window().get_mapped(); }));

    // "Import" after a profile switch merges and saves nothing.
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    f.choose(f.dir / "bookmarks.html");
    Gtk::MessageDialog& review = f.sheet();
    f.active = {platform::Uuid::random(), "Other"};
    f.answer(review, 1);
    EXPECT_EQ(f.state.bookmarks, before.bookmarks);
    EXPECT_EQ(f.saves, 0);

    // Without a visible settings window nothing opens.
    f.settings->close();
    f.flow.importData(BrowserImportSource::exportFile, f.settings);
    // Both a closed window and a null pointer are tried; after the main loop drains, neither has
    // opened a chooser.
    f.flow.importData(BrowserImportSource::exportFile, nullptr);
    testsupport::drainMainLoop();
    EXPECT_TRUE(dialogsOn<Gtk::FileChooserDialog>(f.settings->window()).empty());
}
