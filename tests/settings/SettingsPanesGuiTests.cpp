// The General, Tabs and Appearance panes in a real window: what they show, that showing
// them writes nothing, and that each control writes exactly its one field.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include "settings/SettingsForm.h"
#include "settings/SettingsPaneRows.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;
using Section = SettingsSection;

namespace {

// Every widget of type T under `root`, in tree order.
template <typename T> std::vector<T*> find(Gtk::Widget& root) {
    std::vector<T*> out;
    if (auto* match = dynamic_cast<T*>(&root))
        out.push_back(match);
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
        for (T* found : find<T>(*child))
            out.push_back(found);
    return out;
}

// The texts of every label under `root`.
std::vector<std::string> labelTexts(Gtk::Widget& root) {
    std::vector<std::string> out;
    for (Gtk::Label* label : find<Gtk::Label>(root))
        out.push_back(label->get_text());
    return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void press(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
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
    std::unique_ptr<SettingsWindowController> controller;

    Fixture() { testsupport::initGui(); }

    void open(Section section) {
        if (!store)
            store = std::make_unique<PreferencesStore>(dir.path());
        DefaultBrowser browser{[this](const std::string&) { return isDefault; },
                               [this](const std::string&) -> std::optional<std::string> {
                                   isDefault = true;
                                   return std::nullopt;
                               }};
        controller = std::make_unique<SettingsWindowController>(
            SettingsWindowController::Request{*store, profiles, nullptr, section, {}, browser});
        controller->showWindow();
        ASSERT_TRUE(testsupport::runUntil([&] { return controller->window().get_mapped(); }));
    }
    Gtk::Widget& pane() { return *controller->view().detail().form().get_child(); }
    std::string document() { return testsupport::readFile(dir / "preferences.json"); }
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
    std::vector<Gtk::DropDown*> pickers = find<Gtk::DropDown>(f.pane());
    ASSERT_EQ(pickers.size(), 4u);
    EXPECT_EQ(pickers[0]->get_selected(), 2u); // Dark
    EXPECT_EQ(pickers[1]->get_selected(), 4u); // 24 pt
    EXPECT_EQ(pickers[2]->get_selected(), GTK_INVALID_LIST_POSITION);
    EXPECT_EQ(pickers[3]->get_selected(), GTK_INVALID_LIST_POSITION);
    std::vector<Gtk::Switch*> toggles = find<Gtk::Switch>(f.pane());
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_TRUE(toggles[0]->get_active());
    EXPECT_FALSE(toggles[1]->get_active());
}

TEST(SettingsPanesGui, EachControlWritesItsOneField) {
    Fixture f;
    f.open(Section::appearance);
    std::vector<Gtk::DropDown*> pickers = find<Gtk::DropDown>(f.pane());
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
    find<Gtk::Switch>(f.pane())[1]->set_active(false);
    expected.showBookmarkButton = false;
    EXPECT_EQ(json(f.store->values()), json(expected));
    EXPECT_EQ(f.document(), json(expected));

    // A change from elsewhere shows at once.
    f.controller->model().confirm(SettingsConfirmation::reset());
    EXPECT_EQ(pickers[0]->get_selected(), 0u);
    EXPECT_TRUE(find<Gtk::Switch>(f.pane())[1]->get_active());

    f.controller->model().select(Section::tabs);
    std::vector<Gtk::Switch*> toggles = find<Gtk::Switch>(f.pane());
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
    for (const char* text : {"Startup", "On startup", "New tabs open with", "Homepage", "Default browser",
                             "Another browser", "Apple Continuity", "Handoff", "Show Safari tabs from iPhone",
                             "iPhone tabs use Safari\u2019s local cache and require macOS to grant access."})
        EXPECT_TRUE(contains(texts, text)) << text;

    std::vector<Gtk::Entry*> entries;
    for (Gtk::Entry* entry : find<Gtk::Entry>(pane))
        if (entry->get_name() == "homepage")
            entries.push_back(entry);
    ASSERT_EQ(entries.size(), 1u);
    Gtk::Entry& field = *entries.front();
    std::vector<Gtk::Button*> buttons;
    for (Gtk::Button* button : find<Gtk::Button>(pane))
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
    for (Gtk::Entry* entry : find<Gtk::Entry>(f.pane()))
        if (entry->get_name() == "homepage")
            EXPECT_EQ(text(*entry), "not a homepage");

    std::vector<Gtk::Button*> again;
    for (Gtk::Button* button : find<Gtk::Button>(f.pane()))
        if (button->get_label() == "Make Default\u2026")
            again.push_back(button);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0]->get_sensitive());
    press(*again[0]);
    EXPECT_TRUE(f.isDefault);
    EXPECT_FALSE(again[0]->get_sensitive());
    EXPECT_TRUE(contains(labelTexts(f.pane()), "Vannic Ostrel"));
}
