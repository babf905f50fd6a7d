// A profile's website data in the running browser: cookies of private tabs, profile
// switches, and the removal of a site's data from the website data sheet, each checked
// again after the browser is made anew on the same data directory.
#include <gtest/gtest.h>

#include <set>

#include "ShellFixture.h"
#include "StoragePages.h"
#include "data/SqliteReader.h"
#include "platform/toolkit/WebViews.h"
#include "settings/WebsiteDataView.h"

namespace {

// The names of the cookies in the stored cookie file of a profile folder.
std::set<std::string> storedCookies(const std::filesystem::path& profileFolder) {
    std::set<std::string> names;
    sqlite::Database database;
    if (!database.open((profileFolder / "WebsiteData" / platform::cookieFileName).string()))
        return names;
    sqlite::Statement statement;
    if (statement.prepare(database.get(), "SELECT name FROM moz_cookies") != SQLITE_OK)
        return names;
    while (statement.step() == SQLITE_ROW)
        if (auto name = statement.text(0))
            names.insert(*name);
    return names;
}

} // namespace

class ProfileWebsiteDataGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server.route("/store", [this](const auto&, auto& response) {
            if (!storing) {
                response.body = page("Stored");
                return;
            }
            storing = false;
            response.headers["Set-Cookie"] = "kept=yes; Max-Age=86400; Path=/";
            response.body = storagepages::storing;
        });
        server.route("/private", [](const auto&, auto& response) {
            response.headers["Set-Cookie"] = "secret=yes; Max-Age=86400; Path=/";
            response.body = page("Private");
        });
        server.page("/stored", "");
        server.page("/check", storagepages::checking);
        server.page("/report", "");
    }
    void relaunch() {
        browser.reset();
        testsupport::drainMainLoop();
        browser = std::make_unique<BrowserApp>(application);
        launch();
    }
    // Opens `path` in a new tab and waits until the server saw `awaited`; gives the tab.
    BrowserTab& visit(const std::string& path, const std::string& awaited,
                      TabPrivacy privacy = TabPrivacy::normal) {
        std::size_t seen = server.count(awaited);
        TabRequest request = TabRequest::page(platform::Url::parse(server.url(path)));
        request.privacy = privacy;
        BrowserTab& tab = browser->openTab(request);
        EXPECT_TRUE(testsupport::runUntil([&] { return server.count(awaited) > seen; })) << path;
        return tab;
    }
    // What one visit of /check in a new tab found: the cookies its request carried and
    // what its storage held (as "ls=…&idb=…").
    struct Found {
        std::string cookies;
        std::string storage;
    };
    Found check(TabPrivacy privacy = TabPrivacy::normal) {
        // Restored tabs may report too: each visit is known by its own query.
        std::string visit = "visit=" + std::to_string(++visits_);
        TabRequest request = TabRequest::page(platform::Url::parse(server.url("/check?" + visit)));
        request.privacy = privacy;
        browser->openTab(request);
        Found found;
        std::string suffix = "&" + visit;
        auto reported = [&] {
            for (const auto& seen : server.requests())
                if (seen.path == "/report" && seen.query.size() > suffix.size() &&
                    seen.query.compare(seen.query.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    found.storage = seen.query.substr(0, seen.query.size() - suffix.size());
                    return true;
                }
            return false;
        };
        EXPECT_TRUE(testsupport::runUntil(reported)) << visit;
        for (const auto& seen : server.requests())
            if (seen.path == "/check" && seen.query == visit)
                found.cookies = seen.cookies();
        return found;
    }
    void closePrivateTabs() {
        std::vector<platform::Uuid> ids;
        for (const auto& tab : browser->tabs())
            if (tab->isPrivate())
                ids.push_back(tab->id());
        for (const auto& id : ids)
            browser->closeTab(id);
        ASSERT_FALSE(browser->profile().privateSession());
    }
    void switchTo(const BrowserProfile& profile) {
        browser->profiles().select(profile.id);
        browser->activateProfile(profile, ActivationMoment::profileSwitch);
    }

    testsupport::LoopbackServer server;
    // The restored tab of /store stores nothing again.
    bool storing = true;
    int visits_ = 0;
};

TEST_F(ProfileWebsiteDataGui, PrivateCookiesAreForgottenAndStoredOnesFollowTheirProfile) {
    launch();
    visit("/store", "/stored");
    visit("/private", "/private", TabPrivacy::privateBrowsing);
    // The private tabs share one session of their own while one is open.
    EXPECT_EQ(check(TabPrivacy::privateBrowsing).cookies, "secret=yes");
    EXPECT_EQ(check().cookies, "kept=yes");
    closePrivateTabs();
    EXPECT_EQ(check(TabPrivacy::privateBrowsing).cookies, "");
    visit("/private", "/private", TabPrivacy::privateBrowsing);

    relaunch();
    Found kept = check();
    EXPECT_EQ(kept.cookies, "kept=yes");
    EXPECT_EQ(kept.storage, "ls=yes&idb=yes");
    Found forgotten = check(TabPrivacy::privateBrowsing);
    EXPECT_EQ(forgotten.cookies, "");
    EXPECT_EQ(forgotten.storage, "ls=null&idb=undefined");
    // Only the profile's own cookie ever reached the disk.
    EXPECT_EQ(storedCookies(browser->profile().directory()), std::set<std::string>{"kept"});

    // Another profile has website data of its own; the first one's comes back with it.
    BrowserProfile work = browser->profiles().create("Work");
    // A profile folder an earlier version left readable by others is made private.
    std::filesystem::path workFolder = browser->profiles().directory(work);
    std::filesystem::create_directories(workFolder);
    std::filesystem::permissions(workFolder, std::filesystem::perms(0755));
    switchTo(work);
    EXPECT_EQ(static_cast<int>(std::filesystem::status(workFolder).permissions()), 0700);
    Found other = check();
    EXPECT_EQ(other.cookies, "");
    EXPECT_EQ(other.storage, "ls=null&idb=undefined");
    switchTo(BrowserProfile::primary());
    kept = check();
    EXPECT_EQ(kept.cookies, "kept=yes");
    EXPECT_EQ(kept.storage, "ls=yes&idb=yes");
}

TEST_F(ProfileWebsiteDataGui, RemovingASitesDataInTheSheetRemovesItForTheNextLaunch) {
    launch();
    visit("/store", "/stored");
    ASSERT_EQ(storedCookies(browser->profile().directory()), std::set<std::string>{"kept"});

    browser->openSettingsWindow(SettingsSection::privacy);
    SettingsWindowController* settings = browser->settingsWindow();
    ASSERT_TRUE(testsupport::runUntil([&] { return settings->window().get_mapped(); }));
    settings->model().setWebsiteData(true);
    WebsiteDataView* sheet = settings->websiteDataSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(testsupport::runUntil([&] { return sheet->ready(); }));
    ASSERT_EQ(sheet->names(), std::vector<std::string>{"127.0.0.1"});
    sheet->list().select_row(*sheet->list().get_row_at_index(0));
    g_signal_emit_by_name(sheet->removeSelectedButton().gobj(), "clicked");
    ASSERT_TRUE(testsupport::runUntil([&] { return !sheet->removing(); }));
    EXPECT_EQ(storedCookies(browser->profile().directory()), std::set<std::string>{});

    relaunch();
    Found found = check();
    EXPECT_EQ(found.cookies, "");
    EXPECT_EQ(found.storage, "ls=null&idb=undefined");
}
