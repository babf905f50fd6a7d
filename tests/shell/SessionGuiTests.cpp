/*
 * Tests that launch a BrowserApp against session and preference files written to its data
 * directory, then check the tabs it opens and the session document it keeps on disk. freshBrowser
 * gives each table row its own browser and directory, so no row sees a file from the row before.
 * DocumentWrites watches session.json and reports through take() how many writes it saw; each test
 * sets one up after its own files are in place, so only the browser's writes are counted.
 * document() decodes whatever is on disk at the moment, so a check against it checks what was
 * written, not what is in memory.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include "DocumentWrites.h"
#include "ShellFixture.h"
#include "support/PageScript.h"

namespace {

// n must be a single digit for the string to keep the UUID's length: uuid(2) parses
// "11111111-0000-0000-0000-000000000002".
platform::Uuid uuid(int n) {
    return *platform::Uuid::parse("11111111-0000-0000-0000-00000000000" + std::to_string(n));
}

// The same history entry and bookmark are written in both cases, so the counts of one each that
// tests expect hold with or without tabs; the fourth tab's address does not parse as a URL and the
// second tab is the saved selection.
BrowserState savedSession(const testsupport::LoopbackServer& server, bool withTabs) {
    BrowserState state;
    if (withTabs) {
        state.tabs = {{uuid(1), "A", server.url("/a")},
                      {uuid(2), "B", server.url("/b")},
                      {uuid(3), "C", server.url("/c")},
                      {uuid(4), "D", "http://[broken"}};
        state.selectedID = uuid(2);
    }
    state.history = {{"Old page", server.url("/old"), platform::now() - 60}};
    state.bookmarks = {{"Kept", server.url("/kept"), platform::now() - 60}};
    return state;
}

} // namespace

class SessionTest : public ShellTest {
protected:
    // A new browser on a fresh data directory.
    void freshBrowser() {
        // The old browser is destroyed and the main loop drained before the data variable changes,
        // so nothing queued by the old browser runs after the new directory is in place.
        browser.reset();
        testsupport::drainMainLoop();
        // The old ScopedEnv is released before the new one is made, so the two never overlap on
        // the same variable.
        data.reset();
        // Every TempDir is kept in dirs, so the directories of earlier rows live until the test
        // object goes.
        dirs.push_back(std::make_unique<testsupport::TempDir>());
        data = std::make_unique<testsupport::ScopedEnv>("MARROWGATE_DATA_DIR", dirs.back()->path().string());
        browser = std::make_unique<BrowserApp>(application);
    }
    // Reads the store's own path, so it follows whichever data directory the current browser was
    // built on.
    BrowserState document() {
        return decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    }

    std::vector<std::unique_ptr<testsupport::TempDir>> dirs;
};

// Each row pairs a startup preference with a new-tab preference, with or without saved tabs. Saved
// tabs reopen only under restore; restore with none saved falls back to one new tab, which shows
// the homepage only under NewTabPage::homepage. In every row the launch writes the document
// exactly once.
TEST_F(SessionTest, LaunchOpensWhatTheStartupPreferenceAsksAndWritesTheDocumentOnce) {
    testsupport::LoopbackServer server;
    for (const char* path : {"/a", "/b", "/c", "/home"})
        server.page(path, page(path + 1));
    struct Row {
        StartupPage startup;
        NewTabPage newTab;
        bool savedTabs;
        std::vector<std::string> titles;
        // The address of the one new tab; empty for a blank one. Unused when saved tabs reopen.
        std::string address;
    } rows[] = {
        {StartupPage::restore, NewTabPage::start, true, {"A", "B", "C", "D"}, ""},
        {StartupPage::restore, NewTabPage::homepage, true, {"A", "B", "C", "D"}, ""},
        {StartupPage::restore, NewTabPage::start, false, {"New Tab"}, ""},
        {StartupPage::restore, NewTabPage::homepage, false, {"New Tab"}, "/home"},
        {StartupPage::newTab, NewTabPage::start, true, {"New Tab"}, ""},
        {StartupPage::newTab, NewTabPage::homepage, true, {"New Tab"}, "/home"},
        {StartupPage::homepage, NewTabPage::start, true, {"New Tab"}, "/home"},
        {StartupPage::homepage, NewTabPage::homepage, false, {"New Tab"}, "/home"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.startup.title()) + " / " + std::string(row.newTab.title()) +
                     (row.savedTabs ? " / saved tabs" : " / no saved tabs"));
        freshBrowser();
        auto folder = StateStore::baseDirectory();
        BrowserPreferences values;
        values.startup = row.startup;
        values.newTab = row.newTab;
        values.homepage = server.url("/home");
        testsupport::writeFile(folder / "preferences.json", encodeBrowserPreferences(values));
        testsupport::writeFile(folder / "session.json",
                               encodeBrowserState(savedSession(server, row.savedTabs)));

        DocumentWrites writes(folder, "session.json");
        browser->launch();
        // The single write must already hold the final tabs, selection, history and bookmarks
        // checked below.
        EXPECT_EQ(writes.take(), 1);
        ASSERT_EQ(tabTitles(), row.titles);

        // More than one title happens only in the rows that reopen the four saved tabs, which keep
        // their ids, order and selection.
        if (row.titles.size() > 1) {
            const auto& tabs = browser->tabs();
            for (int n = 1; n <= 4; ++n)
                EXPECT_EQ(tabs[n - 1]->id(), uuid(n));
            EXPECT_EQ(*browser->tabs().selectedID(), uuid(2));
            // A saved address that is no URL reopens the tab without one.
            EXPECT_FALSE(tabs[3]->pageAddress());
            EXPECT_EQ(tabs[0]->pageAddress()->string(), server.url("/a"));
        } else {
            auto address = selected().pageAddress();
            // A blank tab has no address, compared here as the empty string.
            EXPECT_EQ(address ? address->string() : "", row.address.empty() ? "" : server.url(row.address));
        }

        // The document now holds exactly the tabs opened, with its history and bookmarks.
        BrowserState saved = document();
        ASSERT_EQ(saved.tabs.size(), browser->tabs().size());
        for (std::size_t i = 0; i < saved.tabs.size(); ++i)
            EXPECT_EQ(saved.tabs[i].id, browser->tabs()[i]->id());
        EXPECT_EQ(saved.selectedID, browser->tabs().selectedID());
        EXPECT_EQ(saved.history.size(), 1u);
        EXPECT_EQ(saved.bookmarks.size(), 1u);
    }
}

// Addresses handed over before launch are added after the four restored tabs (4 + 2 = 6), the last
// of them selected, and all of it goes out in the launch's one write.
TEST_F(SessionTest, ALaunchWithHandedOverAddressesWritesTheDocumentOnceWithThemInIt) {
    testsupport::LoopbackServer server;
    for (const char* path : {"/a", "/b", "/c", "/x", "/y"})
        server.page(path, page(path + 1));
    auto folder = StateStore::baseDirectory();
    testsupport::writeFile(folder / "session.json", encodeBrowserState(savedSession(server, true)));
    browser->open({server.url("/x"), server.url("/y")});

    DocumentWrites writes(folder, "session.json");
    browser->launch();
    EXPECT_EQ(writes.take(), 1);
    ASSERT_EQ(browser->tabs().size(), 6u);
    BrowserState saved = document();
    ASSERT_EQ(saved.tabs.size(), 6u);
    EXPECT_EQ(saved.tabs[4].url.value_or(""), server.url("/x"));
    EXPECT_EQ(saved.tabs[5].url.value_or(""), server.url("/y"));
    EXPECT_EQ(saved.selectedID, browser->tabs()[5]->id());
    // After the launch every change is written again as it happens.
    browser->newTab();
    // Only at least one is asked after the launch, since later changes have no write limit to hold
    // to.
    EXPECT_GE(writes.take(), 1);
    EXPECT_EQ(document().tabs.size(), 7u);
}

// Each damaged file is left as one blank tab with empty history, bookmarks and closed list, and
// its bytes are copied unchanged to session.json.unreadable; a missing file leaves no such copy.
TEST_F(SessionTest, AMissingOrDamagedDocumentGivesOneBlankTabAndTheDamagedOneIsKeptAside) {
    struct Row {
        const char* name;
        std::optional<std::string> bytes;
    } rows[] = {
        {"missing", std::nullopt},
        {"cut short", std::string(R"({"tabs":[{"id":"11111111-0000-0000-0000-000000000001","ti)")},
        {"wrong kind", std::string(R"({"tabs":"A","history":[],"bookmarks":[],"recentlyClosed":[]})")},
        {"required key null",
         std::string(R"({"tabs":null,"history":[],"bookmarks":[],"recentlyClosed":[]})")},
        {"no JSON", std::string("\xff\xfe session")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshBrowser();
        auto file = StateStore::baseDirectory() / "session.json";
        // The missing row writes nothing, so the fresh directory has no session.json at all.
        if (row.bytes)
            testsupport::writeFile(file, *row.bytes);
        launch();
        ASSERT_EQ(tabTitles(), std::vector<std::string>{"New Tab"});
        EXPECT_TRUE(selected().isBlank());
        BrowserState saved = document();
        ASSERT_EQ(saved.tabs.size(), 1u);
        EXPECT_EQ(saved.tabs[0].id, selected().id());
        EXPECT_TRUE(saved.history.empty() && saved.bookmarks.empty() && saved.recentlyClosed.empty());
        auto aside = file;
        aside += ".unreadable";
        if (row.bytes)
            EXPECT_EQ(testsupport::readFile(aside), *row.bytes);
        else
            EXPECT_FALSE(std::filesystem::exists(aside));
    }
}

// Two ordinary tabs and one private one give a document of two tabs; closing the second ordinary
// tab leaves the private one selected, so the saved selection falls back to the first written tab.
TEST_F(SessionTest, PrivateTabsAreNeverWrittenAndKeepTheSavedSelection) {
    launch();
    platform::Uuid first = selected().id();
    browser->newTab();
    platform::Uuid second = selected().id();
    browser->newPrivateTab();
    BrowserState saved = document();
    ASSERT_EQ(saved.tabs.size(), 2u);
    EXPECT_EQ(saved.selectedID, second); // the last non-private selection stays
    // With the saved selection gone, the first written tab stands for it.
    browser->closeTab(second);
    EXPECT_TRUE(selected().isPrivate());
    saved = document();
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].id, first);
    EXPECT_EQ(saved.selectedID, first);
    EXPECT_EQ(saved.recentlyClosed.size(), 1u);
    browser->closeTab(selected().id());
    // Still one entry after closing the private tab, the one listed when the second ordinary tab
    // closed.
    EXPECT_EQ(document().recentlyClosed.size(), 1u); // a private tab is never listed
}

// Private tabs share cookies while any of them is open; closing the last one ends the private
// session, and the next private tab sends no cookie.
TEST_F(SessionTest, APrivateTabAfterTheLastOneClosedStartsWithNoCookies) {
    testsupport::LoopbackServer server;
    server.route("/set", [](const auto&, auto& response) {
        response.headers["Set-Cookie"] = "secret=1; Path=/";
        response.body = page("Set");
    });
    server.page("/check", page("Check"));
    launch();
    browser->newPrivateTab();
    selected().load(*platform::Url::parse(server.url("/set")));
    ASSERT_TRUE(finished(selected(), "Set"));
    browser->newPrivateTab();
    selected().load(*platform::Url::parse(server.url("/check")));
    ASSERT_TRUE(finished(selected(), "Check"));
    ASSERT_EQ(server.requests().back().cookies(), "secret=1"); // shared while one is open

    // Index 1 is the first private tab: the blank tab from launch sits at 0.
    browser->closeTab(browser->tabs()[1]->id());
    EXPECT_TRUE(browser->profile().privateSession()); // one private tab is still open
    browser->closeTab(selected().id());
    EXPECT_FALSE(browser->profile().privateSession());

    browser->newPrivateTab();
    selected().load(*platform::Url::parse(server.url("/check")));
    ASSERT_TRUE(finished(selected(), "Check"));
    EXPECT_EQ(server.requests().back().cookies(), "");
    EXPECT_TRUE(browser->profile().privateSession());
}

// Twenty-one tabs are opened unselected with loading deferred, then closed in order; the list
// keeps the newest twenty, T21 first and T2 last, with T1 dropped. Closing the blank tab while
// /slow is held adds /slow and again trims to twenty. Broken is inserted straight into the list,
// making twenty-one, and the three reopens take from the front: Broken, then /slow, then T21, each
// under a new id, leaving 18.
TEST_F(SessionTest, ClosingListsAtMostTwentyAndReopeningTakesTheNewestUnderNewIds) {
    testsupport::LoopbackServer server;
    server.route("/slow", [](const auto&, auto& response) {
        response.body = page("Slow");
        response.hold = true;
    });
    launch();
    platform::Uuid blank = selected().id();
    std::vector<platform::Uuid> ids;
    for (int n = 1; n <= 21; ++n) {
        auto url = platform::Url::parse(server.url("/t" + std::to_string(n)));
        TabRequest request = TabRequest::page(url);
        request.title = "T" + std::to_string(n);
        request.selection = TabSelection::no;
        request.loading = TabLoading::whenSelected;
        ids.push_back(browser->openTab(request).id());
    }
    for (const auto& id : ids)
        browser->closeTab(id);
    auto& closed = browser->profile().state.recentlyClosed;
    ASSERT_EQ(closed.size(), 20u);
    EXPECT_EQ(closed.front().title, "T21");
    EXPECT_EQ(closed.front().url.value_or(""), server.url("/t21"));
    EXPECT_EQ(closed.back().title, "T2");
    EXPECT_EQ(document().recentlyClosed.size(), 20u);

    // A tab closed while its page is still loading is listed with the address it asked for.
    selected().load(*platform::Url::parse(server.url("/slow")));
    // The request must reach the server before the tab closes, so the tab is caught mid-load.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    browser->newTab();
    browser->closeTab(blank);
    EXPECT_EQ(closed.front().url.value_or(""), server.url("/slow"));
    // The held response is released so the server can finish its request.
    server.release("/slow");

    closed.insert(closed.begin(), SavedTab{uuid(9), "Broken", "http://[broken"});
    browser->reopenClosedTab();
    EXPECT_EQ(selected().title(), "Broken");
    EXPECT_NE(selected().id(), uuid(9));
    EXPECT_FALSE(selected().pageAddress());
    browser->reopenClosedTab();
    EXPECT_NE(selected().id(), blank);
    EXPECT_EQ(selected().pageAddress()->string(), server.url("/slow"));
    browser->reopenClosedTab();
    EXPECT_EQ(selected().title(), "T21");
    EXPECT_NE(selected().id(), ids[20]);
    EXPECT_EQ(closed.size(), 18u);
    EXPECT_EQ(document().recentlyClosed.size(), 18u);

    // Under "Never save history" closing lists nothing.
    BrowserPreferences values = browser->preferences().values();
    values.historyRetention = HistoryRetention::never;
    values.newTab = NewTabPage::homepage;
    values.homepage = server.url("/home");
    browser->preferences().setValues(values);
    // The setting reaches recentlyClosed only after the main loop runs, so the list is checked
    // after draining it.
    testsupport::drainMainLoop();
    EXPECT_TRUE(closed.empty());
    while (browser->tabs().size() > 1)
        browser->closeTab(selected().id());
    // This closes the only tab left, which the browser replaces with a blank one even though new
    // tabs are set to the homepage.
    browser->closeTab(selected().id());
    EXPECT_TRUE(closed.empty());
    browser->reopenClosedTab(); // nothing to reopen
    // The last tab closed leaves one blank tab, never the homepage.
    ASSERT_EQ(tabTitles(), std::vector<std::string>{"New Tab"});
    EXPECT_TRUE(selected().isBlank());
    EXPECT_EQ(document().tabs.size(), 1u);
}

// Unknown ids and a tab number beyond the two open tabs change neither order, selection nor closed
// list.
TEST_F(SessionTest, CommandsNamingNoTabDoNothing) {
    launch();
    browser->newTab();
    auto before = tabTitles();
    platform::Uuid chosen = *browser->tabs().selectedID();
    browser->closeTab(platform::Uuid::random());
    browser->tabs().move(platform::Uuid::random(), 0);
    browser->tabs().select(platform::Uuid::random());
    browser->tabs().selectNumber(5);
    EXPECT_EQ(tabTitles(), before);
    EXPECT_EQ(*browser->tabs().selectedID(), chosen);
    EXPECT_TRUE(browser->profile().state.recentlyClosed.empty());
    // The selection is the second and last tab, so an offset of 1 wraps to index 0.
    browser->tabs().selectOffset(1);
    EXPECT_EQ(*browser->tabs().selectedID(), browser->tabs()[0]->id());
    // With tabs [first, chosen], moving first to index 2 gives [chosen, first], and the document
    // follows the new order.
    browser->tabs().move(browser->tabs()[0]->id(), 2);
    EXPECT_EQ(browser->tabs()[0]->id(), chosen);
    EXPECT_EQ(document().tabs[0].id, chosen);
}

// Each row retitles a loaded page in a fresh browser and waits for the last title to reach both
// the history entry and the saved tab within fifty writes. A long title is kept shortened, and a
// lone surrogate arrives as U+FFFD, which the expected bytes carry.
TEST_F(SessionTest, APageRetitlingItselfCostsAFewWritesAndTheDocumentKeepsItsLastTitle) {
    // The title the tab ends with begins with `title` (the engine may shorten a long one).
    struct Row {
        const char* name;
        const char* script;
        std::string title;
    } rows[] = {
        {"thousands of titles", "for (let i = 0; i < 3000; ++i) document.title = 'Title ' + i; 'ok'",
         "Title 2999"},
        // The engine reports each of these: one write each would be a thousand flushes of
        // the whole document.
        {"a title from each of many tasks",
         "let n = 0; (function next() { document.title = 'Task ' + n; if (++n < 1000) setTimeout(next, 0); "
         "})(); 'ok'",
         "Task 999"},
        {"four megabytes", "document.title = 'L' + 'o'.repeat(4 * 1024 * 1024) + 'ng'; 'ok'",
         "L" + std::string(100, 'o')},
        {"control characters", "document.title = 'A\\u0001\\u001b[2JB\\u202e\\ud800C'; 'ok'",
         "A\x01\x1b[2J"
         "B\xe2\x80\xae\xef\xbf\xbd"
         "C"},
    };
    testsupport::LoopbackServer server;
    server.page("/page", page("Start"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshBrowser();
        launch();
        BrowserTab& tab = selected();
        tab.load(*platform::Url::parse(server.url("/page")));
        ASSERT_TRUE(finished(tab, "Start"));
        // The width before retitling; a four-megabyte title must not widen the window.
        int width = browser->window()->get_width();
        // Waiting for the load's own history write keeps it out of the count started just after.
        ASSERT_TRUE(testsupport::runUntil([&] {
            auto saved = document();
            return !saved.history.empty() && saved.history.front().title == "Start";
        }));

        DocumentWrites writes(StateStore::baseDirectory(), "session.json");
        ASSERT_EQ(testsupport::evaluateScript(tab.webView(), row.script).value_or(""), "ok");
        // starts_with, since the engine may cut a long title short.
        ASSERT_TRUE(testsupport::runUntil([&] { return tab.title().starts_with(row.title); }));
        const std::string title = tab.title();
        // The last title reaches the document soon after, in the history and the tab.
        BrowserState saved;
        ASSERT_TRUE(testsupport::runUntil([&] {
            saved = document();
            return !saved.history.empty() && saved.history.front().title == title;
        }));
        // A handful of writes, however long the engine took to report them all.
        EXPECT_LE(writes.take(), 50);
        ASSERT_EQ(saved.history.size(), 1u);
        ASSERT_EQ(saved.tabs.size(), 1u);
        EXPECT_EQ(saved.tabs[0].title, title);
        // The window keeps its size: the tab shows the title shortened.
        testsupport::drainMainLoop();
        EXPECT_EQ(browser->window()->get_width(), width);
    }
}

// The page replaces itself ten times through addresses of more than 20 kB each; history keeps only
// the first address while the tab keeps the last in full, and the file stays under 64000 bytes.
TEST_F(SessionTest, APageSendingItselfThroughLongAddressesLeavesThemOutOfHistory) {
    testsupport::LoopbackServer server;
    // Each page, once loaded, goes on to the next of ten addresses of 20 kB; the last names
    // itself.
    server.page("/hop", "<html><head><script>"
                        "let n = Number(new URLSearchParams(location.search).get('n') || 0);"
                        "if (n < 10) addEventListener('load', () => setTimeout(() =>"
                        "  location.replace('/hop?n=' + (n + 1) + '&pad=' + 'x'.repeat(20000))));"
                        "else document.title = 'Done';"
                        "</script></head><body>hop</body></html>");
    launch();
    BrowserTab& tab = selected();
    tab.load(*platform::Url::parse(server.url("/hop")));
    ASSERT_TRUE(finished(tab, "Done"));
    ASSERT_GT(tab.pageAddress()->string().size(), 20000u);

    BrowserState saved = document();
    ASSERT_EQ(saved.history.size(), 1u);
    EXPECT_EQ(saved.history[0].url, server.url("/hop"));
    // The tab keeps its whole address, so that it comes back.
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].url, tab.pageAddress()->string());
    EXPECT_LT(std::filesystem::file_size(browser->profile().store().path()), 64000u);

    // The next launch loads it again.
    browser.reset();
    testsupport::drainMainLoop();
    browser = std::make_unique<BrowserApp>(application);
    launch();
    ASSERT_EQ(browser->tabs().size(), 1u);
    EXPECT_TRUE(finished(selected(), "Done"));
    // The reload must not add a second history entry.
    EXPECT_EQ(document().history.size(), 1u);
}
