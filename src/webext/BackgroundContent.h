#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/toolkit/PageGuard.h"
#include "webext/ExtensionResources.h"
#include "webext/Manifest.h"

namespace webext {

class WebExtensionContext;

// The hidden view that runs one loaded extension's background: its page, or a generated
// page running its scripts or service worker. Never shown; the engine's timer throttling
// for hidden pages is off in this view only, or its timers would run once a second. When
// its web process dies the view is made again once, a second later.
class BackgroundContent {
public:
    static constexpr const char* generatedPagePath = "_generated_background_page.html";

    struct GeneratedPage {
        std::string html;
        // The page's policy: the extension's, admitting every script file of the package
        // by its hash (for `importScripts`).
        std::string policy;
    };
    // The page for `background.scripts` or `background.service_worker`; nullopt for a
    // manifest with a background page or none.
    static std::optional<GeneratedPage> generatedPage(const Manifest& manifest,
                                                      const ExtensionResources& resources);
    // The package path the view loads, if the extension has a background.
    static std::optional<std::string> pagePath(const Manifest& manifest);
    // "'sha256-…'" for a script text.
    static std::string scriptHashSource(std::string_view text);

    struct Setup {
        WebKitNetworkSession* networkSession = nullptr;
        // Gives the view its manager, which carries the extension's page bridge.
        platform::GRef<WebKitUserContentManager> userContentManager;
        // The old view's documents are gone (its process died); before it is made again.
        std::function<void()> processGone;
        // What the web process holds the view's requests to (HTTPS-only mode and its
        // host exceptions), from its first request on.
        webprocess::PageRules pageRules;
        // Each view as it is made, before it loads the page.
        std::function<void(WebKitWebView*)> viewMade;
    };

    BackgroundContent(const std::shared_ptr<WebExtensionContext>& context, Setup setup);
    ~BackgroundContent();
    BackgroundContent(const BackgroundContent&) = delete;
    BackgroundContent& operator=(const BackgroundContent&) = delete;

    WebKitWebView* webView() const { return view_.get(); }
    // The view while its web process runs and its page is the extension's own: the
    // extension's other pages (its popup) may join that process rather than start one.
    // Null while the process is gone, and once the view went to an address outside the
    // extension, even if it came back (its process may have held web content).
    WebKitWebView* processToShare() const;
    WebKitUserContentManager* userContentManager() const { return setup_.userContentManager.get(); }
    // Runs the work now when ready (or stopped for good, when it finds no receiver), else
    // once the background is.
    void whenReady(std::function<void()> work);
    // The background's document reports it has loaded.
    void documentReady();
    // New rules for the view's next requests, and for the view made after a restart.
    void setPageRules(webprocess::PageRules rules);
    // How many times the view was made (2 after one restart).
    int generation() const { return generation_; }

private:
    void makeView();
    static void processTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self);
    bool showsExtensionPage() const;

    std::weak_ptr<WebExtensionContext> context_;
    std::string address_;
    Setup setup_;
    platform::GRef<WebKitWebView> view_;
    std::unique_ptr<platform::PageGuard> guard_;
    platform::SignalConnection terminated_;
    platform::SignalConnection addressChanged_;
    bool ready_ = false;
    bool processRunning_ = false;
    bool leftExtension_ = false;
    bool restarted_ = false;
    bool stopped_ = false;
    int generation_ = 0;
    guint restartSource_ = 0;
    std::vector<std::function<void()>> waiting_;
};

} // namespace webext
