/*
 * GUI tests of switching between browser profiles and applying preferences, run against a launched
 * shell with a local HTTP server. Each test drives the window through ShellTest helpers, then
 * checks the saved session documents, each profile's WebKit network session and its cookie policy,
 * the shared appearance and window widgets. The helpers read a session's cookie policy through the
 * engine's asynchronous call by spinning the main loop until the answer arrives, and can switch
 * tracking prevention off for a moment to see the policy underneath. ActivationTest adds a second
 * profile and a preference setter that drains the main loop, because applied values only show on a
 * later turn.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include "DocumentWrites.h"
#include "ShellFixture.h"
#include "platform/toolkit/Appearance.h"

namespace {

// Starts the asynchronous query with a callback that fills the stack-local Answer, then spins the
// main loop until it has. On a timeout the EXPECT fails the test and the fallback value is
// returned so the caller's checks still run.
WebKitCookieAcceptPolicy acceptPolicy(WebKitNetworkSession* session) {
    struct Answer {
        // An empty optional means the callback has not run yet; this is what runUntil polls.
        std::optional<WebKitCookieAcceptPolicy> policy;
    } answer;
    webkit_cookie_manager_get_accept_policy(
        webkit_network_session_get_cookie_manager(session), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            static_cast<Answer*>(data)->policy = webkit_cookie_manager_get_accept_policy_finish(
                WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
        },
        &answer);
    EXPECT_TRUE(testsupport::runUntil([&] { return answer.policy.has_value(); }));
    return answer.policy.value_or(WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
}

// The policy the browser set. Tracking prevention, while it is on, reports every cookie as
// accepted and decides third-party ones itself; turned off, the policy beneath shows.
WebKitCookieAcceptPolicy policyBeneathTracking(WebKitNetworkSession* session) {
    if (!webkit_network_session_get_itp_enabled(session))
        return acceptPolicy(session);
    // With tracking prevention on, the engine reports ACCEPT_ALWAYS whatever was set, so this is
    // checked first and then tracking is turned off to read the real policy.
    EXPECT_EQ(acceptPolicy(session), WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    webkit_network_session_set_itp_enabled(session, FALSE);
    WebKitCookieAcceptPolicy beneath = acceptPolicy(session);
    // Turned back on so the session is left as it was found.
    webkit_network_session_set_itp_enabled(session, TRUE);
    return beneath;
}

// Changes the policy behind the browser's back, so tests can tell whether the browser re-applies
// its own value.
void setAcceptPolicy(WebKitNetworkSession* session, WebKitCookieAcceptPolicy policy) {
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(session), policy);
}

} // namespace

class ActivationTest : public ShellTest {
protected:
    // A fresh random id per test, so the profile's folder and network session are distinct from
    // the built-in profile's.
    const BrowserProfile work{platform::Uuid::random(), "Work"};
    // Where the profile keeps preferences.json and session.json; tests can write these before
    // launch.
    std::filesystem::path workFolder() { return browser->profiles().directory(work); }
    void open(const std::string& url) { selected().load(*platform::Url::parse(url)); }
    // Hides the fixture's setter: the change is only applied on a later main-loop turn, so
    // draining here lets callers check the result at once.
    void setPreferences(const std::function<void(BrowserPreferences&)>& change) {
        ShellTest::setPreferences(change);
        testsupport::drainMainLoop();
    }
};

TEST_F(ActivationTest, ASwitchSavesTheOldProfileFirstStopsItsViewsAndNeverWritesItAgain) {
    testsupport::LoopbackServer server;
    // path + 1 skips the leading slash, so "/b1" serves a page titled "b1", which is what
    // finished() waits for.
    for (const char* path : {"/a", "/b1", "/b2", "/later"})
        server.page(path, page(path + 1));
    server.route("/slow", [](const auto&, auto& response) {
        response.body = page("Slow");
        // The held response keeps this load running, so at the switch the old profile has a tab
        // still loading and the test can see it stopped.
        response.hold = true;
    });
    // The other profile's saved tabs come back although it asks for a new tab at launch.
    BrowserPreferences workValues;
    workValues.startup = StartupPage::newTab;
    testsupport::writeFile(workFolder() / "preferences.json", encodeBrowserPreferences(workValues));
    BrowserState workSession;
    workSession.tabs = {{platform::Uuid::random(), "B1", server.url("/b1")},
                        {platform::Uuid::random(), "B2", server.url("/b2")}};
    // The second tab is selected, so B2 must come back selected and give the window title checked
    // below.
    workSession.selectedID = workSession.tabs[1].id;
    testsupport::writeFile(workFolder() / "session.json", encodeBrowserState(workSession));

    launch();
    open(server.url("/a"));
    ASSERT_TRUE(finished(selected(), "a"));
    browser->newTab();
    open(server.url("/slow"));
    // Waits until the request reached the server, so the tab's URL is "/slow" when the switch
    // saves it.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    std::vector<WebKitWebView*> oldViews;
    for (const auto& tab : browser->tabs())
        oldViews.push_back(WEBKIT_WEB_VIEW(g_object_ref(tab->webView())));
    WebKitNetworkSession* defaultStore = browser->profile().session();
    // Not saved yet: only the switch's first step can write it.
    browser->profile().state.bookmarks.push_back({"Unsaved", server.url("/a"), platform::now()});
    auto oldDocument = browser->profile().store().path();
    // Counts writes of the old profile's session.json from here on; each take() returns the count
    // and is read twice below.
    DocumentWrites writes(oldDocument.parent_path(), "session.json");

    browser->activateProfile(work, ActivationMoment::profileSwitch);

    // Exactly one write: the save that is the switch's first step.
    EXPECT_EQ(writes.take(), 1);
    std::string oldBytes = testsupport::readFile(oldDocument);
    BrowserState old = decodeBrowserState(oldBytes);
    ASSERT_EQ(old.tabs.size(), 2u);
    EXPECT_EQ(old.tabs[1].url.value_or(""), server.url("/slow"));
    ASSERT_EQ(old.bookmarks.size(), 1u);
    // One history entry: only "/a" finished, the held "/slow" load did not.
    EXPECT_EQ(old.history.size(), 1u);
    for (WebKitWebView* view : oldViews) {
        // No parent: the switch took every old view out of the window.
        EXPECT_FALSE(gtk_widget_get_parent(GTK_WIDGET(view)));
        // The engine reports the stop once its web process has answered.
        EXPECT_TRUE(testsupport::runUntil([&] { return !webkit_web_view_is_loading(view); }));
    }

    // The other profile is in place: its tabs, its documents, its website data.
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(*browser->tabs().selectedID(), workSession.tabs[1].id);
    EXPECT_EQ(browser->profile().store().path(), workFolder() / "session.json");
    EXPECT_EQ(browser->window()->get_title(), "B2 — Vannic Ostrel Browser · Work");
    EXPECT_EQ(browser->window()->profileButton().get_label(), "Work");
    EXPECT_EQ(browser->window()->profileButton().get_tooltip_text(),
              "Switch profiles — current profile: Work");
    // The Work profile has its own network session, so its cookies and website data are apart from
    // the built-in profile's.
    EXPECT_NE(browser->profile().session(), defaultStore);
    EXPECT_FALSE(browser->profile().privateSession());
    for (const auto& tab : browser->tabs())
        EXPECT_EQ(webkit_web_view_get_network_session(tab->webView()), browser->profile().session());
    // A selected tab with a page has the focus in its web view.
    EXPECT_TRUE(gtk_widget_has_focus(selected().widget()));
    BrowserState workDocument = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    EXPECT_TRUE(workDocument.history.empty());
    // The unsaved bookmark went to the old document only.
    EXPECT_TRUE(workDocument.bookmarks.empty());

    // Whatever the new profile does, the old document stays as the switch left it. Both
    // restored pages finish first, so the newest history entry below is the one opened next.
    ASSERT_TRUE(finished(*browser->tabs()[0], "b1"));
    ASSERT_TRUE(finished(selected(), "b2"));
    open(server.url("/later"));
    ASSERT_TRUE(finished(selected(), "later"));
    // Each of these steps, the retention change and shutdown could save; none of it may touch the
    // old document.
    browser->newTab();
    browser->newPrivateTab();
    browser->closeTab(browser->tabs()[0]->id());
    setPreferences([](BrowserPreferences& values) { values.historyRetention = HistoryRetention::day; });
    browser->shutdown();
    testsupport::drainMainLoop();
    EXPECT_EQ(writes.take(), 0);
    // Byte for byte what the switch wrote.
    EXPECT_EQ(testsupport::readFile(oldDocument), oldBytes);
    workDocument = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    ASSERT_FALSE(workDocument.history.empty());
    // History is newest first, so the front entry is the page opened last.
    EXPECT_EQ(workDocument.history.front().url, server.url("/later"));
    for (const auto& record : workDocument.history)
        EXPECT_NE(record.url, server.url("/a"));

    // Lets the server finish the held response before the references are dropped.
    server.release("/slow");
    for (WebKitWebView* view : oldViews)
        g_object_unref(view);
}

TEST_F(ActivationTest, EachProfileKeepsItsOwnCookies) {
    testsupport::LoopbackServer server;
    server.route("/setA", [](const auto&, auto& response) {
        response.headers["Set-Cookie"] = "who=A; Path=/";
        response.body = page("SetA");
    });
    server.route("/setB", [](const auto&, auto& response) {
        response.headers["Set-Cookie"] = "who=B; Path=/";
        response.body = page("SetB");
    });
    server.page("/check", page("Check"));
    launch();
    open(server.url("/setA"));
    ASSERT_TRUE(finished(selected(), "SetA"));
    open(server.url("/check"));
    ASSERT_TRUE(finished(selected(), "Check"));
    // The cookie set by "/setA" comes back on the next request in the same profile.
    ASSERT_EQ(server.requests().back().cookies(), "who=A");
    WebKitNetworkSession* defaultStore = browser->profile().session();

    browser->activateProfile(work, ActivationMoment::profileSwitch);
    // No saved tabs: one blank tab with the focus in the address field.
    ASSERT_EQ(tabTitles(), std::vector<std::string>{"New Tab"});
    EXPECT_TRUE(browser->window()->addressBar().isFocused());
    open(server.url("/check"));
    ASSERT_TRUE(finished(selected(), "Check"));
    // No cookie is sent: Work's session has never seen "who=A".
    EXPECT_EQ(server.requests().back().cookies(), "");
    open(server.url("/setB"));
    ASSERT_TRUE(finished(selected(), "SetB"));

    // Back in the built-in profile its saved tab reloads "/check" with its own cookie.
    std::size_t before = server.count("/check");
    browser->activateProfile(BrowserProfile::primary(), ActivationMoment::profileSwitch);
    EXPECT_EQ(browser->profile().session(), defaultStore); // made once, reused
    // The built-in profile has no profile name after the title, unlike "· Work" above.
    EXPECT_EQ(browser->window()->get_title(), "Check — Vannic Ostrel Browser");
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/check") == before + 1; }));
    // Still "who=A": the "who=B" set in Work stayed in Work's session.
    EXPECT_EQ(server.requests().back().cookies(), "who=A");
}

TEST_F(ActivationTest, OnlyValuesOfTheActiveStoreAreAppliedAndOnlyOnALaterTurn) {
    launch();
    auto& appearance = platform::Appearance::shared();
    PreferencesStore& old = browser->preferences();
    // Values set on the store that is about to be left: dark appearance and a hidden passwords
    // button.
    BrowserPreferences stale = old.values();
    stale.appearance = BrowserAppearance::dark;
    stale.showPasswordsButton = false;
    old.setValues(stale);
    EXPECT_TRUE(browser->window()->passwordButton().get_visible()); // not inside the assignment
    browser->activateProfile(work, ActivationMoment::profileSwitch);
    testsupport::drainMainLoop();
    // Still visible after the loop ran: values of a store that is no longer active are dropped.
    EXPECT_TRUE(browser->window()->passwordButton().get_visible());
    EXPECT_EQ(appearance.preference(), platform::AppearancePreference::system);

    // Two switches in one turn: a value of the first store never reaches the last one,
    // even where that store was made in the memory the first one left.
    browser->preferences().setValues(stale);
    // Both switches happen in the same turn, so the stale values set on Work and any pending apply
    // of Third must not reach Fourth.
    browser->activateProfile(BrowserProfile{platform::Uuid::random(), "Third"},
                             ActivationMoment::profileSwitch);
    browser->activateProfile(BrowserProfile{platform::Uuid::random(), "Fourth"},
                             ActivationMoment::profileSwitch);
    testsupport::drainMainLoop();
    EXPECT_EQ(appearance.preference(), platform::AppearancePreference::system);
    EXPECT_TRUE(browser->window()->passwordButton().get_visible());

    // A change on the active store does apply, once the wrapper drains the loop.
    setPreferences([](BrowserPreferences& values) { values.showPasswordsButton = false; });
    EXPECT_FALSE(browser->window()->passwordButton().get_visible());
}

TEST_F(ActivationTest, APreferenceChangeReappliesOnlyWhatItShould) {
    testsupport::LoopbackServer server;
    server.page("/p", page("P"));
    launch();
    open(server.url("/p"));
    ASSERT_TRUE(finished(selected(), "P"));
    WebKitWebView* view = selected().webView();
    WebKitNetworkSession* store = browser->profile().session();
    auto& appearance = platform::Appearance::shared();

    // Each row changes one value and says what must be re-applied. The changes add up: pageZoom
    // stays 150 after its row, so later rows expect zoom 1.5.
    struct Row {
        const char* name;
        std::function<void(BrowserPreferences&)> change;
        bool appearanceApplied, cookiesApplied;
        std::optional<platform::AppearancePreference> appearanceAfter;
        WebKitCookieAcceptPolicy cookiesAfter;
        double zoomAfter;
    } rows[] = {
        {"an assignment without a change", [](BrowserPreferences&) {}, false, false, {}, {}, 1.0},
        {"the passwords button",
         [](BrowserPreferences& v) { v.showPasswordsButton = false; },
         false,
         false,
         {},
         {},
         1.0},
        {"the bookmark button",
         [](BrowserPreferences& v) { v.showBookmarkButton = false; },
         false,
         false,
         {},
         {},
         1.0},
        {"the page zoom", [](BrowserPreferences& v) { v.pageZoom = 150; }, false, false, {}, {}, 1.5},
        {"the appearance",
         [](BrowserPreferences& v) { v.appearance = BrowserAppearance::dark; },
         true,
         false,
         platform::AppearancePreference::dark,
         {},
         1.5},
        {"blocking cookies",
         [](BrowserPreferences& v) { v.blockAllCookies = true; },
         false,
         true,
         {},
         WEBKIT_COOKIE_POLICY_ACCEPT_NEVER,
         1.5},
        {"allowing cookies",
         [](BrowserPreferences& v) { v.blockAllCookies = false; },
         false,
         true,
         {},
         WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY,
         1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set everything off behind the browser's back; what is re-applied comes back.
        appearance.setPreference(platform::AppearancePreference::light);
        // A policy the browser never sets, so every value it applies shows.
        setAcceptPolicy(store, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        webkit_network_session_set_itp_enabled(store, FALSE);
        webkit_web_view_set_zoom_level(view, 3.0);
        setPreferences(row.change);
        const BrowserPreferences& values = browser->preferences().values();
        // Appearance is re-applied only when it changed; otherwise the light set out of band
        // stays.
        EXPECT_EQ(appearance.preference(),
                  row.appearanceApplied ? *row.appearanceAfter : platform::AppearancePreference::light);
        // Allowed cookies come with the engine's tracking prevention.
        EXPECT_EQ(webkit_network_session_get_itp_enabled(store),
                  row.cookiesApplied && row.cookiesAfter != WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
        // Unless cookies were applied, the out-of-band ACCEPT_ALWAYS stays underneath.
        EXPECT_EQ(policyBeneathTracking(store),
                  row.cookiesApplied ? row.cookiesAfter : WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), row.zoomAfter);
        // Buttons follow the store's current values, which carry over from earlier rows.
        EXPECT_EQ(browser->window()->passwordButton().get_visible(), values.showPasswordsButton);
        EXPECT_EQ(browser->window()->addressBar().showsBookmarkButton(), values.showBookmarkButton);
    }

    // A private store made later follows the cookie preference too.
    setPreferences([](BrowserPreferences& v) { v.blockAllCookies = true; });
    // The private session is made after cookies were blocked, so it must start with ACCEPT_NEVER.
    browser->newPrivateTab();
    EXPECT_EQ(acceptPolicy(browser->profile().privateSession()), WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
    setPreferences([](BrowserPreferences& v) { v.blockAllCookies = false; });
    // Allowing cookies again turns on tracking prevention in the private session too, with
    // NO_THIRD_PARTY underneath.
    EXPECT_TRUE(webkit_network_session_get_itp_enabled(browser->profile().privateSession()));
    EXPECT_EQ(policyBeneathTracking(browser->profile().privateSession()),
              WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
}

TEST_F(ActivationTest, RetentionChangesPruneAndSave) {
    platform::Date now = platform::now();
    BrowserState session;
    // Ages: one hour, 5 days, 20 days and 400 days.
    session.history = {{"Today", "https://today.example/", now - 3600},
                       {"Last week", "https://week.example/", now - 5 * 86400},
                       {"Last month", "https://month.example/", now - 20 * 86400},
                       {"Long ago", "https://ago.example/", now - 400 * 86400}};
    session.recentlyClosed = {{platform::Uuid::random(), "Closed", "https://closed.example/"}};
    writeSession(encodeBrowserState(session));
    launch();
    ASSERT_EQ(browser->profile().state.history.size(), 4u); // kept until cleared

    struct Row {
        HistoryRetention retention;
        std::vector<std::string> history;
        std::size_t recentlyClosed;
    } rows[] = {
        {HistoryRetention::month, {"Today", "Last week", "Last month"}, 1},
        {HistoryRetention::week, {"Today", "Last week"}, 1},
        {HistoryRetention::forever, {"Today", "Last week"}, 1},
        {HistoryRetention::never, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.retention.title()));
        // The document is removed first, so finding it again proves this change saved.
        std::filesystem::remove(browser->profile().store().path());
        setPreferences([&](BrowserPreferences& v) { v.historyRetention = row.retention; });
        BrowserState saved = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
        std::vector<std::string> titles;
        for (const auto& record : saved.history)
            titles.push_back(record.title);
        EXPECT_EQ(titles, row.history);
        EXPECT_EQ(saved.recentlyClosed.size(), row.recentlyClosed);
        // The in-memory history is pruned as well as the saved copy.
        EXPECT_EQ(browser->profile().state.history.size(), row.history.size());
    }
    // An assignment that leaves the retention as it was saves nothing.
    std::filesystem::remove(browser->profile().store().path());
    setPreferences([](BrowserPreferences& v) { v.showBookmarkButton = false; });
    // No file: only a retention change prunes and saves here.
    EXPECT_FALSE(std::filesystem::exists(browser->profile().store().path()));
}
