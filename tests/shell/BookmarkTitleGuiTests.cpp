// A bookmark keeps the title of the page it saves, as known when it is saved: never the
// title of a new tab or of the page shown before.
#include "ShellFixture.h"

namespace {

const PageRecord* bookmarkOf(const BrowserState& state, const std::string& url) {
    for (const auto& record : state.bookmarks)
        if (record.url == url)
            return &record;
    return nullptr;
}

} // namespace

TEST_F(ShellTest, ABookmarkTakesTheTitleOfThePageItSaves) {
    testsupport::LoopbackServer server;
    server.page("/alpha", page("Alpha"));
    for (const char* path : {"/slow", "/later"})
        server.route(path, [](const auto&, auto& response) {
            response.body = page("Slow");
            response.hold = true;
        });
    server.route("/retitled", [](const auto&, auto& response) {
        response.body = "<html><head><title>First</title></head><body onload=\"document.title = "
                        "'Second'\"></body></html>";
    });
    launch();
    auto bookmark = [&] { ASSERT_TRUE(browser->window()->activate_action("browser.addBookmark")); };
    BrowserTab& tab = selected();
    ASSERT_EQ(tab.title(), "New Tab");

    // A new tab on its way to its first page: its title is no title of that page.
    tab.load(*platform::Url::parse(server.url("/slow")));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    bookmark();
    const PageRecord* slow = bookmarkOf(browser->profile().state, server.url("/slow"));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->title, "127.0.0.1");
    server.release("/slow");
    ASSERT_TRUE(finished(tab, "Slow"));

    // A loaded page's own title.
    tab.load(*platform::Url::parse(server.url("/alpha")));
    ASSERT_TRUE(finished(tab, "Alpha"));
    bookmark();
    const PageRecord* alpha = bookmarkOf(browser->profile().state, server.url("/alpha"));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->title, "Alpha");

    // While the next page is on its way, the title shown is the page before's.
    tab.load(*platform::Url::parse(server.url("/later")));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/later") == 1; }));
    bookmark();
    const PageRecord* later = bookmarkOf(browser->profile().state, server.url("/later"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->title, "127.0.0.1");
    server.release("/later");
    ASSERT_TRUE(finished(tab, "Slow"));

    // A title the page's script gave it is the page's title.
    tab.load(*platform::Url::parse(server.url("/retitled")));
    ASSERT_TRUE(finished(tab, "Second"));
    bookmark();
    const PageRecord* retitled = bookmarkOf(browser->profile().state, server.url("/retitled"));
    ASSERT_TRUE(retitled);
    EXPECT_EQ(retitled->title, "Second");
}
