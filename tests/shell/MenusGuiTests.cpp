#include "ShellFixture.h"

#include <giomm/menu.h>

namespace {

// The label and action of each item of a menu, sections flattened.
struct Entry {
    std::string label;
    std::string action;
};

std::vector<std::vector<Entry>> sections(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::vector<Entry>> out;
    std::vector<Entry> loose;
    auto read = [](const Glib::RefPtr<Gio::MenuModel>& model, int i) {
        Entry entry;
        auto label =
            model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        if (label)
            entry.label = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get();
        auto action =
            model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
        if (action)
            entry.action = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get();
        return entry;
    };
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            std::vector<Entry> entries;
            for (int j = 0; j < section->get_n_items(); ++j)
                entries.push_back(read(section, j));
            out.push_back(entries);
        } else {
            loose.push_back(read(menu, i));
        }
    }
    if (!loose.empty())
        out.insert(out.begin(), loose);
    return out;
}

} // namespace

TEST_F(ShellTest, HistoryAndBookmarksMenusListTheirRecords) {
    launch();
    for (int i = 0; i < 45; ++i)
        browser->profile().state.history.push_back(
            PageRecord{"Page " + std::to_string(i), "https://h.example/" + std::to_string(i), 0});
    auto menu = Gio::Menu::create();
    browser->actions().menuNeedsUpdate("History", menu);
    auto history = sections(menu);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0][0].label, "Reopen Closed Tab");
    ASSERT_EQ(history[1].size(), 30u);
    EXPECT_EQ(history[1][0].label, "Page 0");
    EXPECT_EQ(history[1][0].action, "browser.openMenuURL");

    browser->actions().menuNeedsUpdate("Bookmarks", menu);
    auto empty = sections(menu);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0][0].label, "Bookmark This Page");
    EXPECT_EQ(empty[1][0].label, "No bookmarks yet");
    EXPECT_EQ(empty[1][0].action, "");

    browser->profile().state.bookmarks.push_back(PageRecord{"", "https://untitled.example/", 0});
    browser->actions().menuNeedsUpdate("Bookmarks", menu);
    EXPECT_EQ(sections(menu)[1][0].label, "https://untitled.example/");

    std::size_t before = browser->tabs().size();
    browser->openMenuURL("https://untitled.example/");
    EXPECT_EQ(browser->tabs().size(), before + 1);
    browser->openMenuURL("not an address");
    EXPECT_EQ(browser->tabs().size(), before + 1);
}

TEST_F(ShellTest, IPhoneTabsMenuExplainsAMissingCacheAndHonoursThePreference) {
    launch();
    auto menu = Gio::Menu::create();
    browser->actions().menuNeedsUpdate("iPhone Tabs", menu);
    auto shown = sections(menu);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0][0].label, "iCloud Tabs unavailable — see README");
    EXPECT_EQ(shown[0][0].action, "");
    EXPECT_EQ(shown[1][0].label, "Open Safari");

    BrowserPreferences values = browser->preferences().values();
    values.iPhoneTabs = false;
    browser->preferences().setValues(values);
    browser->actions().menuNeedsUpdate("iPhone Tabs", menu);
    auto off = sections(menu);
    ASSERT_EQ(off.size(), 1u);
    ASSERT_EQ(off[0].size(), 2u);
    EXPECT_EQ(off[0][0].label, "iPhone tabs are disabled");
    EXPECT_EQ(off[0][1].action, "browser.showSettings");
}

TEST_F(ShellTest, HandoffAndSystemAddressesTakeOnlyWebPages) {
    launch();
    std::size_t before = browser->tabs().size();
    browser->open({"mailto:someone@example.com", "file:///etc/hostname", "HTTPS://caps.example/"});
    EXPECT_EQ(browser->tabs().size(), before + 1);

    platform::UserActivity activity;
    activity.webpageURL = platform::Url::parse("https://handed.example/");
    EXPECT_TRUE(browser->continueActivity(activity));
    activity.webpageURL = platform::Url::parse("ftp://handed.example/");
    EXPECT_FALSE(browser->continueActivity(activity));
    activity.webpageURL = platform::Url::parse("https://handed.example/");
    activity.activityType = "other";
    EXPECT_FALSE(browser->continueActivity(activity));
    activity.activityType = platform::UserActivity::browsingWeb;
    BrowserPreferences values = browser->preferences().values();
    values.handoff = false;
    browser->preferences().setValues(values);
    EXPECT_FALSE(browser->continueActivity(activity));
    EXPECT_EQ(browser->tabs().size(), before + 2);
}
