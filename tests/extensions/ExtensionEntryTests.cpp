/*
 * Tests how extension entries are stored and read back, where each kind of package lives, and how
 * the Extensions menu is built from entries. decode treats the JSON list as all or nothing, while
 * read keeps readable elements and counts the others. kind and packagePath decide from the id and
 * the store flag whether a package is the passwords archive, a store CRX in the extensions folder,
 * or whatever is at the entry's path. ExtensionMenu::rows merges stored entries with the names of
 * loaded extensions, and fill turns those rows into a Gio menu and action group.
 */
#include <gtest/gtest.h>

#include "extensions/ExtensionEntry.h"
#include "extensions/ExtensionMenu.h"

#include "support/Environment.h"
#include <giomm/init.h>

namespace {
// The one id that kind() maps to the passwords package, whatever the entry's path or store flag.
constexpr const char* passwordsID = "pejdijmoenmkgeppbflobdenhhabjlaj";
// Thirty-two letters from 'a' to 'p', so validID accepts it as a store id.
constexpr const char* storeID = "abcdefghijklmnopabcdefghijklmnop";
constexpr const char* uuid = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";

// Enabled entry with a 64-character digest and no display name; only the store flag varies.
ExtensionEntry entry(std::string id, std::string path, std::optional<bool> store = std::nullopt) {
    return ExtensionEntry{std::move(id), std::move(path), std::string(64, 'a'), true, store, std::nullopt};
}
} // namespace

TEST(ExtensionEntries, ReadingRules) {
    struct Case {
        const char* text;
        bool readable;
    };
    // id, path and digest must be strings and enabled a boolean. fromChromeWebStore must be a
    // boolean and displayName a string or null. The top level must be an array.
    const Case cases[] = {
        {R"([])", true},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true}])", true},
        // Keys in any order, unknown keys ignored, optional keys null or present.
        {R"([{"enabled":false,"digest":"d","extra":[1],"path":"/p","id":"x","displayName":null}])", true},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true,"fromChromeWebStore":true,"displayName":"N"}])",
         true},
        // One malformed element spoils the whole list.
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true},{"id":"y","path":"/p","digest":"d"}])",
         false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":"yes"}])", false},
        {R"([{"id":1,"path":"/p","digest":"d","enabled":true}])", false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true,"fromChromeWebStore":"true"}])", false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true,"displayName":5}])", false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true}, 3])", false},
        {R"({"id":"x","path":"/p","digest":"d","enabled":true})", false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true})", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionEntries::decode(c.text).has_value(), c.readable) << c.text;

    // Index 3 is the case that sets both optional keys, so reordering the table changes which
    // entry this reads.
    auto read = ExtensionEntries::decode(cases[3].text);
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(read->front(), (ExtensionEntry{"x", "/p", "d", true, true, "N"}));
}

TEST(ExtensionEntries, ReadingElementByElementKeepsWhatIsReadable) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;
        std::size_t unreadable;
        bool isList;
    };
    // Elements that are not objects, or that lack or mistype a required key, are dropped and
    // counted. Input that is not an array yields no entries, zero unreadable and isList false.
    const Case cases[] = {
        {R"([])", {}, 0, true},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true},{"id":"y","path":"/p"},)"
         R"({"id":"z","path":"/p","digest":"d","enabled":false}])",
         {"x", "z"},
         1,
         true},
        {R"([3, "x", null, [], {"id":"x","path":"/p","digest":"d","enabled":"yes"}])", {}, 5, true},
        {R"({"id":"x","path":"/p","digest":"d","enabled":true})", {}, 0, false},
        {R"([{"id":"x","path":"/p","digest":"d","enabled":true})", {}, 0, false},
        {"", {}, 0, false},
    };
    for (const auto& c : cases) {
        auto read = ExtensionEntries::read(c.text);
        std::vector<std::string> ids;
        for (const auto& e : read.entries)
            ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.text;
        EXPECT_EQ(read.unreadableElements, c.unreadable) << c.text;
        EXPECT_EQ(read.isList, c.isList) << c.text;
        // complete() must agree with strict decoding. For example, the second case has one
        // unreadable element, so both report failure.
        EXPECT_EQ(read.complete(), ExtensionEntries::decode(c.text).has_value()) << c.text;
    }
}

TEST(ExtensionEntries, WritesOptionalKeysOnlyWhenPresentAndReadsBackTheSame) {
    std::vector<ExtensionEntry> entries = {entry(uuid, "/e/" + std::string(uuid)),
                                           {storeID, "/e/s.crx", "d", false, true, "Name \"quoted\" ☃"}};
    std::string text = ExtensionEntries::encode(entries);
    // find equal to rfind means the key occurs at most once. The first entry has neither optional
    // value, so it must not write them, and the round trip below proves the second entry's copy is
    // present.
    EXPECT_EQ(text.find("fromChromeWebStore"), text.rfind("fromChromeWebStore"));
    EXPECT_EQ(text.find("displayName"), text.rfind("displayName"));
    EXPECT_EQ(ExtensionEntries::decode(text), entries);
}

TEST(ExtensionEntries, KindAndPackagePlace) {
    std::filesystem::path folder = "/profile/Extensions";
    struct Case {
        ExtensionEntry entry;
        PackageKind kind;
        std::filesystem::path package;
    };
    // The passwords id always means the fixed "iCloud Passwords.zip" in the folder. A valid store
    // id with the store flag set means "<id>.crx" in the folder. Every other combination uses the
    // entry's own path.
    const Case cases[] = {
        {entry(passwordsID, "/elsewhere/x.zip"), PackageKind::passwords, folder / "iCloud Passwords.zip"},
        {entry(passwordsID, "/elsewhere", true), PackageKind::passwords, folder / "iCloud Passwords.zip"},
        {entry(storeID, "/elsewhere/x.crx", true), PackageKind::chromeWebStore,
         folder / (std::string(storeID) + ".crx")},
        // Not a valid store id: the package is looked for at the path.
        {entry("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", "/x/y", true), PackageKind::unpacked, "/x/y"},
        {entry(storeID, "/x/y", false), PackageKind::unpacked, "/x/y"},
        {entry(storeID, "/x/y"), PackageKind::unpacked, "/x/y"},
        {entry(uuid, "/x/" + std::string(uuid)), PackageKind::unpacked, "/x/" + std::string(uuid)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtensionEntries::kind(c.entry), c.kind) << c.entry.id;
        EXPECT_EQ(ExtensionEntries::packagePath(c.entry, folder), c.package) << c.entry.id;
    }
}

TEST(ExtensionEntries, OnlyAnAbsentPackageIsMissing) {
    testsupport::TempDir root;
    auto folder = root / "Extensions";
    // Creates the unpacked folder and the store CRX, but no passwords archive, so only the
    // passwords entry and the "gone" path are missing.
    std::filesystem::create_directories(folder / uuid);
    testsupport::writeFile(folder / (std::string(storeID) + ".crx"), "crx");
    EXPECT_FALSE(ExtensionEntries::packageIsMissing(entry(uuid, (folder / uuid).string()), folder));
    EXPECT_FALSE(ExtensionEntries::packageIsMissing(entry(storeID, "", true), folder));
    EXPECT_TRUE(ExtensionEntries::packageIsMissing(entry(passwordsID, "", true), folder));
    EXPECT_TRUE(ExtensionEntries::packageIsMissing(entry(uuid, (folder / "gone").string()), folder));

    // A file where the folder must go: the package cannot be examined, so it stays.
    testsupport::writeFile(root / "file", "");
    EXPECT_FALSE(ExtensionEntries::packageIsMissing(entry(storeID, "", true), root / "file"));
}

TEST(ExtensionEntries, TitleFallsBackToTheStoredNameThenThePath) {
    auto stored = entry(uuid, "/e/" + std::string(uuid) + "/");
    // The trailing slash is ignored, so the title is the last named component.
    EXPECT_EQ(ExtensionEntries::title(stored, std::nullopt), uuid);
    stored.displayName = "Stored";
    EXPECT_EQ(ExtensionEntries::title(stored, std::nullopt), "Stored");
    // A loaded name wins over the stored name.
    EXPECT_EQ(ExtensionEntries::title(stored, std::string("Loaded")), "Loaded");
    EXPECT_EQ(ExtensionEntries::lastPathComponent("/e/x.crx"), "x.crx");
    EXPECT_EQ(ExtensionEntries::lastPathComponent("relative"), "relative");
}

TEST(ExtensionMenu, RowsFollowTheEntriesAndWhatIsLoaded) {
    using Action = ExtensionMenuRow::Action;
    auto unpacked = entry(uuid, "/e/" + std::string(uuid));
    auto named = entry(storeID, "/e/s.crx", true);
    named.displayName = "Stored_Name";
    auto passwords = entry(passwordsID, "/e/iCloud Passwords.zip");

    // With no entries, the menu has the three install rows followed by one row without an action.
    auto none = ExtensionMenu::rows({}, {});
    ASSERT_EQ(none.size(), 4u);
    EXPECT_EQ(none[0].title, "Install from Chrome Web Store…");
    EXPECT_EQ(none[1].title, "Install Unpacked Extension…");
    EXPECT_EQ(none[2].title, "Install iCloud Passwords…");
    EXPECT_FALSE(none[3].action);

    // The second map gives each loaded id its loaded name, or nullopt when the loaded extension
    // has no name.
    auto rows =
        ExtensionMenu::rows({unpacked, named, passwords}, {{storeID, "Loaded"}, {passwordsID, std::nullopt}});
    // The passwords install row is offered only while no passwords entry exists. A run row is
    // enabled only when its id is loaded; a remove row is always enabled. Titles come from the
    // loaded name, then the stored name, then the path's last component.
    std::vector<ExtensionMenuRow> expected = {
        {Action::installFromStore, "Install from Chrome Web Store…", "", true},
        {Action::installUnpacked, "Install Unpacked Extension…", "", true},
        {std::nullopt, "", "", true},
        {Action::run, uuid, uuid, false},
        {Action::remove, std::string("Remove ") + uuid, uuid, true},
        {Action::run, "Loaded", storeID, true},
        {Action::remove, "Remove Loaded", storeID, true},
        {Action::run, "iCloud Passwords.zip", passwordsID, true},
        {Action::remove, "Remove iCloud Passwords.zip", passwordsID, true},
    };
    EXPECT_EQ(rows, expected);
}

TEST(ExtensionMenu, FillsAModelWithOneActionPerRowAndNamesAsTheyStand) {
    Gio::init();
    auto named = entry(uuid, "/e/x");
    named.displayName = "A_B <b>c</b>";
    auto rows = ExtensionMenu::rows({named}, {});
    auto menu = Gio::Menu::create();
    auto group = Gio::SimpleActionGroup::create();
    std::vector<ExtensionMenuRow> activated;
    ExtensionMenu::fill(*menu, *group, rows, [&](const ExtensionMenuRow& row) { activated.push_back(row); });
    // The first item holds the install rows, and the second is a section with the entry's run and
    // remove rows.
    ASSERT_EQ(menu->get_n_items(), 2);
    auto second = menu->get_item_link(1, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->get_n_items(), 2);
    auto text = [&](int index, Gio::MenuModel::Attribute attribute) {
        auto value = second->get_item_attribute(index, attribute, Glib::VARIANT_TYPE_STRING);
        return std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    };
    // The underscore is doubled so the label shows it literally instead of as a mnemonic, and the
    // markup stays plain text.
    EXPECT_EQ(text(0, Gio::MenuModel::Attribute::LABEL), "A__B <b>c</b>");
    std::string name = text(0, Gio::MenuModel::Attribute::ACTION);
    // Action names carry the "extensions." prefix; its 11 characters are stripped to address the
    // action in the group.
    ASSERT_EQ(name.rfind("extensions.", 0), 0u);
    name = name.substr(11);
    // The run row is disabled because nothing is loaded, so activating it must not call the
    // handler.
    EXPECT_FALSE(group->get_action_enabled(name));
    group->activate_action(name);
    EXPECT_TRUE(activated.empty());

    group->activate_action(text(1, Gio::MenuModel::Attribute::ACTION).substr(11));
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].action, ExtensionMenuRow::Action::remove);
    EXPECT_EQ(activated[0].id, uuid);

    // Filling again replaces the actions instead of adding to them.
    ExtensionMenu::fill(*menu, *group, ExtensionMenu::rows({}, {}), {});
    // Only the three install rows in the empty menu carry actions, and exactly those three remain
    // in the group.
    EXPECT_EQ(group->list_actions().size(), 3u);
}
