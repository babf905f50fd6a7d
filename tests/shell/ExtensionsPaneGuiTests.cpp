// The settings window's Extensions and Passwords panes against the active profile's real
// extension host: installing from the pane through the folder chooser and the review,
// switching an extension off and on, a refused enable, removal after the confirmation, the
// list following changes made elsewhere, and the closures without a host.
#include "ExtensionShellFixture.h"

#include <fstream>

#include <gtkmm/button.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/switch.h>

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionErrors.h"
#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLoader.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsPaneRows.h"
#include "support/PageScript.h"
#include "support/WidgetImage.h"
#include "support/Windows.h"

namespace fs = std::filesystem;

namespace {

void press(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// A button under `root` showing `label`; null when there is none.
Gtk::Button* buttonNamed(Gtk::Widget& root, const std::string& label) {
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(root))
        if (std::string(candidate->get_label()) == label && candidate->is_drawable())
            return candidate;
    return nullptr;
}

// One extension row of the pane as it is drawn now.
struct Row {
    std::string id;
    std::string name;
    Gtk::Switch* toggle = nullptr;
    Gtk::Button* remove = nullptr;
};

std::vector<Row> extensionRows(Gtk::Widget& pane) {
    std::vector<Row> rows;
    for (Gtk::ListBoxRow* row : testsupport::descendants<Gtk::ListBoxRow>(pane)) {
        std::vector<Gtk::Switch*> toggles = testsupport::descendants<Gtk::Switch>(*row);
        if (toggles.empty() || !row->is_drawable())
            continue;
        rows.push_back({row->get_name(), testsupport::descendants<Gtk::Label>(*row).front()->get_text(),
                        toggles.front(), buttonNamed(*row, "Remove…")});
    }
    return rows;
}

bool noneNoteShown(Gtk::Widget& pane) {
    for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(pane))
        if (label->get_text() == "No extensions installed")
            return label->is_drawable();
    return false;
}

// The one alert on screen, or null.
Gtk::MessageDialog* shownAlert() {
    auto alerts = testsupport::visibleWindows<Gtk::MessageDialog>();
    return alerts.size() == 1 ? alerts.front() : nullptr;
}

std::string alertTexts(Gtk::MessageDialog& dialog) {
    return dialog.property_text().get_value() + " | " + dialog.property_secondary_text().get_value();
}

// Waits for the one alert and presses its button showing `label`; returns the alert's texts.
std::string pressAlertButton(const std::string& label) {
    if (!testsupport::runUntil([] { return shownAlert() != nullptr; }))
        return "no alert";
    Gtk::MessageDialog& dialog = *shownAlert();
    std::string texts = alertTexts(dialog);
    Gtk::Button* button = buttonNamed(dialog, label);
    if (!button)
        return "no button " + label;
    press(*button);
    testsupport::runUntil([] { return testsupport::visibleWindows<Gtk::MessageDialog>().empty(); });
    return texts;
}

constexpr int installButton = 1;
// Shown as the manifest gives it: a mnemonic mark, an ampersand, markup and a format mark.
constexpr const char* extensionName = "Colour_&_<b>Pages</b> %@";

class ExtensionsPaneGui : public ExtensionShellTest {
protected:
    void SetUp() override {
        ExtensionShellTest::SetUp();
        server.page("/page", page("Plain"));
        testsupport::writeFile(source / "manifest.json", R"({
  "manifest_version": 3, "name": "Colour_&_<b>Pages</b> %@", "version": "1.0",
  "host_permissions": ["http://127.0.0.1/*"],
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["colour.js"], "run_at": "document_end"}]
})");
        testsupport::writeFile(source / "colour.js", "document.documentElement.dataset.coloured = 'yes';");
    }

    void openPane(SettingsSection section) {
        browser->openSettingsWindow(section);
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return browser->settingsWindow() && settings().window().get_mapped(); }));
    }
    SettingsWindowController& settings() { return *browser->settingsWindow(); }
    SettingsModel& model() { return settings().model(); }
    Gtk::Widget& pane() { return *settings().view().detail().form().get_child(); }
    std::vector<Row> rows() { return extensionRows(pane()); }
    ExtensionHost& host() { return *browser->extensionHost(); }

    // The pane's install button, the folder chooser on `folder`, and the review answered
    // with Install; returns the review's texts.
    std::string installFromPane(const fs::path& folder) {
        Gtk::Button* install = buttonNamed(pane(), "Install Unpacked Extension…");
        if (!install)
            return "no install button";
        press(*install);
        if (!testsupport::runUntil(
                [] { return testsupport::visibleWindows<Gtk::FileChooserDialog>().size() == 1; }))
            return "no chooser";
        auto* chooser = testsupport::visibleWindows<Gtk::FileChooserDialog>().front();
        // With nothing selected, a folder chooser answers its current folder.
        chooser->set_current_folder(Gio::File::create_for_path(folder.string()));
        if (!testsupport::runUntil([&] { return chooser->get_file() != nullptr; }))
            return "no folder";
        chooser->response(Gtk::ResponseType::ACCEPT);
        return answerAlert(installButton);
    }

    bool pageIsColoured() {
        BrowserTab& tab = browser->openTab(TabRequest::page(platform::Url::parse(server.url("/page"))));
        EXPECT_TRUE(finished(tab, "Plain"));
        auto marked =
            testsupport::evaluateScript(tab.webView(), "document.documentElement.dataset.coloured || 'no'");
        EXPECT_TRUE(marked == "yes" || marked == "no") << marked.value_or("?");
        return marked == "yes";
    }

    // Turns the row's switch as the user would and waits until the list is read again.
    void turn(const std::string& id, bool on) {
        int before = changeCount;
        for (const Row& row : rows())
            if (row.id == id)
                row.toggle->set_active(on);
        ASSERT_TRUE(testsupport::runUntil([&] {
            return changeCount > before || !testsupport::visibleWindows<Gtk::MessageDialog>().empty();
        }));
    }
    std::optional<bool> switchOf(const std::string& id) {
        for (const Row& row : rows())
            if (row.id == id)
                return row.toggle->get_active();
        return std::nullopt;
    }

    fs::path source = sources / "colourer";
};

} // namespace

TEST_F(ExtensionsPaneGui, InstalledFromThePaneSwitchedOffAndOnRefusedWhenEditedAndRemoved) {
    launchAndRestore();
    openPane(SettingsSection::extensions);
    EXPECT_TRUE(noneNoteShown(pane()));
    EXPECT_TRUE(rows().empty());

    std::string review = installFromPane(source);
    EXPECT_EQ(review.rfind(std::string("Install ") + extensionName + "? | ", 0), 0u) << review;
    ASSERT_TRUE(testsupport::runUntil([&] { return rows().size() == 1; }));
    Row row = rows().front();
    ASSERT_EQ(host().catalogue().entries().size(), 1u);
    const std::string id = host().catalogue().entries().front().id;
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.name, extensionName);
    EXPECT_TRUE(row.toggle->get_active());
    EXPECT_FALSE(noneNoteShown(pane()));
    EXPECT_TRUE(pageIsColoured());

    // Off: the next page load is plain and the list shows it off, the stored choice too.
    turn(id, false);
    EXPECT_EQ(switchOf(id), false);
    EXPECT_TRUE(host().loader().contexts().empty());
    EXPECT_FALSE(host().catalogue().entries().front().enabled);
    EXPECT_FALSE(pageIsColoured());
    turn(id, true);
    EXPECT_EQ(switchOf(id), true);
    EXPECT_TRUE(pageIsColoured());

    // A copy edited behind the browser's back is refused: the host says why, and the
    // switch goes back to off.
    turn(id, false);
    std::ofstream(fs::path(host().catalogue().entries().front().path) / "colour.js", std::ios::app) << " ";
    turn(id, true);
    EXPECT_EQ(answerAlert(0),
              std::string("Could not enable the extension | ") + ExtensionErrors::folderChanged);
    ASSERT_TRUE(testsupport::runUntil([&] { return switchOf(id) == false; }));
    EXPECT_EQ(model().extensions().front().enabled, false);
    EXPECT_FALSE(pageIsColoured());

    // Remove… asks first; Cancel keeps it, Remove Extension removes it.
    ASSERT_TRUE(rows().front().remove);
    press(*rows().front().remove);
    EXPECT_EQ(pressAlertButton("Cancel"), std::string("Remove ") + extensionName +
                                              "? | This extension will be unloaded and removed from Vannic "
                                              "Ostrel.");
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(host().catalogue().entries().size(), 1u);
    press(*rows().front().remove);
    pressAlertButton("Remove Extension");
    ASSERT_TRUE(testsupport::runUntil([&] { return rows().empty(); }));
    EXPECT_TRUE(noneNoteShown(pane()));
    EXPECT_TRUE(host().catalogue().entries().empty());
    EXPECT_FALSE(pageIsColoured());
}

TEST_F(ExtensionsPaneGui, TheListFollowsInstallsMadeElsewhereAndEachRowActsOnItsOwnExtension) {
    launchAndRestore();
    openPane(SettingsSection::extensions);
    // The same folder twice, as the Extensions menu would install it: two rows of one name.
    for (int i = 0; i < 2; ++i) {
        host().installer().installFolder(source);
        answerAlert(installButton);
        ASSERT_TRUE(testsupport::runUntil([&, i] { return rows().size() == std::size_t(i) + 1; }));
    }
    std::vector<Row> shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, shown[1].name);
    ASSERT_EQ(host().catalogue().entries().size(), 2u);
    const std::string first = host().catalogue().entries()[0].id, second = host().catalogue().entries()[1].id;
    EXPECT_EQ(shown[0].id, first);
    EXPECT_EQ(shown[1].id, second);

    turn(second, false);
    EXPECT_EQ(switchOf(first), true);
    EXPECT_EQ(switchOf(second), false);
    EXPECT_EQ(host().loader().contexts().count(first), 1u);
    EXPECT_EQ(host().loader().contexts().count(second), 0u);
    testsupport::WidgetImage image;
    ASSERT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(settings().window().gobj()));
        return !image.empty();
    }));
    fs::create_directories(testsupport::screenshotFolder());
    image.savePng(testsupport::screenshotFolder() / "settings-extensions.png");

    press(*rows()[0].remove);
    pressAlertButton("Remove Extension");
    ASSERT_TRUE(testsupport::runUntil([&] { return rows().size() == 1; }));
    EXPECT_EQ(rows().front().id, second);
    EXPECT_EQ(switchOf(second), false);
    // Removed through the host directly (the Extensions menu's way): the pane follows.
    host().remove(second);
    ASSERT_TRUE(testsupport::runUntil([&] { return rows().empty(); }));
    EXPECT_TRUE(noneNoteShown(pane()));
}

TEST_F(ExtensionsPaneGui, ARefusedDisableLeavesTheSwitchShowingTheExtensionRunning) {
    launchAndRestore();
    host().installer().installFolder(source);
    answerAlert(installButton);
    ASSERT_TRUE(testsupport::runUntil([&] { return host().loader().contexts().size() == 1; }));
    openPane(SettingsSection::extensions);
    ASSERT_EQ(rows().size(), 1u);
    const std::string id = rows().front().id;
    // The controller lets the context go behind the host's back, so the host's unload fails
    // and it announces nothing.
    host().controller().unloadExtensionContext(host().loader().contexts().at(id));
    turn(id, false);
    EXPECT_EQ(answerAlert(0), "Could not disable the extension | The extension is not loaded.");
    ASSERT_TRUE(testsupport::runUntil([&] { return switchOf(id) == true; }));
    EXPECT_TRUE(host().catalogue().entries().front().enabled);
}

TEST_F(ExtensionsPaneGui, WithoutAHostTheListIsEmptyAndTheClosuresDoNothing) {
    launchAndRestore();
    host().installer().installFolder(source);
    answerAlert(installButton);
    ASSERT_TRUE(testsupport::runUntil([&] { return host().loader().contexts().size() == 1; }));
    openPane(SettingsSection::extensions);
    ASSERT_EQ(rows().size(), 1u);
    const std::string id = rows().front().id;

    // A request made just before the host goes is dropped with it.
    rows().front().toggle->set_active(false);
    std::shared_ptr<ExtensionHost> old = host().shared_from_this();
    browser->extensions().deactivate();
    testsupport::drainMainLoop();
    EXPECT_EQ(old->catalogue().entries().front().enabled, true);

    const SettingsActions& actions = model().actions();
    EXPECT_TRUE(actions.installedExtensions().empty());
    actions.setExtensionEnabled(id, ExtensionEnabled::no);
    actions.removeExtension(id);
    actions.installUnpacked();
    testsupport::drainMainLoop();
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::FileChooserDialog>().empty());
    EXPECT_EQ(old->catalogue().entries().size(), 1u);
    settings().extensionsChanged();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(noneNoteShown(pane()));
}

TEST_F(ExtensionsPaneGui, ThePasswordsInstallWaitsUntilThePasswordExtensionIsRemoved) {
    // An installed password extension whose package no longer passes: listed, not loaded.
    fs::path folder = StateStore::baseDirectory() / "Extensions";
    testsupport::writeFile(folder / "iCloud Passwords.zip", "not the release");
    ExtensionEntry entry;
    entry.id = std::string(passwordsExtensionID);
    entry.path = (folder / "iCloud Passwords.zip").string();
    entry.digest = std::string(64, '0');
    entry.displayName = "iCloud Passwords";
    ExtensionCatalogue(StateStore::baseDirectory(), nullptr).commit({entry});
    launchAndRestore();
    EXPECT_EQ(answerAlert(0).rfind("Could not restore an extension | ", 0), 0u);

    openPane(SettingsSection::passwords);
    Gtk::Button* install = buttonNamed(pane(), "Install iCloud Passwords Extension…");
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->get_sensitive());

    model().select(SettingsSection::extensions);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().name, "iCloud Passwords");
    EXPECT_FALSE(rows().front().toggle->get_active());
    press(*rows().front().remove);
    pressAlertButton("Remove Extension");
    ASSERT_TRUE(testsupport::runUntil([&] { return rows().empty(); }));
    EXPECT_FALSE(fs::exists(folder / "iCloud Passwords.zip"));

    model().select(SettingsSection::passwords);
    install = buttonNamed(pane(), "Install iCloud Passwords Extension…");
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->get_sensitive());
}
