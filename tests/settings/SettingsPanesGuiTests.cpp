// The General, Tabs and Appearance panes in a real window: what they show, that showing
// them writes nothing, and that each control writes exactly its one field.
#include <gtest/gtest.h>

#include <glibmm/convert.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/switch.h>
#include <webkit/webkit.h>

#include "platform/toolkit/Appearance.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsPaneRows.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"
#include "support/Windows.h"

namespace fs = std::filesystem;
using Section = SettingsSection;

namespace {

// The texts of every label under `root`.
std::vector<std::string> labelTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(root))
        out.push_back(label->get_text());
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void press(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// The one button under `root` with this label.
Gtk::Button& button(Gtk::Widget& root, const std::string& label) {
    std::vector<Gtk::Button*> found;
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(root))
        if (std::string(candidate->get_label()) == label && candidate->is_drawable())
            found.push_back(candidate);
    EXPECT_EQ(found.size(), 1u) << label;
    if (found.empty())
        throw std::runtime_error("no button " + label);
    return *found.front();
}

// The switch in the row labelled `label`.
Gtk::Switch& toggle(Gtk::Widget& root, const std::string& label) {
    for (Gtk::Switch* candidate : testsupport::descendants<Gtk::Switch>(root))
        for (Gtk::Label* text : testsupport::descendants<Gtk::Label>(*candidate->get_parent()))
            if (std::string(text->get_text()) == label)
                return *candidate;
    throw std::runtime_error("no toggle " + label);
}

void saveImage(Gtk::Window& window, const std::string& name) {
    testsupport::WidgetImage image;
    ASSERT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(window.gobj()));
        return !image.empty();
    }));
    fs::create_directories(testsupport::screenshotFolder());
    image.savePng(testsupport::screenshotFolder() / name);
}

std::string text(const Gtk::Entry& entry) {
    return entry.get_text();
}

std::string json(const BrowserPreferences& values) {
    return encodeBrowserPreferences(values);
}

struct Fixture {
    testsupport::TempDir dir;
    std::unique_ptr<PreferencesStore> store;
    BrowserProfiles profiles{dir.path()};
    bool isDefault = false;
    SettingsActions actions;
    std::vector<std::string> opened;
    std::shared_ptr<SettingsWindowController> controller;

    Fixture() { testsupport::initGui(); }
    // Replaced windows go on a later turn of the main loop: before the store they use.
    ~Fixture() {
        testsupport::drainMainLoop();
        controller.reset();
    }

    void open(Section section) {
        replace(section);
        ASSERT_TRUE(testsupport::runUntil([&] { return controller->window().get_mapped(); }));
    }
    // Closes the window and shows a new one at once, as the shell does.
    void replace(Section section) {
        if (!store)
            store = std::make_unique<PreferencesStore>(dir.path());
        DefaultBrowser browser{[this](const std::string&) { return isDefault; },
                               [this](const std::string&) -> std::optional<std::string> {
                                   isDefault = true;
                                   return std::nullopt;
                               }};
        SettingsWindowController::Request request{*store, profiles, nullptr, section, actions, browser};
        request.openAddress = [this](const std::string& address) { opened.push_back(address); };
        // Like the shell, a new window replaces the old one.
        SettingsWindowController::dispose(std::move(controller));
        controller = std::make_shared<SettingsWindowController>(std::move(request));
        controller->showWindow();
    }
    Gtk::Widget& pane() { return *controller->view().detail().form().get_child(); }
    std::string document() { return testsupport::readFile(dir / "preferences.json"); }
    // Answers the message alert on screen, as its OK button does.
    void answerMessage() {
        ASSERT_TRUE(testsupport::runUntil([&] {
            for (Gtk::Window* top : Gtk::Window::list_toplevels())
                if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(top);
                    alert && alert->get_visible() && alert->get_transient_for() == &controller->window()) {
                    alert->response(Gtk::ResponseType::OK);
                    return true;
                }
            return false;
        }));
        ASSERT_TRUE(testsupport::runUntil([&] { return !controller->model().message(); }));
    }
};

} // namespace

TEST(SettingsPanesGui, ShowingEveryPaneWritesNothing) {
    Fixture f;
    // A document far from the defaults, with values no picker lists.
    BrowserPreferences values;
    values.startup = StartupPage::homepage;
    values.newTab = NewTabPage::homepage;
    values.homepage = "https://home.example/";
    values.handoff = false;
    values.openTabsNextToCurrent = true;
    values.swipeNavigation = false;
    values.appearance = BrowserAppearance::dark;
    values.showBookmarkButton = false;
    values.pageZoom = 133;
    values.minimumFontSize = 13;
    values.setReaderFontSize(24);
    testsupport::writeFile(f.dir / "preferences.json", encodeBrowserPreferences(values));
    const std::string before = f.document();
    f.open(Section::general);
    for (Section section : Section::allCases())
        f.controller->model().select(section);
    f.controller->model().select(Section::appearance);
    testsupport::drainMainLoop();
    EXPECT_EQ(f.document(), before);
    EXPECT_EQ(f.store->values(), values);

    // The pickers show the stored rows, and none for a value they do not list.
    std::vector<Gtk::DropDown*> pickers = testsupport::descendants<Gtk::DropDown>(f.pane());
    ASSERT_EQ(pickers.size(), 4u);
    EXPECT_EQ(pickers[0]->get_selected(), 2u); // Dark
    EXPECT_EQ(pickers[1]->get_selected(), 4u); // 24 pt
    EXPECT_EQ(pickers[2]->get_selected(), GTK_INVALID_LIST_POSITION);
    EXPECT_EQ(pickers[3]->get_selected(), GTK_INVALID_LIST_POSITION);
    std::vector<Gtk::Switch*> toggles = testsupport::descendants<Gtk::Switch>(f.pane());
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_TRUE(toggles[0]->get_active());
    EXPECT_FALSE(toggles[1]->get_active());
}

TEST(SettingsPanesGui, EachControlWritesItsOneField) {
    Fixture f;
    f.open(Section::appearance);
    std::vector<Gtk::DropDown*> pickers = testsupport::descendants<Gtk::DropDown>(f.pane());
    ASSERT_EQ(pickers.size(), 4u);
    // Defaults: System, 19 pt, 100%, Website default.
    EXPECT_EQ(pickers[0]->get_selected(), 0u);
    EXPECT_EQ(pickers[1]->get_selected(), 2u);
    EXPECT_EQ(pickers[2]->get_selected(), 5u);
    EXPECT_EQ(pickers[3]->get_selected(), 0u);
    EXPECT_FALSE(f.store->values().readerTextSize.has_value());

    BrowserPreferences expected;
    pickers[0]->set_selected(2);
    expected.appearance = BrowserAppearance::dark;
    EXPECT_EQ(json(f.store->values()), json(expected));
    pickers[1]->set_selected(3);
    pickers[1]->set_selected(2); // 19 pt chosen: now stored
    expected.setReaderFontSize(19);
    EXPECT_EQ(json(f.store->values()), json(expected));
    pickers[2]->set_selected(7);
    expected.pageZoom = 125;
    pickers[3]->set_selected(0);
    pickers[3]->set_selected(4);
    expected.minimumFontSize = 12;
    testsupport::descendants<Gtk::Switch>(f.pane())[1]->set_active(false);
    expected.showBookmarkButton = false;
    EXPECT_EQ(json(f.store->values()), json(expected));
    EXPECT_EQ(f.document(), json(expected));

    // A change from elsewhere shows at once.
    f.controller->model().confirm(SettingsConfirmation::reset());
    EXPECT_EQ(pickers[0]->get_selected(), 0u);
    EXPECT_TRUE(testsupport::descendants<Gtk::Switch>(f.pane())[1]->get_active());

    f.controller->model().select(Section::tabs);
    std::vector<Gtk::Switch*> toggles = testsupport::descendants<Gtk::Switch>(f.pane());
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_FALSE(toggles[0]->get_active());
    EXPECT_TRUE(toggles[1]->get_active());
    EXPECT_TRUE(toggles[2]->get_active());
    toggles[0]->set_active(true);
    EXPECT_TRUE(f.store->values().openTabsNextToCurrent);
    std::vector<std::string> texts = labelTexts(f.pane());
    for (const char* text : {"Tab behavior", "Shortcuts", "New tab", "Ctrl+T", "Close tab", "Ctrl+W",
                             "Reopen closed tab", "Shift+Ctrl+T", "Swipe to go back or forward"})
        EXPECT_TRUE(contains(texts, text)) << text;
}

TEST(SettingsPanesGui, GeneralPaneHomepageAndDefaultBrowser) {
    Fixture f;
    f.open(Section::general);
    Gtk::Widget& pane = f.pane();
    std::vector<std::string> texts = labelTexts(pane);
    for (const char* text :
         {"Startup", "On startup", "New tabs open with", "Homepage", "Default browser", "Another browser",
          "Apple Continuity", "Handoff", "Show Safari tabs from iPhone"})
        EXPECT_TRUE(contains(texts, text)) << text;

    std::vector<Gtk::Entry*> entries;
    for (Gtk::Entry* entry : testsupport::descendants<Gtk::Entry>(pane))
        if (entry->get_name() == "homepage")
            entries.push_back(entry);
    ASSERT_EQ(entries.size(), 1u);
    Gtk::Entry& field = *entries.front();
    std::vector<Gtk::Button*> buttons;
    for (Gtk::Button* button : testsupport::descendants<Gtk::Button>(pane))
        if (button->get_label() == "Save" || button->get_label() == "Make Default\u2026")
            buttons.push_back(button);
    ASSERT_EQ(buttons.size(), 2u);
    Gtk::Button& save = *buttons[0];
    testsupport::WidgetImage image;
    ASSERT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(f.controller->window().gobj()));
        return !image.empty();
    }));
    fs::create_directories(testsupport::screenshotFolder());
    image.savePng(testsupport::screenshotFolder() / "settings-general.png");
    EXPECT_TRUE(buttons[1]->get_sensitive());

    EXPECT_EQ(text(field), BrowserPreferences().homepage);
    EXPECT_FALSE(save.get_sensitive());
    field.set_text("start.example");
    EXPECT_TRUE(save.get_sensitive());
    press(save);
    EXPECT_EQ(f.store->values().homepage, "https://start.example");
    EXPECT_EQ(text(field), "https://start.example");
    EXPECT_FALSE(save.get_sensitive());
    field.set_text("not a homepage");
    g_signal_emit_by_name(field.gobj(), "activate");
    EXPECT_EQ(f.controller->model().message(), std::string(homepageRejected));
    EXPECT_EQ(text(field), "not a homepage");
    f.controller->model().dismissMessage();

    // The draft survives a change of section.
    f.controller->model().select(Section::tabs);
    f.controller->model().select(Section::general);
    for (Gtk::Entry* entry : testsupport::descendants<Gtk::Entry>(f.pane()))
        if (entry->get_name() == "homepage") {
            EXPECT_EQ(text(*entry), "not a homepage");
        }

    std::vector<Gtk::Button*> again;
    for (Gtk::Button* button : testsupport::descendants<Gtk::Button>(f.pane()))
        if (button->get_label() == "Make Default\u2026")
            again.push_back(button);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0]->get_sensitive());
    press(*again[0]);
    EXPECT_TRUE(f.isDefault);
    EXPECT_FALSE(again[0]->get_sensitive());
    EXPECT_TRUE(contains(labelTexts(f.pane()), "Vannic Ostrel"));
}

TEST(SettingsPanesGui, TextsSayWhatTheBrowserDoesOnThisSystem) {
    Fixture f;
    f.open(Section::general);
    // The texts that name what this system does, each in its section and row order.
    struct Case {
        Section section;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases{
        {Section::general,
         {"Handoff",
          "Handoff is not available on Linux, so pages are not passed to or from your other devices.",
          "Show Safari tabs from iPhone",
          "iPhone tabs come from Safari\u2019s iCloud Tabs cache, which Linux does not sync, so the iPhone "
          "Tabs menu usually has none to show."}},
        {Section::search,
         {"Suggestions come from this computer. Queries go to your search engine when you submit them."}},
        {Section::downloads, {"Show completed downloads in the file manager"}},
        {Section::advanced,
         {"Allow Web Inspector",
          "Inspect Vannic Ostrel pages with Inspect Element in a page\u2019s context menu."}},
    };
    for (const Case& c : cases) {
        f.controller->model().select(c.section);
        std::vector<std::string> texts = labelTexts(f.pane());
        auto at = texts.begin();
        for (const std::string& text : c.texts) {
            at = std::find(at, texts.end(), text);
            EXPECT_NE(at, texts.end()) << c.section.title() << ": " << text;
        }
    }
    // No pane names another system's parts; the browsers it imports from and the Apple
    // services it works with keep their names.
    for (Section section : Section::allCases()) {
        f.controller->model().select(section);
        for (const std::string& text : labelTexts(f.pane()))
            for (const char* foreign : {"Finder", "Mac ", "Mac.", "macOS", "Develop menu", "Safari Web"})
                EXPECT_EQ(text.find(foreign), std::string::npos) << section.title() << ": " << text;
    }
}

TEST(SettingsPanesGui, DownloadsPaneFolderButtonsAndToggles) {
    Fixture f;
    f.open(Section::downloads);
    auto folderShown = [&] {
        for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(f.pane()))
            if (label->has_css_class("dim-label") && label->get_text().find('/') == 0)
                return std::string(label->get_text());
        return std::string();
    };
    for (const char* text : {"Save location", "Folder", "Ask where to save each file",
                             "Show completed downloads in the file manager"})
        EXPECT_TRUE(contains(labelTexts(f.pane()), text)) << text;
    EXPECT_EQ(folderShown(), userDownloadsFolder().string());
    Gtk::Button& useDefault = button(f.pane(), "Use Downloads Folder");
    EXPECT_FALSE(useDefault.get_sensitive());
    EXPECT_TRUE(button(f.pane(), "Choose Folder\u2026").get_sensitive());

    press(button(f.pane(), "Choose Folder\u2026"));
    EXPECT_TRUE(f.controller->model().chooseFolder());
    const fs::path chosen = f.dir / "Saved_&_Kept";
    fs::create_directories(chosen);
    f.controller->model().folderChosen(chosen);
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.controller->model().chooseFolder(); }));
    EXPECT_EQ(f.store->values().downloadsFolder, chosen.string());
    EXPECT_EQ(folderShown(), chosen.string());
    EXPECT_TRUE(useDefault.get_sensitive());
    saveImage(f.controller->window(), "settings-downloads.png");

    // A folder removed since is still shown, and handed to the desktop as it is.
    fs::remove(chosen);
    f.controller->model().select(Section::general);
    f.controller->model().select(Section::downloads);
    EXPECT_EQ(folderShown(), chosen.string());
    press(button(f.pane(), "Open Download Folder"));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], std::string(Glib::filename_to_uri(chosen.string())));
    EXPECT_EQ(f.controller->model().message(), std::nullopt);

    press(button(f.pane(), "Use Downloads Folder"));
    EXPECT_EQ(f.store->values().downloadsFolder, std::nullopt);
    EXPECT_FALSE(button(f.pane(), "Use Downloads Folder").get_sensitive());
    EXPECT_EQ(folderShown(), userDownloadsFolder().string());

    toggle(f.pane(), "Ask where to save each file").set_active(true);
    toggle(f.pane(), "Show completed downloads in the file manager").set_active(true);
    BrowserPreferences expected;
    expected.askWhereToSave = true;
    expected.revealFinishedDownloads = true;
    EXPECT_EQ(json(f.store->values()), json(expected));
}

TEST(SettingsPanesGui, PasswordsPaneFollowsTheExtensionList) {
    Fixture f;
    std::vector<SettingsExtension> installed;
    int openPasswords = 0, installPasswords = 0;
    f.actions.installedExtensions = [&] { return installed; };
    f.actions.openPasswords = [&] { ++openPasswords; };
    f.actions.installPasswords = [&] { ++installPasswords; };
    installed.push_back({"abcdefghijklmnopabcdefghijklmnop", "Other", true});
    f.open(Section::passwords);
    EXPECT_TRUE(contains(labelTexts(f.pane()), "Apple Passwords"));
    EXPECT_TRUE(contains(
        labelTexts(f.pane()),
        "Your Apple Passwords stay in iCloud Keychain. In-browser autofill and saving are pending."));
    Gtk::Button& install = button(f.pane(), "Install iCloud Passwords Extension\u2026");
    EXPECT_TRUE(install.get_sensitive());
    press(install);
    EXPECT_TRUE(button(f.pane(), "Open Passwords").get_sensitive());
    press(button(f.pane(), "Open Passwords"));
    EXPECT_EQ(installPasswords, 1);
    EXPECT_EQ(openPasswords, 1);

    // Installed, even disabled: the button turns off without reopening the window.
    installed.push_back({std::string(passwordsExtensionID), "iCloud Passwords", false});
    f.controller->extensionsChanged();
    EXPECT_FALSE(install.get_sensitive());
    installed.pop_back();
    f.controller->extensionsChanged();
    EXPECT_TRUE(install.get_sensitive());

    // Without an extension host the closures are unset: the buttons do nothing.
    Fixture alone;
    alone.open(Section::passwords);
    Gtk::Button& unhosted = button(alone.pane(), "Install iCloud Passwords Extension\u2026");
    EXPECT_TRUE(unhosted.get_sensitive());
    press(unhosted);
    // Nothing to open: the button shows disabled.
    EXPECT_FALSE(button(alone.pane(), "Open Passwords").get_sensitive());
    press(button(alone.pane(), "Open Passwords"));
    EXPECT_EQ(alone.controller->model().message(), std::nullopt);
}

TEST(SettingsPanesGui, ExtensionsPaneDrawsTheListAndOnlyAsksTheShell) {
    Fixture f;
    std::vector<SettingsExtension> installed;
    std::vector<std::string> calls;
    f.actions.installedExtensions = [&] { return installed; };
    f.actions.installFromStore = [&] { calls.push_back("store"); };
    f.actions.installUnpacked = [&] { calls.push_back("unpacked"); };
    f.actions.setExtensionEnabled = [&](const std::string& id, ExtensionEnabled enabled) {
        calls.push_back(id + (enabled == ExtensionEnabled::yes ? " on" : " off"));
    };
    f.actions.removeExtension = [&](const std::string& id) { calls.push_back("remove " + id); };
    f.open(Section::extensions);
    auto noteShown = [&] {
        for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(f.pane()))
            if (label->get_text() == "No extensions installed")
                return label->is_drawable();
        return false;
    };
    std::vector<std::string> texts = labelTexts(f.pane());
    for (const char* text : {"Install", "Installed extensions"})
        EXPECT_TRUE(contains(texts, text)) << text;
    EXPECT_TRUE(noteShown());
    EXPECT_TRUE(testsupport::descendants<Gtk::Switch>(f.pane()).empty());
    press(button(f.pane(), "Install from Chrome Web Store\u2026"));
    press(button(f.pane(), "Install Unpacked Extension\u2026"));
    EXPECT_EQ(calls, (std::vector<std::string>{"store", "unpacked"}));
    calls.clear();

    // Names from manifests, verbatim; two of one name are two rows.
    const std::string odd = "_Tools_ & <i>More</i> %@ __MSG_name__";
    installed = {{"AAA", odd, true}, {"BBB", "Twin", false}, {"CCC", "Twin", true}};
    f.controller->extensionsChanged();
    texts = labelTexts(f.pane());
    EXPECT_FALSE(noteShown());
    std::vector<Gtk::Switch*> toggles = testsupport::descendants<Gtk::Switch>(f.pane());
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_TRUE(contains(texts, odd));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Twin"), 2);
    EXPECT_EQ(
        std::vector<bool>({toggles[0]->get_active(), toggles[1]->get_active(), toggles[2]->get_active()}),
        (std::vector<bool>{true, false, true}));
    for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(f.pane()))
        if (label->get_text().raw() == odd) {
            EXPECT_EQ(std::string(label->get_label()), odd);
        }
    saveImage(f.controller->window(), "settings-extensions-pane.png");

    // A switch only asks; the list read again, unchanged, puts it back.
    toggles[2]->set_active(false);
    toggles[1]->set_active(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"CCC off", "BBB on"}));
    EXPECT_EQ(f.controller->model().extensions(), installed);
    // Another change of the window leaves the switch as the user turned it.
    f.controller->model().setWebsiteDraft("elsewhere");
    EXPECT_FALSE(toggles[2]->get_active());
    f.controller->extensionsChanged();
    EXPECT_TRUE(toggles[2]->get_active());
    EXPECT_FALSE(toggles[1]->get_active());
    EXPECT_EQ(calls.size(), 2u) << "putting a switch back asks for nothing";

    // Remove… asks first, for its own row's extension; confirming removes that one only.
    std::vector<Gtk::Button*> removes;
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(f.pane()))
        if (std::string(candidate->get_label()) == "Remove\u2026")
            removes.push_back(candidate);
    ASSERT_EQ(removes.size(), 3u);
    press(*removes[1]);
    ASSERT_TRUE(f.controller->model().confirmation());
    EXPECT_EQ(f.controller->model().confirmation()->extension, installed[1]);
    EXPECT_EQ(calls.size(), 2u);
    Gtk::MessageDialog* alert = nullptr;
    ASSERT_TRUE(testsupport::runUntil([&] {
        for (Gtk::Window* top : Gtk::Window::list_toplevels())
            if (auto* shown = dynamic_cast<Gtk::MessageDialog*>(top);
                shown && shown->get_visible() && shown->get_transient_for() == &f.controller->window())
                alert = shown;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->property_text().get_value(), "Remove Twin?");
    press(button(*alert, "Remove Extension"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !f.controller->model().confirmation(); }));
    EXPECT_EQ(calls.back(), "remove BBB");

    // The row removed, the list follows; emptied, the note is back.
    installed.erase(installed.begin() + 1);
    f.controller->extensionsChanged();
    EXPECT_EQ(testsupport::descendants<Gtk::Switch>(f.pane()).size(), 2u);
    installed.clear();
    f.controller->extensionsChanged();
    EXPECT_TRUE(testsupport::descendants<Gtk::Switch>(f.pane()).empty());
    EXPECT_TRUE(noteShown());

    // Without the shell's closures the buttons do nothing.
    Fixture alone;
    alone.open(Section::extensions);
    press(button(alone.pane(), "Install from Chrome Web Store\u2026"));
    press(button(alone.pane(), "Install Unpacked Extension\u2026"));
    EXPECT_EQ(alone.controller->model().message(), std::nullopt);
}

TEST(SettingsPanesGui, PerformanceImportAdvancedAndAboutPanes) {
    Fixture f;
    std::vector<BrowserImportSource> imports;
    f.actions.importData = [&](BrowserImportSource source) { imports.push_back(source); };
    f.open(Section::performance);
    Gtk::Switch& restore = toggle(f.pane(), "Load restored background tabs when selected");
    EXPECT_FALSE(restore.get_active());
    EXPECT_FALSE(f.store->values().delayedTabRestore.has_value());
    restore.set_active(true);
    EXPECT_EQ(f.store->values().delayedTabRestore, true);
    restore.set_active(false);
    EXPECT_EQ(f.store->values().delayedTabRestore, false); // present from now on
    EXPECT_NE(f.document().find("delayedTabRestore"), std::string::npos);

    f.controller->model().select(Section::importData);
    const std::string before = f.document();
    press(button(f.pane(), "Choose Chrome Profile\u2026"));
    press(button(f.pane(), "Choose Export File\u2026"));
    EXPECT_EQ(imports, (std::vector{BrowserImportSource::chromeProfile, BrowserImportSource::exportFile}));
    EXPECT_EQ(f.document(), before);
    for (const char* text :
         {"Chrome", "Safari and files",
          "Imports are merged into the current profile. History follows its retention settings."})
        EXPECT_TRUE(contains(labelTexts(f.pane()), text)) << text;

    f.controller->model().select(Section::advanced);
    std::vector<std::string> texts = labelTexts(f.pane());
    auto developer = std::find(texts.begin(), texts.end(), "Developer tools");
    auto reset = std::find(texts.begin(), texts.end(), "Reset");
    ASSERT_NE(developer, texts.end());
    ASSERT_NE(reset, texts.end());
    EXPECT_LT(developer, reset);
    toggle(f.pane(), "Allow Web Inspector").set_active(true);
    EXPECT_TRUE(f.store->values().webInspector);
    press(button(f.pane(), "Reset Settings\u2026"));
    EXPECT_EQ(f.controller->model().confirmation(), SettingsConfirmation::reset());
    f.controller->model().confirm(*f.controller->model().confirmation());
    f.controller->model().dismissConfirmation();
    EXPECT_FALSE(f.store->values().webInspector);
    EXPECT_FALSE(toggle(f.pane(), "Allow Web Inspector").get_active());

    f.controller->model().select(Section::about);
    texts = labelTexts(f.pane());
    const std::string engine =
        engineText(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
    EXPECT_EQ(engine.rfind("WebKitGTK 2.", 0), 0u);
    for (const std::string& text :
         {std::string("Browser"), std::string("Vannic Ostrel"), std::string("Version"),
          versionText(buildVersion()), std::string("Engine"), engine})
        EXPECT_TRUE(contains(texts, text)) << text;
    press(button(f.pane(), "Official website"));
    EXPECT_EQ(f.opened, (std::vector<std::string>{officialWebsite}));
    saveImage(f.controller->window(), "settings-about.png");
}

namespace {
// The profile rows: each name with "Current" or its Switch button.
std::vector<std::pair<std::string, std::string>> profileRows(Gtk::Widget& pane) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (Gtk::ListBoxRow* row : testsupport::descendants<Gtk::ListBoxRow>(pane)) {
        std::vector<Gtk::Label*> labels = testsupport::descendants<Gtk::Label>(*row);
        std::vector<Gtk::Button*> buttons = testsupport::descendants<Gtk::Button>(*row);
        if (labels.empty())
            continue;
        if (labels.size() == 2 && labels[1]->get_text() == "Current")
            rows.emplace_back(labels[0]->get_text(), "Current");
        else if (buttons.size() == 1 && buttons[0]->get_label() == "Switch")
            rows.emplace_back(labels[0]->get_text(), "Switch");
    }
    return rows;
}
using Rows = std::vector<std::pair<std::string, std::string>>;
} // namespace

TEST(SettingsPanesGui, ProfilesPaneCreatesRenamesAndSwitches) {
    Fixture f;
    std::vector<platform::Uuid> switches;
    // The shell's closures, as far as the catalogue goes: a switch selects the profile and
    // replaces the settings window, a rename renames it and retitles the window.
    f.actions.switchProfile = [&](const platform::Uuid& id) {
        switches.push_back(id);
        f.profiles.select(id);
        f.replace(Section::profiles);
    };
    f.actions.renameProfile = [&](const platform::Uuid& id, const std::string& name) {
        f.profiles.rename(id, name);
        f.controller->updateTitle();
    };
    f.open(Section::profiles);
    EXPECT_EQ(profileRows(f.pane()), (Rows{{"Default", "Current"}}));
    std::vector<std::string> texts = labelTexts(f.pane());
    EXPECT_TRUE(contains(texts, "Browsing profiles"));
    EXPECT_TRUE(contains(texts, "New profile"));
    auto renameShown = [&] {
        for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(f.pane()))
            if (std::string(label->get_text()) == "Rename current profile")
                return label->is_drawable();
        return false;
    };
    EXPECT_FALSE(renameShown());

    // Create: disabled for blank text, yet Return explains.
    std::vector<Gtk::Entry*> fields = testsupport::descendants<Gtk::Entry>(f.pane());
    ASSERT_EQ(fields.size(), 2u);
    Gtk::Entry& name = *fields[0];
    Gtk::Button& create = button(f.pane(), "Create");
    EXPECT_FALSE(create.get_sensitive());
    name.set_text("   ");
    EXPECT_FALSE(create.get_sensitive());
    g_signal_emit_by_name(name.gobj(), "activate");
    EXPECT_EQ(f.controller->model().message(),
              std::string("Enter a profile name between 1 and 48 characters."));
    f.answerMessage();
    name.set_text("default");
    press(create);
    EXPECT_EQ(f.controller->model().message(), std::string("A profile with this name already exists."));
    EXPECT_EQ(text(name), "default");
    f.answerMessage();

    name.set_text("  Work  ");
    EXPECT_TRUE(create.get_sensitive());
    press(create);
    EXPECT_EQ(text(name), "");
    name.set_text("_Sales & <b>Ops</b>");
    g_signal_emit_by_name(name.gobj(), "activate");
    EXPECT_EQ(profileRows(f.pane()),
              (Rows{{"Default", "Current"}, {"Work", "Switch"}, {"_Sales & <b>Ops</b>", "Switch"}}));
    EXPECT_EQ(f.profiles.selected().id, BrowserProfile::primaryID());
    EXPECT_FALSE(renameShown());
    std::vector<Gtk::Button*> switchButtons;
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(f.pane()))
        if (candidate->get_label() == "Switch")
            switchButtons.push_back(candidate);
    ASSERT_EQ(switchButtons.size(), 2u);
    for (Gtk::Label* label : testsupport::descendants<Gtk::Label>(f.pane())) {
        EXPECT_FALSE(label->get_use_markup());
        EXPECT_FALSE(label->get_use_underline());
    }
    saveImage(f.controller->window(), "settings-profiles.png");

    // Switching: the shell replaces the window, which opens on Profiles for the new one.
    const platform::Uuid sales = f.profiles.all()[2].id;
    SettingsWindowController* old = f.controller.get();
    press(*switchButtons[1]);
    EXPECT_EQ(switches, (std::vector{sales}));
    ASSERT_TRUE(
        testsupport::runUntil([&] { return f.controller.get() != old && f.controller->isVisible(); }));
    ASSERT_TRUE(testsupport::runUntil([&] { return f.controller->window().get_mapped(); }));
    EXPECT_EQ(profileRows(f.pane()),
              (Rows{{"Default", "Switch"}, {"Work", "Switch"}, {"_Sales & <b>Ops</b>", "Current"}}));
    EXPECT_EQ(f.controller->window().get_title(), "Vannic Ostrel Settings \u2014 _Sales & <b>Ops</b>");
    EXPECT_TRUE(renameShown());

    fields = testsupport::descendants<Gtk::Entry>(f.pane());
    ASSERT_EQ(fields.size(), 2u);
    Gtk::Entry& rename = *fields[1];
    Gtk::Button& save = button(f.pane(), "Save");
    EXPECT_EQ(text(rename), "_Sales & <b>Ops</b>");
    EXPECT_FALSE(save.get_sensitive());
    rename.set_text("work");
    EXPECT_TRUE(save.get_sensitive());
    press(save);
    EXPECT_EQ(f.controller->model().message(), std::string("A profile with this name already exists."));
    EXPECT_EQ(text(rename), "work");
    f.answerMessage();
    rename.set_text(" Home ");
    g_signal_emit_by_name(rename.gobj(), "activate");
    EXPECT_EQ(text(rename), "Home");
    EXPECT_FALSE(save.get_sensitive());
    EXPECT_EQ(f.profiles.selected().name, "Home");
    EXPECT_EQ(f.controller->window().get_title(), "Vannic Ostrel Settings \u2014 Home");
    EXPECT_EQ(profileRows(f.pane()), (Rows{{"Default", "Switch"}, {"Work", "Switch"}, {"Home", "Current"}}));

    // Back to the built-in profile: no rename section.
    old = f.controller.get();
    press(*testsupport::descendants<Gtk::Button>(f.pane()).front());
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return f.controller.get() != old && f.controller->window().get_mapped(); }));
    EXPECT_EQ(switches.back(), BrowserProfile::primaryID());
    EXPECT_EQ(profileRows(f.pane()), (Rows{{"Default", "Current"}, {"Work", "Switch"}, {"Home", "Switch"}}));
    EXPECT_FALSE(renameShown());
}

TEST(SettingsPanesGui, AHandEditedCatalogueShowsDistinctRowsAndRewritesNothing) {
    testsupport::initGui();
    testsupport::TempDir dir;
    // Names creating refuses: the built-in profile's, a bell, a direction override, and
    // two that differ only in letter case.
    const std::string document =
        R"({"additional":[{"id":"11111111-2222-3333-4444-555555555555","name":"Default"},)"
        R"({"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","name":"Work\u0007Place"},)"
        R"({"id":"99999999-8888-7777-6666-555555555555","name":"work\u0007place"},)"
        R"({"id":"12345678-1234-1234-1234-123456789ABC","name":"Home\u202E"}],)"
        R"("selected":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"})";
    testsupport::writeFile(dir / "profiles.json", document);
    PreferencesStore store(dir / "profile");
    BrowserProfiles profiles(dir.path());
    ASSERT_FALSE(profiles.readError());
    std::vector<std::string> renames;
    SettingsActions actions;
    actions.renameProfile = [&](const platform::Uuid&, const std::string& name) { renames.push_back(name); };
    SettingsWindowController controller({store, profiles, nullptr, Section::profiles, actions});
    controller.showWindow();
    ASSERT_TRUE(testsupport::runUntil([&] { return controller.window().get_mapped(); }));
    Gtk::Widget& pane = *controller.view().detail().form().get_child();

    EXPECT_EQ(profileRows(pane), (Rows{{"Default", "Switch"},
                                       {"Default (2)", "Switch"},
                                       {"Work\uFFFDPlace", "Current"},
                                       {"work\uFFFDplace (2)", "Switch"},
                                       {"Home\uFFFD", "Switch"}}));
    EXPECT_EQ(controller.window().get_title(), "Vannic Ostrel Settings \u2014 Work\uFFFDPlace");
    // The Switch buttons say which row they switch to.
    std::vector<Gtk::Button*> switches;
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(pane))
        if (candidate->get_label() == "Switch")
            switches.push_back(candidate);
    ASSERT_EQ(switches.size(), 4u);
    const std::vector<std::string> expected{"Switch to Default", "Switch to Default (2)",
                                            "Switch to work\uFFFDplace (2)", "Switch to Home\uFFFD"};
    for (std::size_t i = 0; i < switches.size(); ++i) {
        char* differs = gtk_test_accessible_check_property(
            GTK_ACCESSIBLE(switches[i]->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, expected[i].c_str());
        EXPECT_EQ(differs, nullptr) << expected[i] << " / " << (differs ? differs : "");
        g_free(differs);
    }
    // The rename field shows the name as the row does, with nothing to save yet.
    std::vector<Gtk::Entry*> fields = testsupport::descendants<Gtk::Entry>(pane);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(text(*fields[1]), "Work\uFFFDPlace");
    EXPECT_FALSE(button(pane, "Save").get_sensitive());
    saveImage(controller.window(), "settings-profiles-hand-edited.png");
    EXPECT_TRUE(renames.empty());
    EXPECT_EQ(testsupport::readFile(dir / "profiles.json"), document);
}

namespace {
// The picker in the row labelled `label`.
Gtk::DropDown& picker(Gtk::Widget& root, const std::string& label) {
    for (Gtk::DropDown* candidate : testsupport::descendants<Gtk::DropDown>(root))
        for (Gtk::Label* text : testsupport::descendants<Gtk::Label>(*candidate->get_parent()))
            if (std::string(text->get_text()) == label && candidate->is_drawable())
                return *candidate;
    throw std::runtime_error("no picker " + label);
}

} // namespace

TEST(SettingsPanesGui, SearchAndPrivacyPanes) {
    Fixture f;
    BrowserPreferences stored;
    stored.addressSuggestions = false;
    stored.bookmarkSuggestions = false;
    testsupport::writeFile(f.dir / "preferences.json", encodeBrowserPreferences(stored));
    f.open(Section::search);
    EXPECT_EQ(picker(f.pane(), "Address bar search engine").get_selected(), 1u); // Google
    Gtk::Switch& history = toggle(f.pane(), "Include history");
    Gtk::Switch& bookmarks = toggle(f.pane(), "Include bookmarks");
    // Greyed out with their labels, and showing what is stored.
    EXPECT_TRUE(history.get_active());
    EXPECT_FALSE(bookmarks.get_active());
    EXPECT_FALSE(history.is_sensitive());
    EXPECT_FALSE(bookmarks.get_parent()->get_sensitive());
    toggle(f.pane(), "Show local suggestions").set_active(true);
    EXPECT_TRUE(history.is_sensitive());
    EXPECT_TRUE(bookmarks.is_sensitive());
    BrowserPreferences expected = stored;
    expected.addressSuggestions = true;
    EXPECT_EQ(json(f.store->values()), json(expected));
    picker(f.pane(), "Address bar search engine").set_selected(3);
    expected.searchEngine = SearchEngine::brave;
    EXPECT_EQ(json(f.store->values()), json(expected));

    f.controller->model().select(Section::privacy);
    for (const char* text :
         {"Browsing data", "Blocking cookies can prevent sign-in and break some sites.",
          "Connection security", "HTTP pages are blocked unless you add an exception in Websites."})
        EXPECT_TRUE(contains(labelTexts(f.pane()), text)) << text;
    picker(f.pane(), "Keep history").set_selected(4);
    expected.historyRetention = HistoryRetention::never;
    toggle(f.pane(), "Block all cookies").set_active(true);
    expected.blockAllCookies = true;
    toggle(f.pane(), "Require HTTPS for web pages").set_active(true);
    expected.httpsOnly = true;
    EXPECT_EQ(json(f.store->values()), json(expected));
    EXPECT_EQ(f.document(), json(expected));
    press(button(f.pane(), "Clear History\u2026"));
    EXPECT_EQ(f.controller->model().confirmation(), SettingsConfirmation::history());
    press(button(f.pane(), "Clear Cache\u2026"));
    EXPECT_EQ(f.controller->model().confirmation(), SettingsConfirmation::cache());
    f.controller->model().dismissConfirmation();
    EXPECT_EQ(json(f.store->values()), json(expected)); // the buttons clear nothing themselves
}

TEST(SettingsPanesGui, WebsitesPaneAddsEditsAndRemovesExceptions) {
    Fixture f;
    std::optional<std::string> current = "Docs.Example.NET";
    f.actions.currentHost = [&] { return current; };
    f.open(Section::websites);
    Gtk::Widget& pane = f.pane();
    EXPECT_TRUE(toggle(pane, "Allow JavaScript").get_active());
    EXPECT_FALSE(toggle(pane, "Allow automatic pop-up windows").get_active());
    EXPECT_EQ(picker(pane, "Camera").get_selected(), 0u);
    toggle(pane, "Allow JavaScript").set_active(false);
    picker(pane, "Microphone").set_selected(2);
    picker(pane, "Media autoplay in new tabs").set_selected(3);
    BrowserPreferences expected;
    expected.javaScript = false;
    expected.microphone = SiteRule::block;
    expected.autoplay = Autoplay::blockAll;
    EXPECT_EQ(json(f.store->values()), json(expected));

    // No exceptions: neither the Website picker nor an editor.
    EXPECT_THROW(picker(pane, "Website"), std::runtime_error);
    EXPECT_THROW(picker(pane, "Page zoom"), std::runtime_error);
    std::vector<Gtk::Entry*> fields;
    for (Gtk::Entry* entry : testsupport::descendants<Gtk::Entry>(pane))
        if (GTK_IS_ENTRY(entry->gobj()) && std::string(entry->get_placeholder_text()) == websiteSample)
            fields.push_back(entry);
    ASSERT_EQ(fields.size(), 1u);
    Gtk::Entry& host = *fields[0];
    Gtk::Button& add = button(pane, "Add");
    EXPECT_FALSE(add.get_sensitive());
    g_signal_emit_by_name(host.gobj(), "activate");
    EXPECT_EQ(f.controller->model().message(), std::string(websiteRejected));
    f.answerMessage();

    host.set_text("https://WWW.Example.com:8443/a?b=c");
    EXPECT_TRUE(add.get_sensitive());
    press(add);
    EXPECT_EQ(text(host), "");
    EXPECT_EQ(f.controller->model().selectedWebsite(), "www.example.com");
    Gtk::DropDown& website = picker(pane, "Website");
    EXPECT_EQ(website.get_selected(), 1u);
    // A new entry reads as the defaults.
    EXPECT_EQ(picker(pane, "JavaScript").get_selected(), 0u);
    EXPECT_EQ(picker(pane, "Page zoom").get_selected(), 0u);
    EXPECT_FALSE(toggle(pane, "Allow HTTP connections").get_active());
    std::vector<std::string> texts = labelTexts(pane);
    EXPECT_TRUE(contains(texts, "Use default"));

    picker(pane, "JavaScript").set_selected(2);
    picker(pane, "Page zoom").set_selected(2);
    toggle(pane, "Allow HTTP connections").set_active(true);
    WebsiteRules rules;
    rules.javaScript = SiteRule::block;
    rules.pageZoom = 67;
    rules.allowHTTP = true;
    expected.websites["www.example.com"] = rules;
    EXPECT_EQ(json(f.store->values()), json(expected));
    picker(pane, "Page zoom").set_selected(0); // "Use default" keeps the entry
    expected.websites["www.example.com"].pageZoom.reset();
    EXPECT_EQ(json(f.store->values()), json(expected));

    // "Use Current Website" adds the shell's host, lower-cased; the picker lists keys in order.
    press(button(pane, "Use Current Website"));
    expected.websites["docs.example.net"] = WebsiteRules{};
    EXPECT_EQ(json(f.store->values()), json(expected));
    EXPECT_EQ(f.controller->model().selectedWebsite(), "docs.example.net");
    auto* list = dynamic_cast<Gtk::StringList*>(website.get_model().get());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->get_n_items(), 3u);
    EXPECT_EQ(list->get_string(0), "Choose a website");
    EXPECT_EQ(list->get_string(1), "docs.example.net");
    EXPECT_EQ(list->get_string(2), "www.example.com");
    EXPECT_EQ(website.get_selected(), 1u);
    EXPECT_EQ(picker(pane, "JavaScript").get_selected(), 0u);
    saveImage(f.controller->window(), "settings-websites.png");

    website.set_selected(2);
    EXPECT_EQ(picker(pane, "JavaScript").get_selected(), 2u);
    website.set_selected(0);
    EXPECT_EQ(f.controller->model().selectedWebsite(), std::nullopt);
    EXPECT_THROW(picker(pane, "JavaScript"), std::runtime_error);
    website.set_selected(2);
    press(button(pane, "Remove Exception"));
    expected.websites.erase("www.example.com");
    EXPECT_EQ(json(f.store->values()), json(expected));
    EXPECT_EQ(f.controller->model().selectedWebsite(), std::nullopt);
    EXPECT_THROW(picker(pane, "Page zoom"), std::runtime_error);

    // Without a current host there is no such button.
    current.reset();
    f.controller->model().select(Section::general);
    f.controller->model().select(Section::websites);
    for (Gtk::Button* candidate : testsupport::descendants<Gtk::Button>(f.pane()))
        if (std::string(candidate->get_label()) == "Use Current Website") {
            EXPECT_FALSE(candidate->is_drawable());
        }

    // In dark, as a new window opens once the preference is set.
    platform::Appearance::shared().setPreference(platform::AppearancePreference::dark);
    f.open(Section::websites);
    {
        // Once the theme has been reloaded: the detail's corner is dark.
        testsupport::WidgetImage image;
        ASSERT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(f.controller->window().gobj()));
            if (image.empty())
                return false;
            auto pixel = image.at(image.width - 20, image.height - 20);
            return pixel.red + pixel.green + pixel.blue < 3 * 100;
        }));
        image.savePng(testsupport::screenshotFolder() / "settings-websites-dark.png");
    }
    platform::Appearance::shared().setPreference(platform::AppearancePreference::light);
}
