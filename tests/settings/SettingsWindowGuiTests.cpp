// The settings window under the test display: its size and title, the sidebar and its
// filter, the form per section, the banner and the alerts. Screenshots go to the build
// folder for a person to look at.
#include <gtest/gtest.h>

#include <gtkmm/adjustment.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>

#include "platform/toolkit/Alerts.h"
#include "platform/toolkit/Appearance.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;
using Section = SettingsSection;

namespace {

// Each test gets a fresh temporary directory, with the preferences store under "profile" and the
// profiles at its root. `dir` is declared first, so it is built before `store` and `profiles` use
// its path and is destroyed after them. `calls` records which actions ran.
struct Fixture {
    testsupport::TempDir dir;
    PreferencesStore store{dir / "profile"};
    BrowserProfiles profiles{dir.path()};
    std::vector<std::string> calls;

    // Sets up the test display before any test opens a window.
    Fixture() { testsupport::initGui(); }

    // Shows the window and waits until it has a nonzero width, so callers can measure or render it
    // at once. A timeout only records a failure; the controller is still returned.
    std::unique_ptr<SettingsWindowController> open(Section section, SettingsActions actions = {}) {
        auto controller = std::make_unique<SettingsWindowController>(
            SettingsWindowController::Request{store, profiles, nullptr, section, std::move(actions)});
        controller->showWindow();
        EXPECT_TRUE(testsupport::runUntil([&] { return controller->window().get_width() > 0; }));
        return controller;
    }
};

// The message dialogs transient for `window` that are on screen.
std::vector<Gtk::MessageDialog*> visibleDialogs(Gtk::Window& window) {
    // Scans every toplevel and keeps only visible message dialogs transient for this window, so
    // hidden dialogs and those of other windows are not counted.
    std::vector<Gtk::MessageDialog*> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(top))
            if (dialog->get_visible() && dialog->get_transient_for() == &window)
                out.push_back(dialog);
    return out;
}

// Joins primary and secondary text with " | ", so one comparison checks both, as in "Clear
// browsing history? | This clears …".
std::string dialogText(Gtk::MessageDialog& dialog) {
    return dialog.property_text().get_value() + " | " + dialog.property_secondary_text().get_value();
}

// Creating the folder on every call is harmless because create_directories does nothing when it
// already exists.
fs::path screenshot(const std::string& name) {
    fs::create_directories(testsupport::screenshotFolder());
    return testsupport::screenshotFolder() / name;
}

// The window as the next frame shows it.
testsupport::WidgetImage capture(Gtk::Window& window) {
    // Rendering can yield an empty image until a frame has been drawn, so it retries inside
    // runUntil. On timeout the failure is recorded and the empty image is returned.
    testsupport::WidgetImage image;
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(window.gobj()));
        return !image.empty();
    }));
    return image;
}

std::string rowTitle(Gtk::ListBoxRow* row) {
    // Rows are identified by widget name. A null row gives "(none)", so a missing selection fails
    // the comparison readably instead of dereferencing null.
    return row ? row->get_name() : "(none)";
}

} // namespace

TEST(SettingsWindowGui, OpensAtItsSizeOnTheGivenSectionAndKeepsItsTitle) {
    Fixture f;
    // The name holds an ampersand and tags, so the title checks show that they appear verbatim
    // rather than being interpreted.
    BrowserProfile work = f.profiles.create("Work & <i>Play</i>");
    f.profiles.select(work.id);
    auto controller = f.open(Section::profiles);
    Gtk::Window& window = controller->window();
    // Waits for the exact opening size of 810 by 600, since the size can settle a few frames after
    // the window is shown.
    ASSERT_TRUE(
        testsupport::runUntil([&] { return window.get_width() == 810 && window.get_height() == 600; }));
    EXPECT_EQ(window.get_title(), "Vannic Ostrel Settings \u2014 Work & <i>Play</i>");
    // Hide-on-close is why closing at the end of this test keeps the window object usable.
    EXPECT_TRUE(window.get_hide_on_close());

    SettingsView& view = controller->view();
    EXPECT_EQ(rowTitle(view.sidebar().list().get_selected_row()), "Profiles");
    EXPECT_EQ(view.detail().header().get_text(), "Profiles");
    EXPECT_EQ(view.sidebar().list().get_row_at_index(4)->get_name(), "Privacy & Security");
    EXPECT_FALSE(view.sidebar().noResults().get_visible());
    // The smallest the window can get.
    int minimum = 0, natural = 0, ignored = 0;
    // A for_size of -1 asks for the unconstrained minimum, which is expected to fall between 680
    // and 700 pixels wide.
    window.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    EXPECT_GE(minimum, 680);
    EXPECT_LE(minimum, 700);
    window.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    EXPECT_GE(minimum, 460);

    // The divider starts at the sidebar's ideal width and stops at its widest.
    EXPECT_EQ(view.get_position(), 200);
    // Asking for 400 leaves the divider at 240, the sidebar's widest.
    view.set_position(400);
    EXPECT_EQ(view.get_position(), 240);

    // Choosing a row selects its section; the title stays.
    view.sidebar().list().select_row(*view.sidebar().list().get_row_at_index(0));
    // Selecting a row updates both the model's selection and the detail header, while the title
    // keeps showing the profile.
    EXPECT_EQ(controller->model().selection(), Section::general);
    EXPECT_EQ(view.detail().header().get_text(), "General");
    EXPECT_EQ(window.get_title(), "Vannic Ostrel Settings \u2014 Work & <i>Play</i>");

    // A rename of the selected profile shows once the shell asks for it.
    f.profiles.rename(work.id, "Travel");
    // The title does not follow the rename by itself; it changes only after updateTitle is called.
    controller->updateTitle();
    EXPECT_EQ(window.get_title(), "Vannic Ostrel Settings \u2014 Travel");

    // Closing hides the window; the controller keeps it.
    window.close();
    // After the close, the window only waits to become hidden, and showWindow brings back the same
    // window.
    EXPECT_TRUE(testsupport::runUntil([&] { return !window.get_visible(); }));
    controller->showWindow();
    EXPECT_TRUE(testsupport::runUntil([&] { return window.get_visible(); }));
    // Reopening keeps the last chosen section rather than the one the controller was opened with.
    EXPECT_EQ(controller->model().selection(), Section::general);
}

TEST(SettingsWindowGui, TheSearchFieldFiltersTheSidebar) {
    Fixture f;
    auto controller = f.open(Section::general);
    SettingsSidebar& sidebar = controller->view().sidebar();
    // "cookies" leaves two rows listed. The selection moves to Privacy & Security, and the detail
    // header follows it.
    sidebar.searchField().set_text("cookies");
    EXPECT_EQ(sidebar.listed().size(), 2u);
    EXPECT_EQ(rowTitle(sidebar.list().get_selected_row()), "Privacy & Security");
    EXPECT_EQ(controller->view().detail().header().get_text(), "Privacy & Security");

    sidebar.searchField().set_text("no such setting");
    // With nothing matching, the list has no first row.
    EXPECT_EQ(sidebar.list().get_row_at_index(0), nullptr);
    EXPECT_TRUE(sidebar.noResults().get_visible());
    EXPECT_EQ(sidebar.noResults().get_text(), "No results");
    // The selection is cleared, but the detail keeps showing the last section, General.
    EXPECT_EQ(controller->model().selection(), std::nullopt);
    EXPECT_EQ(controller->view().detail().header().get_text(), "General");
    capture(controller->window()).savePng(screenshot("settings-no-results.png"));

    // Clearing the filter relists every row, hides the notice and restores General as the selected
    // row.
    sidebar.searchField().set_text("");
    EXPECT_FALSE(sidebar.noResults().get_visible());
    EXPECT_EQ(rowTitle(sidebar.list().get_selected_row()), "General");
}

TEST(SettingsWindowGui, ASectionChangeStartsAtTheTop) {
    Fixture f;
    auto controller = f.open(Section::general);
    SettingsDetail& detail = controller->view().detail();
    // Make the current form taller than the window and scroll it down.
    Gtk::ScrolledWindow& first = detail.form();
    // The form's child may wrap the pane, so the pane is taken as that child's first child when
    // one exists, else as the child itself.
    auto* pane = dynamic_cast<Gtk::Box*>(
        first.get_child()->get_first_child() ? first.get_child()->get_first_child() : first.get_child());
    ASSERT_NE(pane, nullptr);
    auto* tall = Gtk::make_managed<Gtk::Box>();
    // A 3000-pixel spacer makes the form far taller than the window, so there is room to scroll.
    tall->set_size_request(-1, 3000);
    pane->append(*tall);
    auto adjustment = first.get_vadjustment();
    // Waits for the layout to raise the upper bound; otherwise set_value would be clamped to the
    // old, smaller range.
    ASSERT_TRUE(testsupport::runUntil([&] { return adjustment->get_upper() > 2000; }));
    adjustment->set_value(1500);
    EXPECT_EQ(adjustment->get_value(), 1500);

    controller->model().select(Section::tabs);
    // A section change builds a new scrolled form, so the old position of 1500 is not carried over
    // and the new form starts at 0.
    EXPECT_NE(&detail.form(), &first);
    EXPECT_EQ(detail.form().get_vadjustment()->get_value(), 0);
    EXPECT_EQ(detail.header().get_text(), "Tabs");
}

TEST(SettingsWindowGui, TheBannerFollowsTheStoresSaves) {
    Fixture f;
    auto controller = f.open(Section::appearance);
    SettingsDetail& detail = controller->view().detail();
    EXPECT_FALSE(detail.banner().get_visible());
    // A directory at the preferences file's path makes the next save fail.
    fs::create_directories(f.dir / "profile" / "preferences.json");
    BrowserPreferences values = f.store.values();
    values.pageZoom = 125;
    // The failed save shows the banner with the store's saveFailure text.
    f.store.setValues(values);
    EXPECT_TRUE(detail.banner().get_visible());
    EXPECT_EQ(detail.bannerText().get_text(), PreferencesStore::saveFailure);
    capture(controller->window()).savePng(screenshot("settings-banner.png"));

    // Removing the directory lets the next save succeed, which hides the banner again.
    fs::remove(f.dir / "profile" / "preferences.json");
    values.pageZoom = 150;
    f.store.setValues(values);
    EXPECT_FALSE(detail.banner().get_visible());
}

TEST(SettingsWindowGui, MessageAndConfirmationAlerts) {
    Fixture f;
    SettingsActions actions;
    // Records each run of the action, so the final check proves it ran exactly once.
    actions.clearHistory = [&] { f.calls.push_back("clearHistory"); };
    auto controller = f.open(Section::privacy, actions);
    Gtk::Window& window = controller->window();
    SettingsModel& model = controller->model();

    // The markup-like text must appear literally, which is why secondary markup is expected to be
    // off.
    model.showMessage("Enter a <b>name</b> & try again.");
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    Gtk::MessageDialog* dialog = visibleDialogs(window).front();
    EXPECT_EQ(dialogText(*dialog), "Vannic Ostrel Settings | Enter a <b>name</b> & try again.");
    EXPECT_FALSE(dialog->property_secondary_use_markup().get_value());
    // The model's message is cleared synchronously by the response, while the dialog may vanish
    // only on a later frame, hence the wait.
    dialog->response(Gtk::ResponseType::OK);
    EXPECT_EQ(model.message(), std::nullopt);
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).empty(); }));
    model.showMessage("Again");
    ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
    // Closing the dialog with DELETE_EVENT clears the message just as OK does.
    visibleDialogs(window).front()->response(Gtk::ResponseType::DELETE_EVENT);
    EXPECT_EQ(model.message(), std::nullopt);

    // Cancel does nothing; the destructive button carries the action out.
    for (const char* button : {"Cancel", "Clear History"}) {
        model.requestConfirmation(SettingsConfirmation::history());
        ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).size() == 1; }));
        dialog = visibleDialogs(window).front();
        EXPECT_EQ(dialogText(*dialog), "Clear browsing history? | This clears Vannic Ostrel\u2019s browsing "
                                       "history and recently closed tabs.");
        // In this test, response 2 stands for Cancel and 1 for the destructive button, so only the
        // second pass should run clearHistory.
        dialog->response(std::string(button) == "Cancel" ? 2 : 1);
        // The pending confirmation is cleared whichever button answered.
        EXPECT_EQ(model.confirmation(), std::nullopt);
        ASSERT_TRUE(testsupport::runUntil([&] { return visibleDialogs(window).empty(); }));
    }
    EXPECT_EQ(f.calls, std::vector<std::string>{"clearHistory"});
}

TEST(SettingsWindowGui, ScreenshotsInLightAndDark) {
    Fixture f;
    auto& appearance = platform::Appearance::shared();
    for (auto [preference, name] : {std::pair{platform::AppearancePreference::light, "light"},
                                    std::pair{platform::AppearancePreference::dark, "dark"}}) {
        appearance.setPreference(preference);
        // A fresh controller is built for each preference, so its window is created under that
        // appearance.
        auto controller = f.open(Section::appearance);
        testsupport::WidgetImage image;
        ASSERT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(controller->window().gobj()));
            // Waiting for a width of at least 810 keeps a partly laid-out frame from being saved.
            return !image.empty() && image.width >= 810;
        }));
        image.savePng(screenshot((std::string("settings-") + name + ".png")));
        // The dark variant really is dark in the detail's corner.
        auto pixel = image.at(image.width - 20, image.height - 20);
        if (std::string(name) == "dark")
            EXPECT_LT(pixel.red + pixel.green + pixel.blue, 3 * 100);
        else
            EXPECT_GT(pixel.red + pixel.green + pixel.blue, 3 * 200);
    }
    // The appearance is shared, so it is reset to light to keep later tests in the process
    // unaffected.
    appearance.setPreference(platform::AppearancePreference::light);
}

TEST(SettingsWindowGui, DisposingFromInsideAHandlerDefersTheDestruction) {
    Fixture f;
    // A shared_ptr lets the handler move the only owning pointer into dispose while a weak_ptr
    // watches the lifetime.
    auto controller = std::shared_ptr<SettingsWindowController>(f.open(Section::profiles).release());
    std::weak_ptr<SettingsWindowController> watched = controller;
    SettingsActions actions;
    // A handler of the window's own model drops the window, as a profile switch does.
    controller->model().changed().connect([&](SettingsModel::Change change) {
        if (change == SettingsModel::Change::message && controller) {
            SettingsWindowController::dispose(std::move(controller));
            // Even with its last owner handed over, the controller still lives while its own
            // model's signal is running.
            EXPECT_FALSE(watched.expired());
        }
    });
    controller->model().showMessage("switch");
    EXPECT_FALSE(watched.expired());
    // After dispose the window is hidden but the controller still exists.
    EXPECT_FALSE(watched.lock()->isVisible());
    // Destruction happens on a later turn of the main loop.
    EXPECT_TRUE(testsupport::runUntil([&] { return watched.expired(); }));
}

TEST(SettingsWindowGui, DownloadsFolderChooserStoresTheChosenFolder) {
    Fixture f;
    auto controller = f.open(Section::downloads);
    SettingsModel& model = controller->model();
    Gtk::Window& window = controller->window();
    testsupport::TempDir folder;
    // Returns the visible folder chooser transient for this window, or null when there is none.
    auto chooser = [&]() -> Gtk::FileChooserDialog* {
        for (Gtk::Window* top : Gtk::Window::list_toplevels())
            if (auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(top))
                if (dialog->get_visible() && dialog->get_transient_for() == &window)
                    return dialog;
        return nullptr;
    };

    model.requestFolderChoice();
    ASSERT_TRUE(testsupport::runUntil([&] { return chooser() != nullptr; }));
    EXPECT_EQ(chooser()->get_action(), Gtk::FileChooser::Action::SELECT_FOLDER);
    // While the chooser is open, it counts as a sheet attached to the settings window.
    EXPECT_TRUE(platform::hasAttachedSheet(window));
    chooser()->response(Gtk::ResponseType::CANCEL);
    EXPECT_FALSE(model.chooseFolder());
    // Cancelling detaches the sheet, stores no folder and writes no preferences file.
    EXPECT_FALSE(platform::hasAttachedSheet(window));
    EXPECT_EQ(f.store.values().downloadsFolder, std::nullopt);
    EXPECT_FALSE(fs::exists(f.store.path()));

    model.requestFolderChoice();
    ASSERT_TRUE(testsupport::runUntil([&] { return chooser() != nullptr; }));
    Gtk::FileChooserDialog* dialog = chooser();
    dialog->set_file(Gio::File::create_for_path(folder.path()));
    // set_file may take effect only later, so the test waits until the dialog reports the folder
    // before accepting.
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return dialog->get_file() && dialog->get_file()->get_path() == folder.path().string(); }));
    dialog->response(Gtk::ResponseType::ACCEPT);
    EXPECT_EQ(f.store.values().downloadsFolder, folder.path().string());
    // A new store reading the same directory sees the folder, which shows that accepting saved it
    // to disk.
    EXPECT_EQ(PreferencesStore(f.dir / "profile").values().downloadsFolder, folder.path().string());
    // The chooser goes away after the accept.
    EXPECT_TRUE(testsupport::runUntil([&] { return chooser() == nullptr; }));
}
