/*
 * Tests SettingsSection and SettingsModel without a window: section titles and search matching,
 * how the selection follows a filter, and which Escape action the model reports while alerts,
 * sheets or a search are up. They also cover confirmation texts and the actions a confirmation
 * triggers, and how a reset, a store whose saves fail or a failed profile switch shows in the
 * model. The Fixture builds each model over real preference and profile stores in a temporary
 * folder. Its action callbacks append to a call list, so tests can check exactly what reached the
 * shell and in what order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/BrowserPreferences.h"
#include "platform/Error.h"
#include "settings/SettingsModel.h"
#include "support/Environment.h"

namespace fs = std::filesystem;
using Section = SettingsSection;

namespace {

// A model over real stores in a temporary data directory; the actions record what the
// window asked of the shell.
struct Fixture {
    testsupport::TempDir dir;
    // Declared after dir, so both stores are constructed over its path.
    PreferencesStore store{dir.path()};
    BrowserProfiles profiles{dir.path()};
    // Names of the shell actions in the order they were called.
    std::vector<std::string> calls;
    // Returned by installedExtensions on each call, so a test can change it before
    // refreshExtensions.
    std::vector<SettingsExtension> installed;

    SettingsModel::Request request(Section section = Section::general) {
        SettingsActions actions;
        actions.clearHistory = [this] { calls.push_back("clearHistory"); };
        actions.removeExtension = [this](const std::string& id) { calls.push_back("remove " + id); };
        actions.installedExtensions = [this] { return installed; };
        // profiles.select runs before the call is recorded, so when it fails for an unknown id,
        // nothing is recorded.
        actions.switchProfile = [this](const platform::Uuid& id) {
            profiles.select(id);
            calls.push_back("switched");
        };
        return {store, profiles, std::move(actions), [this] { calls.push_back("clearCaches"); }, section};
    }
};

std::vector<std::string> titles(const std::vector<Section>& sections) {
    std::vector<std::string> out;
    for (Section section : sections)
        out.emplace_back(section.title());
    return out;
}

} // namespace

// Every title converts back to its section; matching is exact, so lowercase "general" finds
// nothing.
TEST(SettingsSection, TitlesConvertBackExactly) {
    for (Section section : Section::allCases())
        EXPECT_EQ(Section::fromTitle(section.title()), section);
    EXPECT_EQ(Section::allCases().size(), 14u);
    EXPECT_EQ(Section::fromTitle("general"), std::nullopt);
    EXPECT_EQ(Section::fromTitle("Privacy & Security"), Section::privacy);
    EXPECT_EQ(Section(Section::importData).title(), "Import Data");
}

// Every word of the filter, split on any white space including Unicode spaces, must occur
// case-insensitively in a section's title or keywords, as a fragment ("sec"); results keep section
// order. For example "chrome" lists two sections, but "chrome import" lists only Import Data.
TEST(SettingsSection, FilterMatchesEveryWordInTitleOrKeywordsIgnoringCase) {
    struct Case {
        std::string filter;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases{
        {"COOKIES", {"Privacy & Security", "Profiles"}},
        {"  dark \t  zoom  ", {"Appearance"}},
        {"sec", {"Privacy & Security"}},
        {"chrome import", {"Import Data"}},
        {"chrome", {"Extensions", "Import Data"}},
        {"ADD-ONS", {"Extensions"}},
        {"webkit", {"About"}},
        {"JAVASCRIPT", {"Websites"}},
        {"dark\u2003zoom\nfont", {"Appearance"}}, // Unicode white space and line breaks split too
        {"nothing-matches", {}},
        {"dark nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(sectionsMatching(c.filter)), c.listed) << c.filter;
    EXPECT_EQ(sectionsMatching("").size(), 14u);
    // A blank or all-whitespace filter lists all 14 sections.
    EXPECT_EQ(sectionsMatching(" \n\t").size(), 14u);
}

// Each filter update emits filter, and selection follows only when the selection changes. Trace:
// "cookies" keeps privacy (filter); "cookies people" gives profiles (filter, selection); "zzz"
// gives none (filter, selection); "" gives general (filter, selection), which makes seven changes.
TEST(SettingsModel, SelectionFollowsTheFilter) {
    Fixture f;
    SettingsModel model(f.request(Section::privacy));
    std::vector<SettingsModel::Change> changes;
    model.changed().connect([&](SettingsModel::Change change) { changes.push_back(change); });

    model.updateFilter("cookies"); // still lists Privacy & Security: kept
    EXPECT_EQ(model.selection(), Section::privacy);
    model.updateFilter("cookies people"); // only Profiles
    EXPECT_EQ(model.selection(), Section::profiles);
    model.updateFilter("zzz");
    EXPECT_EQ(model.selection(), std::nullopt);
    EXPECT_TRUE(model.filteredSections().empty());
    // With nothing selected, the shown pane falls back to General.
    EXPECT_EQ(model.shownSection(), Section::general);
    model.updateFilter("");
    // Clearing the filter selects General, not the Privacy & Security the model started on.
    EXPECT_EQ(model.selection(), Section::general);
    EXPECT_EQ(model.filter(), "");
    using C = SettingsModel::Change;
    EXPECT_EQ(changes, (std::vector<C>{C::filter, C::filter, C::selection, C::filter, C::selection, C::filter,
                                       C::selection}));
}

// The default profile gives the plain title. An added profile's name is appended after an em dash,
// with markup characters kept as plain text.
TEST(SettingsModel, WindowTitleNamesOnlyAnAdditionalProfile) {
    Fixture f;
    EXPECT_EQ(SettingsModel::windowTitle(f.profiles), "Vannic Ostrel Settings");
    BrowserProfile work = f.profiles.create("Work <b>&amp;</b>");
    f.profiles.select(work.id);
    EXPECT_EQ(SettingsModel::windowTitle(f.profiles), "Vannic Ostrel Settings \u2014 Work <b>&amp;</b>");
}

// A tab in the stored name shows as U+FFFD in the rename draft and in the title, while the
// catalogue still holds the raw tab.
TEST(SettingsModel, TheRenameDraftShowsAHandEditedNameReplacedAndSavesNothingByItself) {
    Fixture f;
    testsupport::writeFile(
        f.dir / "profiles.json",
        R"({"additional":[{"id":"11111111-2222-3333-4444-555555555555","name":"Tab\tbed"}],)"
        R"("selected":"11111111-2222-3333-4444-555555555555"})");
    BrowserProfiles profiles(f.dir.path());
    // Built with empty actions and no cache callback.
    SettingsModel model({f.store, profiles, {}, {}, Section::profiles});
    model.appear();
    EXPECT_EQ(model.changedProfileName(), "Tab\uFFFDbed");
    EXPECT_EQ(SettingsModel::windowTitle(profiles), "Vannic Ostrel Settings \u2014 Tab\uFFFDbed");
    EXPECT_EQ(profiles.selected().name, "Tab\tbed");
}

// While any of four overlays is up, escapeAction is none. Once the overlay is dismissed, the
// action is clearSearch when the filter is non-empty (even " " counts) and closeWindow when it is
// empty.
TEST(SettingsModel, EscapeWaitsForAlertsAndSheetsThenEmptiesTheSearchThenCloses) {
    using Escape = SettingsModel::EscapeAction;
    Fixture f;
    SettingsModel model(f.request());
    EXPECT_EQ(model.escapeAction(), Escape::closeWindow);
    model.updateFilter(" ");
    EXPECT_EQ(model.escapeAction(), Escape::clearSearch);
    // Each of these is up and answers Escape itself, with or without a search.
    const std::vector<std::pair<const char*, std::function<void()>>> up{
        {"message", [&] { model.showMessage("Oops"); }},
        {"confirmation", [&] { model.requestConfirmation(SettingsConfirmation::reset()); }},
        {"website data", [&] { model.setWebsiteData(true); }},
        {"folder chooser", [&] { model.requestFolderChoice(); }},
    };
    const std::vector<std::function<void()>> down{
        [&] { model.dismissMessage(); },
        [&] { model.dismissConfirmation(); },
        [&] { model.setWebsiteData(false); },
        [&] { model.folderChosen(std::nullopt); },
    };
    // Each overlay is checked with a search and without one; *filter is false only for "".
    for (const char* filter : {"cookies", ""}) {
        model.updateFilter(filter);
        for (std::size_t i = 0; i < up.size(); ++i) {
            up[i].second();
            EXPECT_EQ(model.escapeAction(), Escape::none) << up[i].first << " " << filter;
            down[i]();
            EXPECT_EQ(model.escapeAction(), *filter ? Escape::clearSearch : Escape::closeWindow)
                << up[i].first;
        }
    }
}

// The extension's name goes into the title as it stands; "%@" and underscores come out unchanged.
TEST(SettingsModel, ConfirmationTexts) {
    SettingsExtension ext{"ID1", "My Ext %@ _x_", true};
    SettingsConfirmation remove = SettingsConfirmation::removeExtension(ext);
    EXPECT_EQ(remove.title(), "Remove My Ext %@ _x_?");
    EXPECT_EQ(remove.destructiveButton(), "Remove Extension");
    EXPECT_EQ(remove.message(), "This extension will be unloaded and removed from Vannic Ostrel.");
    EXPECT_EQ(SettingsConfirmation::history().title(), "Clear browsing history?");
    EXPECT_EQ(SettingsConfirmation::history().message(),
              "This clears Vannic Ostrel\u2019s browsing history and recently closed tabs.");
    EXPECT_EQ(SettingsConfirmation::cache().destructiveButton(), "Clear Cache");
    EXPECT_EQ(SettingsConfirmation::reset().title(), "Reset Settings?");
    EXPECT_EQ(SettingsConfirmation::reset().message(),
              "This resets browser settings and website rules. Your bookmarks, installed extensions and "
              "website data are kept.");
}

// confirm acts on the confirmation it is given, not on the one showing. shown was copied before
// the history request, so confirming it removes BBB by id. history and cache run even without a
// prior request.
TEST(SettingsModel, ConfirmedActionsReachTheirTargetsAndOnlyThem) {
    Fixture f;
    SettingsModel model(f.request());
    // Two extensions of one name: the confirmation removes the one whose row asked, by id.
    SettingsExtension first{"AAA", "Twin", true}, second{"BBB", "Twin", false};
    EXPECT_EQ(SettingsConfirmation::removeExtension(first).title(),
              SettingsConfirmation::removeExtension(second).title());
    model.requestConfirmation(SettingsConfirmation::removeExtension(second));
    SettingsConfirmation shown = *model.confirmation();
    model.requestConfirmation(SettingsConfirmation::history()); // a later change does not alter `shown`
    model.confirm(shown);
    model.dismissConfirmation();
    EXPECT_EQ(model.confirmation(), std::nullopt);
    model.confirm(SettingsConfirmation::history());
    model.confirm(SettingsConfirmation::cache());
    EXPECT_EQ(f.calls, (std::vector<std::string>{"remove BBB", "clearHistory", "clearCaches"}));
    // A cancelled confirmation only goes away.
    model.requestConfirmation(SettingsConfirmation::history());
    model.dismissConfirmation();
    EXPECT_EQ(f.calls.size(), 3u);
}

// A confirmed reset writes the defaults, refreshes the homepage draft and clears the chosen
// website. The typed website draft, the filter and the selection stay.
TEST(SettingsModel, ResetWritesDefaultsAndKeepsTheRestOfTheWindow) {
    Fixture f;
    BrowserPreferences changed;
    changed.homepage = "https://example.com/";
    changed.pageZoom = 150;
    changed.websites["example.com"].javaScript = SiteRule::block;
    f.store.setValues(changed);
    SettingsModel model(f.request(Section::advanced));
    model.appear();
    EXPECT_EQ(model.homepageDraft(), "https://example.com/");
    model.updateFilter("reset");
    model.setSelectedWebsite("example.com");
    model.setWebsiteDraft("typed.example");

    model.confirm(SettingsConfirmation::reset());
    EXPECT_EQ(f.store.values(), BrowserPreferences());
    EXPECT_EQ(model.homepageDraft(), BrowserPreferences().homepage);
    EXPECT_EQ(model.selectedWebsite(), std::nullopt);
    EXPECT_EQ(model.websiteDraft(), "typed.example");
    EXPECT_EQ(model.filter(), "reset");
    EXPECT_EQ(model.selection(), Section::advanced);
    // The defaults are on disk: a fresh store reads them back.
    EXPECT_EQ(PreferencesStore(f.dir.path()).values(), BrowserPreferences());
}

// A folder named preferences.json makes saves fail. The banner shows saveFailure while saving
// fails and clears after the next save succeeds, with one banner change each time.
TEST(SettingsModel, BannerFollowsTheStoresSaveProblem) {
    testsupport::TempDir dir;
    PreferencesStore store(dir / "prefs");
    // A folder where the document must go makes every save fail.
    fs::create_directories(dir / "prefs" / "preferences.json");
    BrowserProfiles profiles(dir.path());
    SettingsModel model({store, profiles, {}, {}, Section::general});
    int banners = 0;
    model.changed().connect(
        [&](SettingsModel::Change change) { banners += change == SettingsModel::Change::banner; });
    EXPECT_EQ(model.banner(), std::nullopt);
    BrowserPreferences values;
    values.pageZoom = 125;
    store.setValues(values);
    EXPECT_EQ(model.banner(), std::string(PreferencesStore::saveFailure));
    // Removing the folder lets the next save succeed.
    fs::remove(dir / "prefs" / "preferences.json");
    values.pageZoom = 110;
    store.setValues(values);
    EXPECT_EQ(model.banner(), std::nullopt);
    EXPECT_EQ(banners, 2);
}

TEST(SettingsModel, MessagesAppearAndAreDismissed) {
    Fixture f;
    SettingsModel model(f.request());
    model.showMessage("First");
    EXPECT_EQ(model.message(), "First");
    model.dismissMessage();
    EXPECT_EQ(model.message(), std::nullopt);
    model.showMessage("Second");
    EXPECT_EQ(model.message(), "Second");
}

// The extension list stays empty until appear reads it; refreshExtensions reads it again to pick
// up later installs.
TEST(SettingsModel, AppearReadsDraftsAndExtensions) {
    Fixture f;
    BrowserProfile work = f.profiles.create("Work");
    f.profiles.select(work.id);
    f.installed = {{"A", "Alpha", true}};
    SettingsModel model(f.request());
    EXPECT_TRUE(model.extensions().empty());
    model.appear();
    EXPECT_EQ(model.changedProfileName(), "Work");
    EXPECT_EQ(model.homepageDraft(), BrowserPreferences().homepage);
    EXPECT_EQ(model.extensions(), f.installed);
    f.installed.push_back({"B", "Beta", false});
    model.refreshExtensions();
    EXPECT_EQ(model.extensions().size(), 2u);
}

// The profile catalogue rejects an unknown id, and the model shows the catalogue's sentence as its
// message without recording a switch. With no actions at all, switchProfile does nothing and
// leaves no message.
TEST(SettingsModel, AFailedProfileSwitchShowsTheCataloguesSentence) {
    Fixture f;
    SettingsModel model(f.request(Section::profiles));
    model.switchProfile(platform::Uuid::random());
    EXPECT_EQ(model.message(), "This profile could not be found.");
    EXPECT_TRUE(f.calls.empty());
    // Without a shell nothing happens.
    SettingsModel alone({f.store, f.profiles, {}, {}, Section::profiles});
    alone.switchProfile(platform::Uuid::random());
    EXPECT_EQ(alone.message(), std::nullopt);
}
