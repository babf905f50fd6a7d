/*
 * Exercises the browser shell end to end on the ShellTest fixture: what construction writes, how
 * addresses handed over before launch are filtered and opened, and how typing, loading, restoring
 * and closing tabs show up in the window and in the saved session. Pages come from a
 * LoopbackServer, and the assertions poll the main loop through runUntil until the engine and
 * window catch up. Private tabs are checked for their shared ephemeral network session and cookie
 * separation, loading for spinner and stop state while a held response waits. Two tests render the
 * window, one to count render nodes, one to save a screenshot.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "ShellFixture.h"
#include "support/PageScript.h"
#include "support/WidgetImage.h"

namespace {
// How many nodes of `kind` a render node tree holds.
// The node kinds that wrap one child, and how to reach it.
struct Wrapper {
    // The node type whose single child `child` returns.
    GskRenderNodeType kind;
    GskRenderNode* (*child)(const GskRenderNode*);
};
// The single-child node kinds countNodes descends through; any kind other than these and
// containers ends the descent at that node.
const Wrapper wrappers[] = {
    {GSK_TRANSFORM_NODE, gsk_transform_node_get_child},
    {GSK_CLIP_NODE, gsk_clip_node_get_child},
    {GSK_ROUNDED_CLIP_NODE, gsk_rounded_clip_node_get_child},
    {GSK_OPACITY_NODE, gsk_opacity_node_get_child},
    {GSK_COLOR_MATRIX_NODE, gsk_color_matrix_node_get_child},
    {GSK_SHADOW_NODE, gsk_shadow_node_get_child},
    {GSK_DEBUG_NODE, gsk_debug_node_get_child},
};

// Counts the node itself when it matches, then adds what its container children or wrapped child
// hold. A null node counts 0. Example: a container holding a transform over a texture, plus a bare
// texture, gives 2 for GSK_TEXTURE_NODE.
int countNodes(GskRenderNode* node, GskRenderNodeType kind) {
    if (!node)
        return 0;
    const GskRenderNodeType type = gsk_render_node_get_node_type(node);
    // The comparison converts to 1 or 0.
    int count = type == kind;
    if (type == GSK_CONTAINER_NODE) {
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
            count += countNodes(gsk_container_node_get_child(node, i), kind);
    }
    for (const Wrapper& wrapper : wrappers)
        if (type == wrapper.kind)
            count += countNodes(wrapper.child(node), kind);
    return count;
}
// "/slow": a page whose response the server holds until released.
void routeHeldPage(testsupport::LoopbackServer& server) {
    // With hold set, the server keeps the response back until release("/slow"), so the load stays
    // in progress for as long as the test needs.
    server.route("/slow", [](const auto&, auto& response) {
        response.body = page("Slow");
        response.hold = true;
    });
}
} // namespace

TEST_F(ShellTest, ConstructionTouchesNoDocumentAndLaunchShowsTheWindow) {
    // The data directory the fixture's environment points the store at.
    auto data = StateStore::baseDirectory();
    EXPECT_EQ(browser->profile().store().path(), data / "session.json");
    EXPECT_FALSE(std::filesystem::exists(data / "session.json"));
    EXPECT_FALSE(std::filesystem::exists(data / "profiles.json"));
    // Construction alone writes neither document and leaves the browser unlaunched.
    EXPECT_FALSE(browser->launched());

    browser->launch();
    ASSERT_TRUE(browser->window());
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->window()->get_mapped(); }));
    EXPECT_EQ(browser->window()->backButton().get_tooltip_text(), "Back (Ctrl+[)");
    EXPECT_EQ(browser->window()->readerButton().get_tooltip_text(), "Show Reader (Shift+Ctrl+R)");
    EXPECT_EQ(browser->window()->moreButton().get_tooltip_text(),
              "History, Bookmarks, iPhone Tabs and Extensions");
    EXPECT_EQ(BrowserActions::acceleratorFor("newPrivateTab"), "<Control><Alt>t");
    // Both accelerators are registered, in this order.
    auto accels = application->get_accels_for_action("browser.selectNextTab");
    EXPECT_EQ(std::vector<Glib::ustring>(accels.begin(), accels.end()),
              (std::vector<Glib::ustring>{"<Control>braceright", "<Control>Tab"}));
    // Exactly one accelerator for the ninth-tab target.
    EXPECT_EQ(application->get_accels_for_action("browser.selectTabByNumber(9)").size(), 1u);
    // Edit shortcuts are labels only: the field and the page keep those keys.
    EXPECT_TRUE(application->get_accels_for_action("browser.copy").empty());
}

TEST_F(ShellTest, AddressesBeforeLaunchWaitAndOnlyWebSchemesAreTaken) {
    // Four addresses in, two kept: the file and mail addresses are dropped, and the kept ones keep
    // their order, so index 1 is the second web address.
    browser->open({"https://a.example/", "file:///etc/passwd", "mailto:x@y", "http://b.example/x"});
    ASSERT_EQ(browser->pendingExternalURLs().size(), 2u);
    EXPECT_EQ(browser->pendingExternalURLs()[1].string(), "http://b.example/x");
}

TEST_F(ShellTest, ReopenShowsAHiddenWindow) {
    browser->launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->get_mapped(); }));
    browser->window()->set_visible(false);
    browser->reopen();
    EXPECT_TRUE(browser->window()->get_visible());
}

TEST_F(ShellTest, AddressesHandedOverBeforeLaunchOpenLastAndSelected) {
    testsupport::LoopbackServer server;
    server.page("/one", page("One"));
    server.page("/two", page("Two"));
    browser->open({server.url("/one"), server.url("/two")});
    launch();
    // Launch restores one blank tab first, so the two handed-over addresses land at indices 1 and
    // 2, and the last one is selected.
    ASSERT_EQ(browser->tabs().size(), 3u); // the restored blank tab, then the two addresses
    EXPECT_EQ(browser->tabs()[2]->id(), *browser->tabs().selectedID());
    // The tabs start loading before the window is built; it shows them all the same.
    BrowserWindow& window = *browser->window();
    std::vector<chrome::TabChip*> chips = window.tabBar().strip().chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_TRUE(chips[2]->isSelected());
    EXPECT_FALSE(chips[0]->isSelected());
    // The field shows the selected tab's address even before its page has finished.
    EXPECT_EQ(window.addressBar().field().text(), server.url("/two"));
    // Only the selected tab's web view is visible, and all tab views share one parent.
    EXPECT_TRUE(gtk_widget_get_visible(browser->tabs()[2]->widget()));
    EXPECT_FALSE(gtk_widget_get_visible(browser->tabs()[1]->widget()));
    EXPECT_FALSE(window.startView().get_visible());
    EXPECT_EQ(gtk_widget_get_parent(browser->tabs()[0]->widget()),
              gtk_widget_get_parent(browser->tabs()[2]->widget()));
    EXPECT_TRUE(finished(*browser->tabs()[2], "Two"));
    EXPECT_EQ(window.get_title(), "Two — Vannic Ostrel Browser");
    // Launch takes every pending address, leaving the list empty.
    EXPECT_TRUE(browser->pendingExternalURLs().empty());
}

TEST_F(ShellTest, TypingAnAddressBrowsesRecordsHistoryAndSavesTheSession) {
    testsupport::LoopbackServer server;
    server.page("/hello", page("  Hello page \n"));
    launch();
    // A blank selected tab gives the field the focus with its text selected.
    EXPECT_TRUE(browser->window()->addressBar().isFocused());
    EXPECT_TRUE(browser->window()->startView().get_visible());
    browser->window()->addressBar().field().setText(server.url("/hello"));
    browser->window()->address().open();
    BrowserTab& tab = selected();
    // The page title's surrounding spaces and newline are trimmed before it is shown.
    ASSERT_TRUE(finished(tab, "Hello page"));
    EXPECT_EQ(server.count("/hello"), 1u);
    EXPECT_FALSE(browser->window()->startView().get_visible());
    EXPECT_TRUE(gtk_widget_get_visible(tab.widget()));
    EXPECT_EQ(browser->window()->get_title(), "Hello page — Vannic Ostrel Browser");
    EXPECT_EQ(browser->window()->addressBar().field().text(), server.url("/hello"));
    ASSERT_EQ(browser->profile().state.history.size(), 1u);
    EXPECT_EQ(browser->profile().state.history[0].url, server.url("/hello"));
    // The load has already been saved: the store holds one tab at this address and one history
    // entry.
    BrowserState saved = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].url.value_or(""), server.url("/hello"));
    EXPECT_EQ(saved.history.size(), 1u);

    // The same address again leaves one entry, at the front.
    tab.load(*platform::Url::parse(server.url("/hello")));
    // Waits for the server's second request, not just for loading to stop, so the reload has
    // actually happened.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/hello") == 2 && !tab.isLoading(); }));
    // A repeated address replaces its history entry instead of adding one.
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->profile().state.history.size() == 1; }));

    // The star follows the bookmarks.
    browser->window()->toggleBookmark();
    EXPECT_TRUE(browser->window()->addressBar().isBookmarked());
    // Adding a bookmark to an already bookmarked page keeps the count at one.
    browser->window()->addBookmark();
    EXPECT_EQ(browser->profile().state.bookmarks.size(), 1u);
    browser->window()->toggleBookmark();
    EXPECT_TRUE(browser->profile().state.bookmarks.empty());
}

// Each row's script sets a page title; the window wraps any title containing direction controls in
// U+2068 and U+2069, while a plain title stays bare.
TEST_F(ShellTest, APageTitleThatSetsItsOwnDirectionKeepsItToItselfInTheWindowTitle) {
    struct Row {
        const char* name;
        const char* script;
        std::string windowTitle;
    } rows[] = {
        {"plain", "document.title = 'Plain'", "Plain — Vannic Ostrel Browser"},
        {"an override", "document.title = '\\u202emoc.knab'",
         "\u2068\u202emoc.knab\u2069 — Vannic Ostrel Browser"},
        // An isolate end of the page's own would close the isolate the title stands in.
        {"an isolate end first", "document.title = 'a\\u2069\\u202eb'",
         "\u2068a\u202eb\u2069 — Vannic Ostrel Browser"},
        {"an isolate left open", "document.title = '\\u2067a\\u202ab'",
         "\u2068\u2067a\u202ab\u2069\u2069 — Vannic Ostrel Browser"},
    };
    testsupport::LoopbackServer server;
    server.page("/page", page("Start"));
    launch();
    BrowserTab& tab = selected();
    tab.load(*platform::Url::parse(server.url("/page")));
    ASSERT_TRUE(finished(tab, "Start"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting document.title through script changes the title without a new load.
        ASSERT_TRUE(testsupport::evaluateScript(tab.webView(), row.script));
        EXPECT_TRUE(testsupport::runUntil([&] {
            return browser->window()->get_title().raw() == row.windowTitle;
        })) << browser->window()->get_title().raw();
    }
}

TEST_F(ShellTest, ReturnOnAnAddressTooLongForTheFieldAsksForTheWholeAddress) {
    testsupport::LoopbackServer server;
    launch();
    BrowserTab& tab = selected();
    // Padding of 100000 characters, far more than the field keeps.
    const std::string address = server.url("/long?pad=" + std::string(100000, 'x'));
    tab.load(*platform::Url::parse(address));
    chrome::AddressField& field = browser->window()->addressBar().field();
    // The field holds only the address's head.
    ASSERT_LT(field.text().size(), address.size());
    EXPECT_EQ(address.compare(0, field.text().size(), field.text()), 0);
    // Opening with the field unchanged uses the tab's full address, not the truncated text.
    browser->window()->address().open();
    ASSERT_TRUE(tab.lastAddress());
    EXPECT_EQ(tab.lastAddress()->string(), address);
    // Text the user typed is taken as typed.
    field.setText(server.url("/typed"));
    browser->window()->address().open();
    EXPECT_EQ(tab.lastAddress()->string(), server.url("/typed"));
}

TEST_F(ShellTest, PrivateTabsShareOneEphemeralSessionAndSayWhatTheyAre) {
    launch();
    browser->newPrivateTab();
    BrowserTab& first = selected();
    EXPECT_TRUE(first.isPrivate());
    WebKitNetworkSession* session = browser->profile().privateSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(webkit_network_session_is_ephemeral(session));
    // Private tabs prefix the window title with "Private · " and change the field's placeholder.
    EXPECT_EQ(browser->window()->get_title(), "Private · New Tab — Vannic Ostrel Browser");
    EXPECT_EQ(browser->window()->addressBar().field().get_placeholder_text(),
              "Private tab — search or enter address");
    browser->newPrivateTab();
    // A second private tab reuses the same ephemeral session, and its web view is bound to it.
    EXPECT_EQ(browser->profile().privateSession(), session);
    EXPECT_EQ(webkit_web_view_get_network_session(selected().webView()), session);
    // Private tabs are never saved; closing the last one drops the store.
    BrowserState saved = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    EXPECT_EQ(saved.tabs.size(), 1u);
    // Closing both private tabs drops the private session, and neither enters recently closed.
    browser->closeTab(selected().id());
    browser->closeTab(selected().id());
    EXPECT_FALSE(browser->profile().privateSession());
    EXPECT_TRUE(browser->profile().state.recentlyClosed.empty());
}

TEST_F(ShellTest, RestoreReopensSavedTabsWithTheSavedSelectionAndDefersTheRest) {
    testsupport::LoopbackServer server;
    // Each page's title is its path without the leading slash, so "/a" titles "a"; the saved
    // titles are upper case, so lower-case titles show a real load.
    for (const char* path : {"/a", "/b", "/c"})
        server.page(path, page(path + 1));
    // The third tab repeats the second's id, and selectedID names that id, so the second tab is
    // the one selected.
    writeSession(
        R"({"tabs":[{"id":"11111111-0000-0000-0000-000000000001","title":"A","url":")" + server.url("/a") +
        R"("},{"id":"11111111-0000-0000-0000-000000000002","title":"B","url":")" + server.url("/b") +
        R"("},{"id":"11111111-0000-0000-0000-000000000002","title":"C","url":")" + server.url("/c") +
        R"("}],"selectedID":"11111111-0000-0000-0000-000000000002","history":[],"bookmarks":[],"recentlyClosed":[]})");
    BrowserPreferences values;
    // With this preference only the selected tab loads at launch; the others keep their saved
    // address and title until selected.
    values.setLoadRestoredTabsOnSelection(true);
    testsupport::writeFile(StateStore::baseDirectory() / "preferences.json",
                           encodeBrowserPreferences(values));
    launch();
    ASSERT_EQ(tabTitles(), (std::vector<std::string>{"A", "B", "C"}));
    // A repeated id reopens under a new one, so every tab stays addressable.
    EXPECT_NE(browser->tabs()[1]->id(), browser->tabs()[2]->id());
    EXPECT_EQ(browser->tabs()[1]->id(), *browser->tabs().selectedID());
    EXPECT_TRUE(finished(*browser->tabs()[1], "b"));
    // The unselected first tab has not asked the server for anything, yet keeps its address.
    EXPECT_EQ(server.count("/a"), 0u);
    EXPECT_EQ(browser->tabs()[0]->pageAddress()->string(), server.url("/a"));
    browser->tabs().select(browser->tabs()[0]->id());
    EXPECT_TRUE(finished(*browser->tabs()[0], "a"));
    EXPECT_EQ(server.count("/a"), 1u);
}

TEST_F(ShellTest, TabCommandsCloseReopenMoveAndCycle) {
    launch();
    browser->newTab();
    browser->newTab();
    auto ids = [&] {
        std::vector<platform::Uuid> out;
        for (const auto& tab : browser->tabs())
            out.push_back(tab->id());
        return out;
    };
    auto [a, b, c] = std::tuple{ids()[0], ids()[1], ids()[2]};
    // Index 3 with three tabs puts the tab last.
    browser->tabs().move(a, 3);
    EXPECT_EQ(ids(), (std::vector<platform::Uuid>{b, c, a}));
    browser->tabs().move(a, 0);
    EXPECT_EQ(ids(), (std::vector<platform::Uuid>{a, b, c}));
    browser->tabs().select(a);
    // Stepping back from the first tab wraps to the last.
    browser->tabs().selectOffset(-1);
    EXPECT_EQ(*browser->tabs().selectedID(), c);
    // With three tabs, number 9 selects the last one.
    browser->tabs().selectNumber(9);
    EXPECT_EQ(*browser->tabs().selectedID(), c);
    browser->tabs().select(b);
    browser->closeTab(b); // the selected middle tab hands over to the next one
    EXPECT_EQ(*browser->tabs().selectedID(), c);
    browser->closeTab(c); // the selected last tab hands over to the one before
    EXPECT_EQ(*browser->tabs().selectedID(), a);
    EXPECT_EQ(browser->profile().state.recentlyClosed.size(), 2u);
    // Closing the only tab leaves a fresh blank "New Tab" in its place.
    browser->closeTab(a); // the window always keeps a tab
    ASSERT_EQ(browser->tabs().size(), 1u);
    EXPECT_EQ(browser->tabs()[0]->title(), "New Tab");
    browser->reopenClosedTab();
    EXPECT_EQ(browser->tabs().size(), 2u);
    // The reopened tab gets a new id, not its old one.
    EXPECT_NE(browser->tabs().back()->id(), a); // reopened under a new id
    EXPECT_EQ(browser->profile().state.recentlyClosed.size(), 2u);
}

TEST_F(ShellTest, AFailedFirstLoadKeepsTheAddressInTheTab) {
    // The server is destroyed at the end of this statement, so its port refuses the connection.
    std::string refused = std::make_unique<testsupport::LoopbackServer>()->url("/"); // closed again at once
    browser->open({refused});
    launch();
    BrowserTab& tab = selected();
    ASSERT_TRUE(testsupport::runUntil([&] { return tab.navigationFailed() && !tab.isLoading(); }));
    // Pending callbacks run first, so a late update cannot change the address after these checks.
    testsupport::drainMainLoop();
    ASSERT_TRUE(tab.pageAddress());
    EXPECT_EQ(tab.pageAddress()->string(), refused);
    EXPECT_EQ(browser->window()->addressBar().field().text(), refused);
    EXPECT_FALSE(browser->window()->startView().get_visible());
}

TEST_F(ShellTest, PagesSeeTheFixedIdentificationAndPrivateCookiesStayApart) {
    testsupport::LoopbackServer server;
    server.route("/set", [](const auto&, auto& response) {
        response.headers["Set-Cookie"] = "who=normal; Path=/";
        response.body = page("Set");
    });
    server.route("/setPrivate", [](const auto&, auto& response) {
        response.headers["Set-Cookie"] = "who=private; Path=/";
        response.body = page("SetPrivate");
    });
    server.page("/check", page("Check"));
    launch();
    selected().load(*platform::Url::parse(server.url("/set")));
    ASSERT_TRUE(finished(selected(), "Set"));
    // Every request carries the same fixed identification string.
    EXPECT_EQ(server.requests().back().headers.at("user-agent"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/18.6 "
              "Safari/605.1.15");

    browser->newPrivateTab();
    selected().load(*platform::Url::parse(server.url("/check")));
    ASSERT_TRUE(finished(selected(), "Check"));
    // The first private tab sends no cookie, because the normal tab's cookie lives in the other
    // session.
    EXPECT_EQ(server.requests().back().cookies(), ""); // the normal tab's cookie stays out
    selected().load(*platform::Url::parse(server.url("/setPrivate")));
    ASSERT_TRUE(finished(selected(), "SetPrivate"));

    browser->newPrivateTab(); // a second private tab shares the first one's cookies
    selected().load(*platform::Url::parse(server.url("/check")));
    ASSERT_TRUE(finished(selected(), "Check"));
    // The second private tab sees the cookie the first private tab set.
    EXPECT_EQ(server.requests().back().cookies(), "who=private");
    EXPECT_EQ(browser->window()->get_title(), "Private · Check — Vannic Ostrel Browser");

    browser->newTab(); // and the normal tabs still have theirs
    selected().load(*platform::Url::parse(server.url("/check")));
    ASSERT_TRUE(finished(selected(), "Check"));
    // The normal tabs' cookie survived the private ones.
    EXPECT_EQ(server.requests().back().cookies(), "who=normal");
}

TEST_F(ShellTest, StopAndProgressFollowAHeldResponse) {
    testsupport::LoopbackServer server;
    routeHeldPage(server);
    launch();
    selected().load(*platform::Url::parse(server.url("/slow")));
    // Asked for, the load shows the tab's spinner at once, still until the engine has
    // begun the load (no turn of the main loop can have brought that yet), then turning.
    chrome::TabChip* chip = browser->window()->tabBar().strip().chip(selected().id());
    ASSERT_TRUE(chip);
    // Right after load(), before any main-loop turn, the chip shows a spinner with both the
    // "spinning" and "waiting" classes.
    EXPECT_TRUE(selected().isAwaitingEngine());
    EXPECT_TRUE(chip->spinner().get_visible());
    EXPECT_TRUE(chip->spinner().has_css_class("spinning"));
    EXPECT_TRUE(chip->isWaiting());
    EXPECT_TRUE(chip->spinner().has_css_class("waiting"));
    // Once the server has seen the request and the chip stops waiting, the spinner keeps spinning
    // without the waiting class.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1 && !chip->isWaiting(); }));
    EXPECT_FALSE(selected().isAwaitingEngine());
    EXPECT_TRUE(chip->spinner().has_css_class("spinning"));
    EXPECT_FALSE(chip->spinner().has_css_class("waiting"));
    EXPECT_TRUE(browser->window()->progressLine().get_visible());
    // While loading, the reload button offers Stop, so the reloadPage call below stops the load.
    EXPECT_EQ(browser->window()->reloadButton().get_tooltip_text(), "Stop loading");
    browser->window()->reloadPage(); // stops
    ASSERT_TRUE(testsupport::runUntil([&] { return !selected().isLoading(); }));
    EXPECT_FALSE(browser->window()->progressLine().get_visible());
    EXPECT_FALSE(chip->spinner().get_visible());
    EXPECT_FALSE(chip->isWaiting());
    // The next load waits for the engine again.
    selected().load(*platform::Url::parse(server.url("/slow")));
    // A new load sets waiting again at once.
    EXPECT_TRUE(chip->isWaiting());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 2 && !chip->isWaiting(); }));
    browser->window()->reloadPage(); // stops
    ASSERT_TRUE(testsupport::runUntil([&] { return !selected().isLoading(); }));
    EXPECT_EQ(browser->window()->reloadButton().get_tooltip_text(), "Reload this page (Ctrl+R)");
    // Both held responses are released so the server can finish before it is torn down.
    server.release("/slow");
}

// The window's symbols (the tab's, the address bar's, the toolbar's and the window
// buttons', the disabled back and forward buttons' too) and the tab spinner are drawn as
// textures already in their colours: the frame
// has no colour-matrix node, which a software renderer would compile a program for.
TEST_F(ShellTest, TheWindowsSymbolsNeedNoColourMatrix) {
    testsupport::LoopbackServer server;
    routeHeldPage(server);
    launch();
    selected().load(*platform::Url::parse(server.url("/slow")));
    GtkWidget* window = GTK_WIDGET(browser->window()->gobj());
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_get_mapped(window); }));
    chrome::TabChip* chip = browser->window()->tabBar().strip().chip(selected().id());
    ASSERT_TRUE(chip && chip->spinner().get_visible());
    // What the window draws once it is laid out and painted.
    int textures = 0;
    int colorMatrices = 0;
    EXPECT_TRUE(testsupport::runUntil([&] {
        // Snapshots the whole window each round into a render node tree, counts textures and
        // colour matrices, and frees it.
        GdkPaintable* paintable = gtk_widget_paintable_new(window);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(window),
                               gtk_widget_get_height(window));
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        g_object_unref(paintable);
        textures = countNodes(node, GSK_TEXTURE_NODE);
        colorMatrices = countNodes(node, GSK_COLOR_MATRIX_NODE);
        if (node)
            gsk_render_node_unref(node);
        // More than 5 textures shows the window has really been painted; the colour-matrix count
        // from that same frame is then checked.
        return textures > 5;
    }));
    EXPECT_EQ(colorMatrices, 0);
    server.release("/slow");
}

TEST_F(ShellTest, TerminationSavesOnceAndTheWindowIsWorthLookingAt) {
    testsupport::LoopbackServer server;
    server.page("/p", page("A page to look at"));
    launch();
    browser->newTab();
    selected().load(*platform::Url::parse(server.url("/p")));
    ASSERT_TRUE(finished(selected(), "A page to look at"));
    // The image is drawn from the window's last frame, which a pending redraw (a
    // transition still running, say) has dropped until the next one is painted.
    testsupport::WidgetImage image;
    // Repeats until a non-empty image comes back, since a frame can be missing while a redraw is
    // pending.
    EXPECT_TRUE(testsupport::runUntil([&] {
        image = testsupport::renderWidget(GTK_WIDGET(browser->window()->gobj()));
        return !image.empty();
    }));
    image.savePng(testsupport::screenshotFolder() / "browser-window.png");

    // Termination saves the session once.
    std::filesystem::remove(browser->profile().store().path());
    browser->shutdown();
    // Two tabs: the blank one from launch and the one opened here.
    EXPECT_EQ(decodeBrowserState(testsupport::readFile(browser->profile().store().path())).tabs.size(), 2u);
    std::filesystem::remove(browser->profile().store().path());
    // A second shutdown writes nothing, so the file stays gone.
    browser->shutdown();
    EXPECT_FALSE(std::filesystem::exists(browser->profile().store().path()));
}
