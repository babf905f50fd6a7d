// The browser's web-process extension in real web processes: raw engine views with a page
// guard, against plain-HTTP loopback servers. A request the rules refuse must never reach
// its server; one that needs another JavaScript rule must reach it once, with the rule.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include "platform/toolkit/PageGuard.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/XInput.h"

using platform::FrameRole;
using testsupport::LoopbackServer;

namespace {

// One engine view in a window, guarded, with every main-frame fact it reported.
class GuardedView {
public:
    explicit GuardedView(webprocess::PageRules rules) {
        testsupport::initGui();
        // Before the first view of the process: every web process loads the module.
        platform::installWebProcessExtension(webkit_web_context_get_default());
        window_ = gtk_window_new();
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_window_present(GTK_WINDOW(window_));
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 ++*static_cast<int*>(data);
                         }),
                         &loads_);
        guard_ = std::make_unique<platform::PageGuard>(view_);
        guard_->onInsecureRequestBlocked = [this](const std::string& url, FrameRole frame) {
            (frame == FrameRole::mainFrame ? blocked : blockedFrames).push_back(url);
        };
        guard_->onScriptRuleApplied = [this](const std::string& url, bool javaScript) {
            ruleChanges.push_back({url, javaScript});
        };
        guard_->setRules(std::move(rules));
    }
    ~GuardedView() {
        guard_.reset();
        gtk_window_destroy(GTK_WINDOW(window_));
    }

    WebKitWebView* view() { return view_; }
    platform::PageGuard& guard() { return *guard_; }

    // Loads an address from the browser and waits until a page has finished.
    void load(const std::string& url) {
        ASSERT_TRUE(testsupport::runUntil([&] { return !loading(); }));
        int before = loads_;
        webkit_web_view_load_uri(view_, url.c_str());
        ASSERT_TRUE(testsupport::runUntil([&] { return loads_ > before && !loading(); }));
    }
    // Runs a script in the page without waiting for what it starts.
    void run(const std::string& script) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    }
    std::string uri() {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }
    std::string title() {
        const char* title = webkit_web_view_get_title(view_);
        return title ? title : "";
    }
    int loads() const { return loads_; }
    bool loading() { return webkit_web_view_is_loading(view_); }

    std::vector<std::string> blocked;
    std::vector<std::string> blockedFrames;
    std::vector<std::pair<std::string, bool>> ruleChanges;

private:
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    int loads_ = 0;
    std::unique_ptr<platform::PageGuard> guard_;
};

// "http://localhost:PORT/…" for a loopback server: another host than 127.0.0.1, so rules
// by host tell the two servers apart.
std::string localhost(const LoopbackServer& server, const std::string& path) {
    return "http://localhost:" + std::to_string(server.port()) + path;
}

webprocess::PageRules httpsOnlyExcept(std::set<std::string> hosts) {
    webprocess::PageRules rules;
    rules.httpsOnly = true;
    rules.allowHTTPHosts = std::move(hosts);
    return rules;
}

} // namespace

TEST(WebProcessGui, HttpsOnlyRefusesFrameDocumentsBeforeTheyLeave) {
    LoopbackServer start; // 127.0.0.1, excepted
    LoopbackServer other; // reached as localhost, not excepted
    other.page("/form", "<title>Form reached</title>");
    other.page("/script", "<title>Script reached</title>");
    other.page("/framed", "<title>Framed</title>");
    start.page("/start", "<title>Start</title><form id=f action='" + localhost(other, "/form") +
                             "' method=post><input name=secret value=s3cret></form>");

    GuardedView page(httpsOnlyExcept({"127.0.0.1"}));
    page.load(start.url("/start"));
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "Start"; })) << page.title();

    struct Case {
        const char* name;
        std::string script;
        std::string refused;
    };
    const Case cases[] = {
        {"a submitted form", "document.getElementById('f').requestSubmit()", localhost(other, "/form")},
        {"a location.href change", "location.href = '" + localhost(other, "/script") + "'",
         localhost(other, "/script")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.blocked.clear();
        page.run(c.script);
        ASSERT_TRUE(testsupport::runUntil([&] { return !page.blocked.empty() && !page.loading(); }));
        EXPECT_EQ(page.blocked, std::vector<std::string>{c.refused});
    }
    // A sub-frame's plain-HTTP document needs an exception of its own host, not the page's.
    page.blocked.clear();
    page.run("const frame = document.createElement('iframe'); frame.src = '" + localhost(other, "/framed") +
             "'; document.body.appendChild(frame);");
    ASSERT_TRUE(testsupport::runUntil([&] { return !page.blockedFrames.empty(); }));
    EXPECT_EQ(page.blockedFrames, std::vector<std::string>{localhost(other, "/framed")});
    EXPECT_TRUE(page.blocked.empty());
    EXPECT_EQ(other.count("/framed"), 0u);
    // Nothing refused went out, and the start page stays.
    EXPECT_EQ(other.count("/form"), 0u);
    EXPECT_EQ(other.count("/script"), 0u);
    EXPECT_EQ(page.title(), "Start");

    // With an exception for its host, the same requests are sent.
    page.blocked.clear();
    page.guard().setRules(httpsOnlyExcept({"127.0.0.1", "localhost"}));
    page.run("location.href = '" + localhost(other, "/script") + "'");
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "Script reached"; }));
    EXPECT_EQ(other.count("/script"), 1u);
    page.load(start.url("/start"));
    page.run("document.getElementById('f').requestSubmit()");
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "Form reached"; }));
    EXPECT_EQ(other.count("/form"), 1u);
    EXPECT_EQ(other.requests().back().body, "secret=s3cret");
    page.run("const frame = document.createElement('iframe'); frame.src = '" + localhost(other, "/framed") +
             "'; document.body.appendChild(frame);");
    ASSERT_TRUE(testsupport::runUntil([&] { return other.count("/framed") == 1; }));
    EXPECT_TRUE(page.blocked.empty());
}

TEST(WebProcessGui, ARedirectToPlainHttpIsRefusedAtTheRedirect) {
    LoopbackServer start;
    LoopbackServer other;
    other.page("/plain", "<title>Plain</title>");
    start.route("/go", [&](const LoopbackServer::Request&, LoopbackServer::Response& response) {
        response.status = 302;
        response.headers["Location"] = localhost(other, "/plain");
    });
    start.page("/start", "<title>Start</title>");
    GuardedView page(httpsOnlyExcept({"127.0.0.1"}));
    page.load(start.url("/start"));
    page.run("location.href = '/go'");
    ASSERT_TRUE(testsupport::runUntil([&] { return !page.blocked.empty(); }));
    EXPECT_EQ(page.blocked, std::vector<std::string>{localhost(other, "/plain")});
    EXPECT_EQ(start.count("/go"), 1u);
    EXPECT_EQ(other.count("/plain"), 0u);
}

TEST(WebProcessGui, AHostsScriptRuleIsInForceBeforeItsRequestLeaves) {
    // The page's script names itself in the title, so the title shows whether it ran.
    const std::string scripted = "<title>static</title><script>document.title = 'ran';</script>";
    LoopbackServer start; // JavaScript on (the default)
    LoopbackServer quiet; // JavaScript off by its host's rule
    start.page("/start", scripted);
    start.page("/again", scripted);
    quiet.page("/token", scripted);
    quiet.page("/landing", scripted);
    quiet.route("/redirect", [&](const LoopbackServer::Request&, LoopbackServer::Response& response) {
        response.status = 303;
        response.headers["Location"] = start.url("/again");
    });

    webprocess::PageRules rules;
    rules.javaScriptHosts = {{"localhost", false}};
    GuardedView page(rules);
    page.load(start.url("/start"));
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "ran"; })) << page.title();

    // A page's own navigation to the quiet host: one request, and no script ran there.
    page.run("location.href = '" + localhost(quiet, "/token") + "'");
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return page.uri() == localhost(quiet, "/token") && page.title() == "static"; }));
    EXPECT_EQ(quiet.count("/token"), 1u);
    EXPECT_EQ(page.ruleChanges,
              (std::vector<std::pair<std::string, bool>>{{localhost(quiet, "/token"), false}}));
    EXPECT_FALSE(webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(page.view())));

    // Same host, same rule: nothing is held back.
    page.load(localhost(quiet, "/landing"));
    EXPECT_EQ(quiet.count("/landing"), 1u);
    EXPECT_EQ(page.ruleChanges.size(), 1u);

    // A redirect back to a host whose scripts run: the redirect is sent once, then its
    // destination once, with scripts on.
    page.load(localhost(quiet, "/redirect"));
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "ran"; }));
    EXPECT_EQ(quiet.count("/redirect"), 1u);
    EXPECT_EQ(start.count("/again"), 1u);
    EXPECT_EQ(page.uri(), start.url("/again"));
    EXPECT_TRUE(webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(page.view())));
}

TEST(WebProcessGui, DeviceRequestsNameTheFrameThatAsked) {
    LoopbackServer top;
    LoopbackServer framed; // another origin
    framed.page("/frame", "<script>navigator.geolocation.getCurrentPosition(() => {}, () => {});</script>");
    top.page("/page", "<title>Top</title>");

    GuardedView page(webprocess::PageRules{});
    // What the guard named for each location request, which is then denied.
    struct Asked {
        GuardedView* page;
        std::vector<std::optional<platform::DeviceRequester>> requesters;
    } asked{&page, {}};
    g_signal_connect(
        page.view(), "permission-request",
        G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, Asked* asked) -> gboolean {
            if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
                asked->requesters.push_back(
                    asked->page->guard().takeDeviceRequester(platform::DeviceKind::location));
            webkit_permission_request_deny(request);
            return TRUE;
        }),
        &asked);
    page.load(top.url("/page"));
    const std::string topOrigin = "http://127.0.0.1:" + std::to_string(top.port());
    const std::string frameOrigin = "http://localhost:" + std::to_string(framed.port());

    page.run("navigator.geolocation.getCurrentPosition(() => {}, () => {});");
    ASSERT_TRUE(testsupport::runUntil([&] { return asked.requesters.size() == 1; }));
    ASSERT_TRUE(asked.requesters[0]);
    EXPECT_EQ(asked.requesters[0]->frame, FrameRole::mainFrame);
    EXPECT_EQ(asked.requesters[0]->frameOrigin, topOrigin);
    EXPECT_TRUE(asked.requesters[0]->sameOriginAsPage());

    // The page lets the frame ask; the request is still the frame's, not the page's.
    page.run("const frame = document.createElement('iframe'); frame.allow = 'geolocation'; frame.src = '" +
             localhost(framed, "/frame") + "'; document.body.appendChild(frame);");
    ASSERT_TRUE(testsupport::runUntil([&] { return asked.requesters.size() == 2; }));
    ASSERT_TRUE(asked.requesters[1]);
    EXPECT_EQ(asked.requesters[1]->frame, FrameRole::subFrame);
    EXPECT_EQ(asked.requesters[1]->frameOrigin, frameOrigin);
    EXPECT_EQ(asked.requesters[1]->pageOrigin, topOrigin);
    EXPECT_FALSE(asked.requesters[1]->sameOriginAsPage());
}

// A link the user clicks with the pointer: refused under HTTPS-only mode without reaching
// its server, sent once its host has an exception.
TEST(WebProcessInputGui, AClickedPlainHttpLinkNeverLeavesUnderHttpsOnly) {
    testsupport::initGui();
    ASSERT_TRUE(testsupport::xInputAvailable());
    LoopbackServer start;
    LoopbackServer other;
    other.page("/clicked", "<title>Clicked</title>");
    // The link covers the whole page, so a click anywhere in the view follows it.
    start.page("/start", "<title>Start</title><style>a { position: fixed; inset: 0; }</style><a href='" +
                             localhost(other, "/clicked") + "'>link</a>");
    GuardedView page(httpsOnlyExcept({"127.0.0.1"}));
    page.load(start.url("/start"));
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "Start"; }));
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(page.view()));

    testsupport::click(*view, 100, 100);
    ASSERT_TRUE(testsupport::runUntil([&] { return !page.blocked.empty() && !page.loading(); }));
    EXPECT_EQ(page.blocked, std::vector<std::string>{localhost(other, "/clicked")});
    EXPECT_EQ(other.count("/clicked"), 0u);
    EXPECT_EQ(page.title(), "Start");
    EXPECT_EQ(page.uri(), start.url("/start"));

    page.guard().setRules(httpsOnlyExcept({"127.0.0.1", "localhost"}));
    testsupport::click(*view, 120, 120);
    ASSERT_TRUE(testsupport::runUntil([&] { return page.title() == "Clicked"; }));
    EXPECT_EQ(other.count("/clicked"), 1u);
    EXPECT_EQ(page.blocked.size(), 1u);
}
