// Pages that move to another address of their own document without a load (a history
// entry pushed or replaced, a link to a fragment, a return to such an entry): the tab, the
// address field, the star and the session follow them, a field the user is editing is left
// alone, a flood of moves costs a few writes, and extensions hear each new address.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include "DocumentWrites.h"
#include "ExtensionInstallFixture.h"
#include "extensions/ExtensionTab.h"
#include "support/PageScript.h"
#include "support/XInput.h"

namespace {

// A page with a link to a fragment of itself.
std::string appPage() {
    return "<html><head><title>App</title></head><body><a id=frag href='#section'>Section</a>"
           "<p id=section>Section</p></body></html>";
}

class SameDocumentTest : public ExtensionInstallTest {
protected:
    void SetUp() override {
        ExtensionInstallTest::SetUp();
        server.page("/app", appPage());
    }
    chrome::AddressBar& bar() { return browser->window()->addressBar(); }
    BrowserState document() {
        return decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    }
    // The selected tab showing /app, finished and in the session.
    BrowserTab& loadApp() {
        BrowserTab& tab = selected();
        tab.load(*platform::Url::parse(server.url("/app")));
        EXPECT_TRUE(finished(tab, "App"));
        EXPECT_TRUE(testsupport::runUntil([&] { return savedAddress() == server.url("/app"); }));
        return tab;
    }
    std::string savedAddress() {
        auto saved = document();
        return saved.tabs.size() == 1 && saved.tabs[0].url ? *saved.tabs[0].url : std::string();
    }
    std::string viewAddress(BrowserTab& tab) {
        const char* uri = webkit_web_view_get_uri(tab.webView());
        return uri ? uri : "";
    }
    void run(BrowserTab& tab, const std::string& script) {
        ASSERT_EQ(testsupport::evaluateScript(tab.webView(), (script + "; 'ok'").c_str()).value_or("failed"),
                  "ok")
            << script;
    }
};

enum class Back { no, yes };

// Drives the display's keyboard: runs alone.
class SameDocumentInputGui : public SameDocumentTest {};

} // namespace

TEST_F(SameDocumentTest, TheFieldTheStarAndTheSessionFollowAPageMovingWithinItsDocument) {
    struct Row {
        const char* name;
        const char* script;
        const char* address;  // the path the page ends at
        Back back = Back::no; // then the Back button, once the page is at its last entry
    } rows[] = {
        {"pushState", "history.pushState({}, '', '/app/inbox')", "/app/inbox"},
        {"replaceState", "history.replaceState({}, '', '/app/settings?tab=2')", "/app/settings?tab=2"},
        {"a link to a fragment", "document.getElementById('frag').click()", "/app#section"},
        {"back to a pushed entry",
         "history.pushState({}, '', '/app/one'); history.pushState({}, '', '/app/two'); history.back()",
         "/app/one"},
        {"the Back button to a pushed entry",
         "history.pushState({}, '', '/app/three'); history.pushState({}, '', '/app/four')", "/app/three",
         Back::yes},
    };
    launch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = server.url(row.address);
        browser->profile().addBookmark(PageRecord{"Target", target, platform::now()});
        BrowserTab& tab = loadApp();
        EXPECT_FALSE(bar().isBookmarked());
        DocumentWrites writes(StateStore::baseDirectory(), "session.json");

        run(tab, row.script);
        if (row.back == Back::yes) {
            ASSERT_TRUE(
                testsupport::runUntil([&] { return bar().field().text() == server.url("/app/four"); }));
            browser->window()->goBack();
        }
        ASSERT_TRUE(testsupport::runUntil([&] { return bar().field().text() == target; }))
            << bar().field().text();
        EXPECT_EQ(tab.pageAddress()->string(), target);
        EXPECT_EQ(tab.committedAddress()->string(), target);
        ASSERT_TRUE(bar().pageURL());
        EXPECT_EQ(bar().pageURL()->string(), target);
        EXPECT_TRUE(bar().isBookmarked());
        // The document on disk names the new address soon after, in one write or two.
        EXPECT_TRUE(testsupport::runUntil([&] { return savedAddress() == target; })) << savedAddress();
        EXPECT_LE(writes.take(), 2);
        // The star removes the bookmark of the address on show; the page was not reloaded.
        browser->window()->toggleBookmark();
        EXPECT_FALSE(bar().isBookmarked());
        EXPECT_FALSE(browser->profile().isBookmarked(target));
        EXPECT_EQ(tab.title(), "App");
        EXPECT_EQ(browser->profile().state.history.size(), 1u);
    }
    // After the Back button (the last row) the tab goes on following the page.
    run(selected(), "history.pushState({}, '', '/app/after')");
    EXPECT_TRUE(testsupport::runUntil([&] { return bar().field().text() == server.url("/app/after"); }));
}

TEST_F(SameDocumentTest, ABackgroundTabMovesTooAndItsAddressShowsWhenSelected) {
    launch();
    BrowserTab& app = loadApp();
    BrowserTab& other = open(server.url("/app?other"), "App");
    ASSERT_EQ(browser->tabs().selected(), &other);
    run(app, "history.pushState({}, '', '/app/later')");
    // The document names the background tab's new address; the field stays with the selected tab.
    EXPECT_TRUE(testsupport::runUntil([&] {
        auto saved = document();
        return saved.tabs.size() == 2 && saved.tabs[0].id == app.id() &&
               saved.tabs[0].url == server.url("/app/later");
    }));
    EXPECT_EQ(bar().field().text(), server.url("/app?other"));
    browser->tabs().select(app.id());
    EXPECT_EQ(bar().field().text(), server.url("/app/later"));
}

TEST_F(SameDocumentTest, AFloodOfMovesCostsAFewWritesAndTheDocumentEndsAtTheLastAddress) {
    // Each page is titled Done once it has moved for the last time.
    struct Row {
        const char* name;
        const char* script;
    } rows[] = {
        // The engine refuses history entries beyond its own rate (the page catches it).
        {"pushState from one task",
         "for (let i = 0; i < 3000; ++i) try { history.pushState({}, '', '/app/one/' + i); } catch (e) {} "
         "document.title = 'Done'"},
        // Links to fragments have no such limit, and each one from a task of its own reaches
        // the browser on its own: one write each would be hundreds.
        {"fragments from each of many tasks",
         "let f = 0; (function next() { location.hash = 'f' + f; "
         "if (++f < 300) setTimeout(next, 4); else document.title = 'Done'; })()"},
        {"long addresses",
         "for (let i = 0; i < 200; ++i) try { history.replaceState({}, '', '/app/long/' + i + "
         "'?pad=' + 'x'.repeat(20000)); } catch (e) {} document.title = 'Done'"},
    };
    launch();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrowserTab& tab = loadApp();
        DocumentWrites writes(StateStore::baseDirectory(), "session.json");
        run(tab, row.script);
        ASSERT_TRUE(testsupport::runUntil([&] { return tab.title() == "Done"; }));
        // The last address is the tab's, shown and saved.
        const std::string last = viewAddress(tab);
        EXPECT_NE(last, server.url("/app"));
        EXPECT_TRUE(testsupport::runUntil([&] { return savedAddress() == last; }));
        EXPECT_EQ(tab.pageAddress()->string(), last);
        // The title's own save may write the view's address before the tab's check of its
        // moves has run on a busy main loop; the field follows once it has.
        EXPECT_TRUE(testsupport::runUntil([&] { return bar().field().text() == last; }))
            << bar().field().text();
        EXPECT_LE(writes.take(), 40);
        BrowserState saved = document();
        EXPECT_EQ(saved.history.size(), 1u);
        EXPECT_LT(std::filesystem::file_size(browser->profile().store().path()), 64000u);
    }
}

TEST_F(SameDocumentTest, ExtensionsHearEachNewAddressOnlyWithAccessAndQueriesGiveIt) {
    launch();
    const char* worker = R"js(
self.urls = [];
chrome.tabs.onUpdated.addListener(function (tabId, changeInfo, tab) {
  if (changeInfo.url) {
    self.urls.push(tabId + ' ' + changeInfo.url + ' ' + tab.url);
  }
});
self.started = true;
)js";
    auto reader = install("reader", {{"manifest.json", R"({"manifest_version": 3, "name": "Reader",
        "version": "1.0", "permissions": ["tabs"], "background": {"service_worker": "worker.js"}})"},
                                     {"worker.js", worker}});
    auto blind = install("blind", {{"manifest.json", R"({"manifest_version": 3, "name": "Blind",
        "version": "1.0", "background": {"service_worker": "worker.js"}})"},
                                   {"worker.js", worker}});
    ASSERT_TRUE(reader && blind);
    WebKitWebView* readerView = background(*reader);
    WebKitWebView* blindView = background(*blind);
    ASSERT_TRUE(readerView && blindView);
    BrowserTab& tab = loadApp();
    auto adapter = browser->extensions().adapter(tab.id());
    ASSERT_TRUE(adapter);
    const std::string id = std::to_string(*host().controller().tabIdentifier(*adapter));
    // What the extension heard of the moves (the load's own address came before).
    const char* moves = "JSON.stringify(self.urls.filter((u) => u.includes('/app/')))";

    run(tab, "history.pushState({}, '', '/app/inbox')");
    ASSERT_TRUE(testsupport::runUntil([&] { return bar().field().text() == server.url("/app/inbox"); }));
    run(tab, "document.getElementById('frag').click()");
    const std::string inbox = server.url("/app/inbox"), section = server.url("/app/inbox#section");
    std::string expected =
        "[\"" + id + " " + inbox + " " + inbox + "\",\"" + id + " " + section + " " + section + "\"]";
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(readerView, moves) == expected;
    })) << testsupport::evaluateScript(readerView, moves).value_or("?");
    EXPECT_EQ(testsupport::callAsJson(readerView, "return (await chrome.tabs.get(" + id + ")).url"),
              "\"" + section + "\"");
    EXPECT_EQ(testsupport::callAsJson(readerView, "return (await chrome.tabs.query({active: true}))[0].url"),
              "\"" + section + "\"");
    // Without "tabs" or host access the address is the extension's to know of never.
    testsupport::drainMainLoop();
    EXPECT_EQ(testsupport::evaluateScript(blindView, "JSON.stringify(self.urls)"), "[]");
    EXPECT_EQ(testsupport::callAsJson(blindView, "return String((await chrome.tabs.get(" + id + ")).url)"),
              "\"undefined\"");
}

TEST_F(SameDocumentInputGui, AFieldBeingEditedKeepsItsTextWhileThePageMoves) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launch();
    BrowserTab& tab = loadApp();
    testsupport::activateWindow(*browser->window());
    browser->window()->focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return bar().isFocused(); }));
    testsupport::typeText("typed");
    ASSERT_TRUE(testsupport::runUntil([&] { return bar().field().text() == "typed"; }))
        << bar().field().text();
    ASSERT_TRUE(bar().field().isEditing());

    run(tab, "history.pushState({}, '', '/app/inbox')");
    const std::string inbox = server.url("/app/inbox");
    ASSERT_TRUE(testsupport::runUntil([&] { return tab.pageAddress()->string() == inbox; }));
    testsupport::drainMainLoop();
    EXPECT_EQ(bar().field().text(), "typed");
    ASSERT_TRUE(bar().pageURL());
    EXPECT_EQ(bar().pageURL()->string(), inbox);
    EXPECT_TRUE(testsupport::runUntil([&] { return savedAddress() == inbox; }));
    // Escape puts the page's address back: the new one.
    testsupport::tapKey(GDK_KEY_Escape);
    EXPECT_TRUE(testsupport::runUntil([&] { return bar().field().text() == inbox; })) << bar().field().text();
}
