// Proves the GUI harness: a real engine view under the test display loads a page from
// the loopback server.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

// Checks the harness end to end: the server sees exactly one request for the page, the page's
// title reaches the view, and the request carries a user-agent header.
TEST(WebViewHarness, LoadsAPageFromTheLoopbackServer) {
    testsupport::initGui();
    testsupport::LoopbackServer server;
    server.page("/hello", "<html><head><title>Hello harness</title></head><body>hi</body></html>");

    GtkWidget* window = gtk_window_new();
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));

    bool finished = false;
    // The unary plus turns the capture-less lambda into a plain function pointer so G_CALLBACK can
    // cast it; the flag's address travels as the user data.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(data) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server.url("/hello").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return finished; }));
    EXPECT_EQ(server.count("/hello"), 1u);
    // The title is polled separately because it may be set only after WEBKIT_LOAD_FINISHED has
    // been seen.
    EXPECT_TRUE(testsupport::runUntil([&] {
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
        return title && std::string(title) == "Hello harness";
    }));
    // front() is used only after count confirmed one request for the page, so the request list is
    // not empty.
    EXPECT_NE(server.requests().front().headers.count("user-agent"), 0u);
    gtk_window_destroy(GTK_WINDOW(window));
}

#include "platform/toolkit/WebViews.h"

TEST(WebViewFactory, BuildsViewsWithTheirOwnSettingsAndSessions) {
    testsupport::initGui();
    testsupport::TempDir profile;
    WebKitNetworkSession* persistent = platform::persistentNetworkSession(profile.path(), "test");
    // Asking again with the same folder and name returns the same session pointer rather than
    // building a second one.
    EXPECT_EQ(platform::persistentNetworkSession(profile.path(), "test"), persistent); // made once, reused

    platform::WebViewConfiguration configuration;
    configuration.networkSession = persistent;
    configuration.autoplay = WEBKIT_AUTOPLAY_DENY;
    auto first = platform::makeWebView(configuration);
    auto second = platform::makeWebView(configuration);
    // Each view gets a settings object of its own, so changing one view's settings does not touch
    // the other.
    EXPECT_NE(webkit_web_view_get_settings(first.get()), webkit_web_view_get_settings(second.get()));
    EXPECT_EQ(webkit_web_view_get_network_session(first.get()), persistent);
    // The factory turns this setting on although the configuration never asked for it.
    EXPECT_TRUE(webkit_settings_get_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(first.get())));
    EXPECT_EQ(webkit_website_policies_get_autoplay_policy(webkit_web_view_get_website_policies(first.get())),
              WEBKIT_AUTOPLAY_DENY);

    // The session comes back holding a reference; get() lends the raw pointer without taking one.
    auto ephemeral = platform::newEphemeralNetworkSession();
    EXPECT_TRUE(webkit_network_session_is_ephemeral(ephemeral.get()));
    platform::WebViewConfiguration privateConfiguration;
    privateConfiguration.networkSession = ephemeral.get();
    auto privateView = platform::makeWebView(privateConfiguration);
    EXPECT_EQ(webkit_web_view_get_network_session(privateView.get()), ephemeral.get());

    platform::WebViewConfiguration popup;
    popup.relatedView = privateView.get();
    // The pop-up's configuration has no session of its own, so the session it reports must come
    // from its related view.
    auto popupView = platform::makeWebView(popup);
    EXPECT_EQ(webkit_web_view_get_network_session(popupView.get()), ephemeral.get());
}

TEST(WebViewFactory, APopUpKeepsItsAutoplayRuleAndUserContent) {
    testsupport::initGui();
    testsupport::LoopbackServer server;
    server.page("/opener", "<title>Opener</title>");
    server.page("/popup", "<title>Pop-up</title>");
    // adopt takes over the reference webkit_user_content_manager_new returns, so no extra
    // reference is added.
    auto content = platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserScript* script = webkit_user_script_new(
        "document.title = 'scripted ' + document.title;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    // The manager holds its own reference to the script once added, so the local reference is
    // dropped here.
    webkit_user_script_unref(script);

    auto session = platform::newEphemeralNetworkSession();
    platform::WebViewConfiguration configuration;
    configuration.networkSession = session.get();
    configuration.userContentManager = content.get();
    configuration.autoplay = WEBKIT_AUTOPLAY_DENY;
    auto opener = platform::makeWebView(configuration);
    // The session is cleared so the pop-up must take it, along with the autoplay rule and user
    // content, from the related opener.
    configuration.networkSession = nullptr;
    configuration.relatedView = opener.get();
    auto popup = platform::makeWebView(configuration);
    EXPECT_EQ(webkit_web_view_get_user_content_manager(popup.get()), content.get());
    EXPECT_EQ(webkit_website_policies_get_autoplay_policy(webkit_web_view_get_website_policies(popup.get())),
              WEBKIT_AUTOPLAY_DENY);

    // The tab's user script runs in the pop-up's pages too.
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(opener.get()));
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(popup.get()));
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    // Polls the main loop until the view's title equals the expected text; a null title counts as
    // not yet.
    auto titled = [](WebKitWebView* view, const std::string& expected) {
        return testsupport::runUntil([&] {
            const char* title = webkit_web_view_get_title(view);
            return title && expected == title;
        });
    };
    webkit_web_view_load_uri(opener.get(), server.url("/opener").c_str());
    // The "scripted " prefix shows the user script ran at document end in the top frame.
    EXPECT_TRUE(titled(opener.get(), "scripted Opener"));
    webkit_web_view_load_uri(popup.get(), server.url("/popup").c_str());
    EXPECT_TRUE(titled(popup.get(), "scripted Pop-up"));
    gtk_window_destroy(GTK_WINDOW(window));
}

namespace {
// The cookies the session keeps for an address.
std::vector<std::string> cookieNames(WebKitNetworkSession* session, const std::string& url) {
    // The answer lives on this stack frame; runUntil keeps the function from returning until the
    // callback has set done.
    struct Answer {
        bool done = false;
        std::vector<std::string> names;
    } answer;
    // The lambda captures nothing, so it converts to the plain callback type; the answer's address
    // is the user data.
    webkit_cookie_manager_get_cookies(
        webkit_network_session_get_cookie_manager(session), url.c_str(), nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GList* cookies =
                webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            for (GList* item = cookies; item; item = item->next)
                answer->names.push_back(soup_cookie_get_name(static_cast<SoupCookie*>(item->data)));
            // The list owns both its nodes and each cookie, so both are freed together with
            // soup_cookie_free.
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            answer->done = true;
        },
        &answer);
    EXPECT_TRUE(testsupport::runUntil([&] { return answer.done; }));
    return answer.names;
}
} // namespace

TEST(WebViewFactory, AllowedCookiesAreFirstPartyOnly) {
    testsupport::initGui();
    testsupport::LoopbackServer first;
    testsupport::LoopbackServer third; // reached as localhost: another site
    const std::string thirdURL = "http://localhost:" + std::to_string(third.port());
    third.route("/frame", [](const auto&, testsupport::LoopbackServer::Response& response) {
        response.headers["Set-Cookie"] = "tracker=1; Path=/";
        response.body = "<title>Frame</title>";
    });
    third.route("/own", [](const auto&, testsupport::LoopbackServer::Response& response) {
        response.headers["Set-Cookie"] = "own=1; Path=/";
        response.body = "<title>Own</title>";
    });
    // The first site's page sets its own cookie and embeds a frame from the other server, whose
    // response tries to set a cookie named tracker.
    first.route("/page", [&](const auto&, testsupport::LoopbackServer::Response& response) {
        response.headers["Set-Cookie"] = "site=1; Path=/";
        response.body = "<title>Page</title><iframe src='" + thirdURL + "/frame'></iframe>";
    });

    // firstParty and thirdParty are the cookies expected after loading the page with its frame,
    // thirdAsFirst after visiting the other server directly; tracking is the expected
    // tracking-prevention state.
    struct Case {
        platform::BlockAllCookies block;
        std::vector<std::string> firstParty, thirdParty, thirdAsFirst;
        bool tracking;
    };
    // When cookies are allowed, only site survives the page load and own survives the direct
    // visit, never tracker; when all are blocked nothing is kept and tracking prevention is off.
    for (const Case& c : {Case{platform::BlockAllCookies::no, {"site"}, {}, {"own"}, true},
                          Case{platform::BlockAllCookies::yes, {}, {}, {}, false}}) {
        SCOPED_TRACE(c.block == platform::BlockAllCookies::yes ? "all blocked" : "allowed");
        auto session = platform::newEphemeralNetworkSession();
        platform::applyCookieRule(session.get(), c.block);
        EXPECT_EQ(webkit_network_session_get_itp_enabled(session.get()), c.tracking);
        platform::WebViewConfiguration configuration;
        configuration.networkSession = session.get();
        auto view = platform::makeWebView(configuration);
        GtkWidget* window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        gtk_window_present(GTK_WINDOW(window));
        // The other server outlives each case, so its frame count is taken first and must grow for
        // this case's load.
        const std::size_t framesBefore = third.count("/frame");
        webkit_web_view_load_uri(view.get(), first.url("/page").c_str());
        // Waits both for the frame request to arrive and for the view to stop loading, so every
        // Set-Cookie header has been handled.
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return third.count("/frame") > framesBefore && !webkit_web_view_is_loading(view.get()); }));
        EXPECT_EQ(cookieNames(session.get(), first.url("/")), c.firstParty);
        EXPECT_EQ(cookieNames(session.get(), thirdURL + "/"), c.thirdParty);
        // The same site visited itself keeps its own cookies (unless all are blocked).
        webkit_web_view_load_uri(view.get(), (thirdURL + "/own").c_str());
        ASSERT_TRUE(testsupport::runUntil([&] {
            const char* title = webkit_web_view_get_title(view.get());
            return title && std::string(title) == "Own" && !webkit_web_view_is_loading(view.get());
        }));
        // Visited directly, the same site keeps its cookie only when cookies are not all blocked.
        EXPECT_EQ(cookieNames(session.get(), thirdURL + "/"), c.thirdAsFirst);
        gtk_window_destroy(GTK_WINDOW(window));
    }
}

TEST(WebViewFactory, UserAgentFallsBackWithoutAnInstalledVersion) {
    // This environment has no installed engine browser version, so the fallback agent below is the
    // one in use.
    EXPECT_FALSE(platform::installedEngineBrowserVersion());
    EXPECT_EQ(platform::browserUserAgent(std::nullopt),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/18.6 Safari/605.1.15");
    // A version that is given appears in the agent string in place of the fallback's.
    EXPECT_NE(platform::browserUserAgent(std::string("17.1")).find("Version/17.1 Safari"), std::string::npos);
}
