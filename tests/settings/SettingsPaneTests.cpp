#include <gtest/gtest.h>

#include "settings/SettingsModel.h"
#include "settings/SettingsPaneRows.h"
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
