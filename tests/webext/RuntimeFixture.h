#pragma once

// The fixture of the runtime's GUI tests: extensions installed from folders the test
// writes, shown tab views with the controller's manager, page loads against the loopback
// server and script evaluation in a page's world or an extension's.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "platform/Uuid.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "platform/toolkit/WebViews.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "support/PageScript.h"
#include "webext/Bridge.h"
#include "webext/ExtensionScheme.h"
#include "webext/PackageFixtures.h"
#include "webext/ViewTab.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webprocess/PageRules.h"

class RuntimeFixture : public testing::Test {
protected:
    // The controller the helpers install into and make tab views for.
    virtual webext::WebExtensionController& activeController() = 0;

    // A tab of the view, told to the active controller as opened.
    template <class Tab = ViewTab> std::shared_ptr<Tab> openTab(WebKitWebView* page) {
        auto tab = std::make_shared<Tab>(page);
        activeController().didOpenTab(tab);
        return tab;
    }

    void SetUp() override {
        testsupport::initGui();
        // As the browser does before its first view: every web process of the engine's one
        // context loads the browser's module, and its sandbox paths can only be given
        // before the context started a process. A sanitized build's module cannot load into
        // the engine's unsanitized web processes (they end at once); the sanitized run's
        // tests do without it.
#if !defined(__SANITIZE_ADDRESS__)
        platform::installWebProcessExtension(webkit_web_context_get_default());
#endif
        webext::ExtensionScheme::install();
        server.page("/match/page", "<html><body><p>plain</p></body></html>");
        server.page("/other/page", "<html><body><p>plain</p></body></html>");
        server.page("/exact/page", "<html><body><p>plain</p></body></html>");
        // Pages whose own policy forbids every script and style of theirs.
        for (const char* path : {"/match/strict", "/exact/strict"})
            server.route(path, [](const testsupport::LoopbackServer::Request&,
                                  testsupport::LoopbackServer::Response& response) {
                response.headers["Content-Security-Policy"] = "default-src 'none'";
                response.body = "<html><body><p>strict</p></body></html>";
            });
    }
    void TearDown() override {
        for (GtkWidget* window : windows)
            gtk_window_destroy(GTK_WINDOW(window));
    }

    // Reads the folder, loads it into the controller with everything it asks granted, under
    // the identifier (a fresh one when empty).
    std::shared_ptr<webext::WebExtensionContext> install(const std::map<std::string, std::string>& files,
                                                         const std::string& identifier = "") {
        auto folder = std::make_unique<testsupport::TempDir>();
        fixtures::writeFolder(folder->path(), files);
        std::optional<webext::WebExtension::Made> made;
        webext::WebExtension::make(folder->path(), nullptr,
                                   [&](webext::WebExtension::Made result) { made = result; });
        EXPECT_TRUE(testsupport::runUntil([&] { return made.has_value(); }));
        folders.push_back(std::move(folder));
        auto* extension = std::get_if<std::shared_ptr<webext::WebExtension>>(&*made);
        if (!extension) {
            ADD_FAILURE() << std::get<platform::Error>(*made).message();
            return nullptr;
        }
        EXPECT_TRUE((*extension)->errors().empty());
        auto context = std::make_shared<webext::WebExtensionContext>(*extension);
        context->setUniqueIdentifier(identifier.empty() ? platform::Uuid::random().string() : identifier);
        for (const auto& permission : (*extension)->requestedPermissions())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, permission);
        for (const auto& pattern : (*extension)->allRequestedMatchPatterns())
            context->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, pattern);
        activeController().loadExtensionContext(context);
        return context;
    }

    // A shown view: with the controller's manager like a normal tab, or without (private).
    WebKitWebView* view(bool withExtensions = true) {
        platform::WebViewConfiguration configuration;
        platform::GRef<WebKitUserContentManager> manager;
        if (withExtensions) {
            manager = activeController().makeUserContentManager();
            configuration.userContentManager = manager.get();
        }
        auto made = platform::makeWebView(configuration);
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(made.get()));
        gtk_window_present(GTK_WINDOW(window));
        windows.push_back(window);
        return made.get();
    }

    void load(WebKitWebView* webView, const std::string& url) {
        bool finished = false;
        gulong handler = g_signal_connect(
            webView, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                if (event == WEBKIT_LOAD_FINISHED)
                    *static_cast<bool*>(data) = true;
            }),
            &finished);
        webkit_web_view_load_uri(webView, url.c_str());
        EXPECT_TRUE(testsupport::runUntil([&] { return finished; })) << url;
        g_signal_handler_disconnect(webView, handler);
    }

    // The value of an async function body in a world (null: the page's own), as text;
    // "error: …" when it throws.
    std::string js(WebKitWebView* webView, const std::string& body, const std::string& world = "") {
        auto answer = testsupport::callFunction(webView, body, world.empty() ? nullptr : world.c_str());
        EXPECT_TRUE(answer);
        if (!answer)
            return "";
        return answer->failed ? "error: " + answer->text : answer->text;
    }

    // The loaded context's background view, once its top-level script has run.
    WebKitWebView* backgroundView(const webext::WebExtensionContext& context) {
        WebKitWebView* found = nullptr;
        EXPECT_TRUE(testsupport::runUntil([&] {
            found = activeController().backgroundWebView(context);
            return found &&
                   js(found, "return location.protocol + document.readyState") == "chrome-extension:complete";
        }));
        return found;
    }

    bool eventually(WebKitWebView* webView, const std::string& body, const std::string& expected,
                    const std::string& world = "") {
        std::string last;
        bool ok = testsupport::runUntil([&] { return (last = js(webView, body, world)) == expected; },
                                        std::chrono::milliseconds(5000));
        if (!ok)
            ADD_FAILURE() << body << " gave " << last << ", expected " << expected;
        return ok;
    }

    // HTTPS-only mode with "localhost" as its one exception, for the views the controller
    // makes, and the plain "/data" page `plainFetch` asks for. The rules are kept by the
    // browser's web-process module, which `SetUp` installs.
    void holdToHttpsOnlyExceptLocalhost(webext::WebExtensionController& target) {
        server.page("/data", "loaded", "text/plain");
        webprocess::PageRules rules;
        rules.httpsOnly = true;
        rules.allowHTTPHosts = {"localhost"};
        target.setPageRules(rules);
    }

    // A no-cors fetch of the loopback server's "/data?<query>" at `host` from the view:
    // "sent" when a response came, "failed" when the request was refused.
    std::string plainFetch(WebKitWebView* webView, const std::string& host, const std::string& query) {
        return js(webView, "try { await fetch('http://" + host + ":" + std::to_string(server.port()) +
                               "/data?" + query + "', {mode: 'no-cors'}); return 'sent'; }" +
                               " catch (e) { return 'failed'; }");
    }

    // How many requests with this query reached the loopback server.
    std::ptrdiff_t requestsWithQuery(const std::string& query) {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const auto& request) { return request.query == query; });
    }

    static std::string contentWorld(const webext::WebExtensionContext& context) {
        return webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context.baseHost());
    }

    static constexpr const char* background = "return getComputedStyle(document.body).backgroundColor";
    static constexpr const char* green = "rgb(0, 128, 0)";
    static constexpr const char* plain = "rgba(0, 0, 0, 0)";

    testsupport::LoopbackServer server;
    std::vector<std::unique_ptr<testsupport::TempDir>> folders;
    std::vector<GtkWidget*> windows;
};
