#include <gtest/gtest.h>

#include <glib.h>

#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"
#include "settings/WebsiteDataOrder.h"
#include "support/Environment.h"

namespace fs = std::filesystem;

TEST(SettingsPaneRows, IntegerPickersAndShortcuts) {
    std::vector<IntegerPickerRow> reader = readerTextSizeRows();
    ASSERT_EQ(reader.size(), 7u);
    EXPECT_EQ(reader.front(), (IntegerPickerRow{15, "15 pt"}));
    EXPECT_EQ(reader[2], (IntegerPickerRow{19, "19 pt"}));
    EXPECT_EQ(reader.back(), (IntegerPickerRow{30, "30 pt"}));
    std::vector<IntegerPickerRow> zoom = pageZoomRows();
    ASSERT_EQ(zoom.size(), 11u);
    EXPECT_EQ(zoom[5], (IntegerPickerRow{100, "100%"}));
    EXPECT_EQ(zoom[1], (IntegerPickerRow{67, "67%"}));
    std::vector<IntegerPickerRow> font = minimumFontSizeRows();
    ASSERT_EQ(font.size(), 10u);
    EXPECT_EQ(font[0], (IntegerPickerRow{0, "Website default"}));
    EXPECT_EQ(font[4], (IntegerPickerRow{12, "12 px"}));
    EXPECT_EQ(rowIndex(zoom, 125), 7u);
    EXPECT_EQ(rowIndex(zoom, 133), std::nullopt); // an edited document: no row
    EXPECT_EQ(optionTitles<BrowserAppearance>(), (std::vector<std::string>{"System", "Light", "Dark"}));

    std::vector<ShortcutRow> shortcuts = tabShortcutRows();
    ASSERT_EQ(shortcuts.size(), 3u);
    EXPECT_EQ(shortcuts[0].label, "New tab");
    EXPECT_EQ(shortcuts[0].shortcut, "Ctrl+T");
    EXPECT_EQ(shortcuts[1].shortcut, "Ctrl+W");
    EXPECT_EQ(shortcuts[2].label, "Reopen closed tab");
    EXPECT_EQ(shortcuts[2].shortcut, "Shift+Ctrl+T");
}

TEST(SettingsPaneRows, HomepageRule) {
    struct Case {
        std::string draft;
        std::optional<std::string> homepage;
    };
    const std::vector<Case> cases{
        {"example.com", "https://example.com"},
        {"  https://news.example/front  \n", "https://news.example/front"},
        {"http://plain.example/", "http://plain.example/"},
        {"localhost:8080", "https://localhost:8080"},
        {"HTTPS://Upper.Example/", "HTTPS://Upper.Example/"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"two words.com", std::nullopt},
        {"http://user:secret@example.com/", std::nullopt},
        {"https://user@example.com/", std::nullopt},
        {"ftp://files.example/", std::nullopt},
        {"nodot", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(homepageFromDraft(c.draft), c.homepage) << c.draft;
}

TEST(SettingsModel, SaveHomepageStoresTheNormalisedAddressOrExplains) {
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    SettingsModel model({store, profiles, {}, {}, SettingsSection::general});
    model.appear();

    model.setHomepageDraft("  start.example ");
    model.saveHomepage();
    EXPECT_EQ(store.values().homepage, "https://start.example");
    EXPECT_EQ(model.homepageDraft(), "https://start.example");
    EXPECT_EQ(model.message(), std::nullopt);

    for (const char* rejected : {"", "not an address", "http://me:pw@start.example/"}) {
        model.setHomepageDraft(rejected);
        model.saveHomepage();
        EXPECT_EQ(model.message(), std::string(homepageRejected));
        EXPECT_EQ(model.homepageDraft(), rejected);
        EXPECT_EQ(store.values().homepage, "https://start.example");
        model.dismissMessage();
    }

    // Saving the stored homepage again writes no file.
    fs::remove(store.path());
    model.setHomepageDraft("https://start.example");
    model.saveHomepage();
    EXPECT_FALSE(fs::exists(store.path()));
}

TEST(SettingsPaneRows, DownloadsPasswordsAndVersion) {
    testsupport::TempDir dir;
    const fs::path user = "/home/someone/Downloads";
    fs::create_directories(dir / "chosen");
    fs::create_directories(dir / "gone");
    fs::remove(dir / "gone");
    struct Folder {
        std::optional<std::string> stored;
        fs::path shown;
    };
    for (const Folder& c : std::vector<Folder>{{std::nullopt, user},
                                               {(dir / "chosen").string(), dir / "chosen"},
                                               // A deleted folder is still shown as stored.
                                               {(dir / "gone").string(), dir / "gone"}})
        EXPECT_EQ(shownDownloadsFolder(c.stored, user), c.shown) << c.stored.value_or("absent");
    EXPECT_TRUE(userDownloadsFolder().is_absolute());

    const SettingsExtension passwords{std::string(passwordsExtensionID), "iCloud Passwords", true};
    const SettingsExtension other{"abcdefghijklmnopabcdefghijklmnop", "Other", true};
    SettingsExtension disabled = passwords;
    disabled.enabled = false;
    struct Install {
        std::vector<SettingsExtension> extensions;
        bool enabled;
    };
    for (const Install& c :
         std::vector<Install>{{{}, true}, {{other}, true}, {{other, passwords}, false}, {{disabled}, false}})
        EXPECT_EQ(passwordsInstallEnabled(c.extensions), c.enabled) << c.extensions.size();

    EXPECT_EQ(versionText(std::nullopt), "Development");
    EXPECT_EQ(versionText(""), "Development");
    EXPECT_EQ(versionText("0.1"), "0.1");
    EXPECT_EQ(engineText(2, 50, 1), "WebKitGTK 2.50.1");

    EXPECT_EQ(profileSwitchLabel("_Sales & <b>Ops</b>"), "Switch to _Sales & <b>Ops</b>");
    EXPECT_EQ(extensionRemoveLabel("__MSG_name__ & <b>%@</b>"), "Remove __MSG_name__ & <b>%@</b>");
    for (auto [name, entered] : {std::pair{"Work", true}, std::pair{" Work\n", true}, std::pair{"", false},
                                 std::pair{"   ", false}, std::pair{"\t\n\u2003", false}})
        EXPECT_EQ(textEntered(name), entered) << name;
}

TEST(SettingsModel, CreateAndRenameProfilesWithTheCataloguesMessages) {
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    std::vector<std::pair<platform::Uuid, std::string>> renames;
    SettingsActions actions;
    actions.renameProfile = [&](const platform::Uuid& id, const std::string& name) {
        renames.emplace_back(id, name);
        profiles.rename(id, name);
    };
    SettingsModel model({store, profiles, actions, {}, SettingsSection::profiles});
    model.appear();

    const std::string tooLong(49, 'x');
    const std::string nameSentence = "Enter a profile name between 1 and 48 characters.";
    const std::string takenSentence = "A profile with this name already exists.";
    struct Case {
        std::string typed;
        std::optional<std::string> stored; // none: refused with `message`
        std::string message;
    };
    const std::vector<Case> cases{
        {"  Work  ", "Work", ""},
        {"wORK", std::nullopt, takenSentence},
        {"default", std::nullopt, takenSentence},
        {tooLong, std::nullopt, nameSentence},
        {std::string(48, 'y'), std::string(48, 'y'), ""},
        {"   ", std::nullopt, nameSentence},
        {"", std::nullopt, nameSentence},
        {"Tab\there", std::nullopt, nameSentence},
        {"A_b & <i>c</i>", "A_b & <i>c</i>", ""},
    };
    for (const Case& c : cases) {
        std::size_t before = profiles.all().size();
        model.setNewProfileName(c.typed);
        model.createProfile();
        if (c.stored) {
            EXPECT_EQ(model.message(), std::nullopt) << c.typed;
            ASSERT_EQ(profiles.all().size(), before + 1) << c.typed;
            EXPECT_EQ(profiles.all().back().name, *c.stored);
            EXPECT_EQ(model.newProfileName(), "");
        } else {
            EXPECT_EQ(model.message(), c.message) << c.typed;
            EXPECT_EQ(profiles.all().size(), before) << c.typed;
            EXPECT_EQ(model.newProfileName(), c.typed); // kept as typed
        }
        model.dismissMessage();
    }
    // Creating selects nothing.
    EXPECT_EQ(profiles.selected().id, BrowserProfile::primaryID());

    // Renaming the built-in profile is refused by the catalogue and keeps the draft.
    model.setChangedProfileName("Main");
    model.renameProfile();
    EXPECT_EQ(model.message(), std::string("The default profile keeps its name."));
    EXPECT_EQ(model.changedProfileName(), "Main");
    model.dismissMessage();

    BrowserProfile work = profiles.all()[1];
    profiles.select(work.id);
    model.appear();
    EXPECT_EQ(model.changedProfileName(), "Work");
    model.setChangedProfileName(" Home ");
    model.renameProfile();
    EXPECT_EQ(model.message(), std::nullopt);
    EXPECT_EQ(profiles.selected().name, "Home");
    EXPECT_EQ(model.changedProfileName(), "Home"); // the stored, trimmed name
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames.back(), (std::pair{work.id, std::string(" Home ")}));
    model.setChangedProfileName("DEFAULT");
    model.renameProfile();
    EXPECT_EQ(model.message(), takenSentence);
    EXPECT_EQ(model.changedProfileName(), "DEFAULT");
    EXPECT_EQ(profiles.selected().name, "Home");
    model.dismissMessage();

    // Without the shell nothing is renamed and the typed name stays.
    SettingsModel alone({store, profiles, {}, {}, SettingsSection::profiles});
    alone.setChangedProfileName("Elsewhere");
    alone.renameProfile();
    EXPECT_EQ(alone.changedProfileName(), "Elsewhere");
    EXPECT_EQ(alone.message(), std::nullopt);
    EXPECT_EQ(profiles.selected().name, "Home");
}

TEST(SettingsModel, OpenDownloadFolderHandsTheShownFolderToTheDesktop) {
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    std::vector<std::string> opened;
    SettingsModel::Request request{store, profiles, {}, {}, SettingsSection::downloads};
    request.openAddress = [&](const std::string& address) { opened.push_back(address); };
    SettingsModel model(std::move(request));
    auto address = [](const fs::path& folder) {
        char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
        std::string text = uri;
        g_free(uri);
        return text;
    };

    model.openDownloadsFolder();
    model.editPreferences(
        [&](BrowserPreferences& values) { values.downloadsFolder = (dir / "My Files #1").string(); });
    // Not there: handed over all the same, and nothing is reported.
    model.openDownloadsFolder();
    model.editPreferences([&](BrowserPreferences& values) { values.downloadsFolder = "relative/place"; });
    model.openDownloadsFolder();
    EXPECT_EQ(opened,
              (std::vector<std::string>{address(userDownloadsFolder()), address(dir / "My Files #1")}));
    EXPECT_EQ(model.message(), std::nullopt);
}

TEST(SettingsPaneRows, DependentSwitchesAndWebsiteRows) {
    BrowserPreferences values;
    EXPECT_TRUE(suggestionSourcesEnabled(values));
    values.addressSuggestions = false;
    values.historySuggestions = true;
    EXPECT_FALSE(suggestionSourcesEnabled(values));

    EXPECT_EQ(permissionRows("Ask"), (std::vector<std::string>{"Ask", "Allow", "Block"}));
    std::vector<std::string> zoom = websiteZoomRows();
    ASSERT_EQ(zoom.size(), 12u);
    EXPECT_EQ(zoom[0], "Use default");
    EXPECT_EQ(zoom[2], "67%");
    EXPECT_EQ(websiteZoomRow(std::nullopt), 0u);
    EXPECT_EQ(websiteZoomRow(67), 2u);
    EXPECT_EQ(websiteZoomRow(133), std::nullopt); // an edited document: no row
    EXPECT_EQ(websiteZoom(0), std::nullopt);
    EXPECT_EQ(websiteZoom(2), 67);
    EXPECT_EQ(websiteZoom(11), 200);
    EXPECT_EQ(websiteZoom(12), std::nullopt);
}

TEST(SettingsModel, AddWebsiteKeysByTheLowerCasedHost) {
    testsupport::TempDir dir;
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    SettingsModel model({store, profiles, {}, {}, SettingsSection::websites});
    struct Case {
        std::string typed;
        std::optional<std::string> key; // none: refused
    };
    const std::vector<Case> cases{
        {"https://Shop.Example.COM:8443/cart?item=1#top", "shop.example.com"},
        {"www.example.org", "www.example.org"},
        {"example.org/path", "example.org"}, // "www." kept apart: two entries
        {"  LOCALHOST:8080  ", "localhost"},
        {"http://[::1]:9000/", "::1"},                // the host as page addresses give it
        {"\u00dcBER.example", "xn--ber-goa.example"}, // the ASCII form page addresses carry
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ftp://files.example/", std::nullopt},
        {"two words.example", std::nullopt},
        {"back\\slash.example", std::nullopt},
        {"intranet", std::nullopt},
        {"https:///nohost", std::nullopt},
    };
    for (const Case& c : cases) {
        model.setSelectedWebsite(std::nullopt);
        model.setWebsiteDraft(c.typed);
        BrowserPreferences before = store.values();
        model.addWebsite();
        if (c.key) {
            EXPECT_EQ(model.message(), std::nullopt) << c.typed;
            EXPECT_EQ(model.selectedWebsite(), c.key) << c.typed;
            EXPECT_EQ(model.websiteDraft(), "");
            ASSERT_TRUE(store.values().websites.contains(*c.key)) << c.typed;
            EXPECT_EQ(store.values().websites.at(*c.key), WebsiteRules{});
        } else {
            EXPECT_EQ(model.message(), std::string(websiteRejected)) << c.typed;
            EXPECT_EQ(model.websiteDraft(), c.typed);
            EXPECT_EQ(model.selectedWebsite(), std::nullopt);
            EXPECT_EQ(store.values(), before);
        }
        model.dismissMessage();
    }
    EXPECT_EQ(store.values().websites.size(), 6u);

    // An existing key typed in other letters only selects it: nothing is written.
    model.editWebsiteRules("shop.example.com",
                           [](WebsiteRules& rules) { rules.javaScript = SiteRule::block; });
    fs::remove(store.path());
    model.setSelectedWebsite(std::nullopt);
    model.addCurrentWebsite("SHOP.example.com");
    EXPECT_EQ(model.selectedWebsite(), "shop.example.com");
    EXPECT_EQ(model.websiteDraft(), "");
    EXPECT_FALSE(fs::exists(store.path()));
    EXPECT_EQ(store.values().websites.at("shop.example.com").javaScript, SiteRule::block);

    model.removeWebsite("shop.example.com");
    EXPECT_FALSE(store.values().websites.contains("shop.example.com"));
    EXPECT_EQ(model.selectedWebsite(), std::nullopt);
}

TEST(SettingsModel, RulesEditorReadsAndWritesTheSameEntry) {
    testsupport::TempDir dir;
    // A hand-edited document with a key in capitals.
    BrowserPreferences stored;
    WebsiteRules rules;
    rules.popups = SiteRule::allow;
    rules.pageZoom = 150;
    stored.websites.emplace("Mixed.Example", rules);
    testsupport::writeFile(dir / "preferences.json", encodeBrowserPreferences(stored));
    PreferencesStore store(dir.path());
    BrowserProfiles profiles(dir.path());
    SettingsModel model({store, profiles, {}, {}, SettingsSection::websites});
    ASSERT_TRUE(store.values().websites.contains("Mixed.Example"));

    EXPECT_EQ(model.websiteRules("Mixed.Example"), rules);
    model.editWebsiteRules("Mixed.Example", [](WebsiteRules& edited) { edited.allowHTTP = true; });
    ASSERT_EQ(store.values().websites.size(), 1u);
    WebsiteRules expected = rules;
    expected.allowHTTP = true;
    EXPECT_EQ(store.values().websites.at("Mixed.Example"), expected);
    EXPECT_EQ(model.websiteRules("mixed.example"), WebsiteRules{}); // no such entry
}

TEST(WebsiteDataOrder, NamesSortAsAFileManagerSortsThem) {
    auto sorted = [](const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (std::size_t index : naturalOrder(names))
            out.push_back(names[index]);
        return out;
    };
    EXPECT_EQ(sorted({"site10.example", "site9.example", "Site2.example", "alpha.example", "site1.example"}),
              (std::vector<std::string>{"alpha.example", "site1.example", "Site2.example", "site9.example",
                                        "site10.example"}));
    EXPECT_EQ(sorted({"b", "\u00e4", "a", "z"}), (std::vector<std::string>{"a", "\u00e4", "b", "z"}));
    // Names that compare the same keep the order they came in.
    EXPECT_EQ(naturalOrder({"same", "other", "same"}), (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(naturalOrder({}), std::vector<std::size_t>{});

    EXPECT_EQ(collationLocale("C"), "");
    EXPECT_EQ(collationLocale("C.UTF-8"), "");
    EXPECT_EQ(collationLocale("POSIX"), "");
    EXPECT_EQ(collationLocale(""), "");
    EXPECT_EQ(collationLocale("de_DE.UTF-8@euro"), "de_DE");
    EXPECT_EQ(collationLocale("sv_SE"), "sv_SE");
}
