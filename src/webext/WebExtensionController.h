#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "platform/toolkit/PageGuard.h"
#include "webext/Clock.h"
#include "webext/ExtensionServices.h"
#include "webext/MessageRouter.h"
#include "webext/NativeMessaging.h"
#include "webext/TabMessageWaits.h"
#include "webext/TabRegistry.h"

namespace webext {

class BrowserRequests;
class ContentInjection;
class CrossOriginAccess;
class ExtensionDataRemoval;
class InjectedStyleSheets;
class RunningExtensions;
class WebExtensionContext;
class WebExtensionControllerDelegate;
class WebExtensionTab;
class WebExtensionWindow;

// The extensions of one profile: loaded contexts, the tabs the browser reports, and a
// user-content manager per tab view through which the contexts reach the tab's pages. Its
// other concerns are objects of their own (the running contexts, the tab registry, data
// removal, events), which the API's namespaces reach through `ExtensionServices`.
// Main thread only.
class WebExtensionController {
public:
    struct Configuration {
        // The profile's UUID; none for the built-in profile.
        std::optional<platform::Uuid> identifier;
        // The profile's website data store; null uses the default session.
        WebKitNetworkSession* defaultWebsiteDataStore = nullptr;
        // Where the runtime keeps the profile's extension data: "storage.sqlite" there.
        // Empty keeps it in memory for the controller's life.
        std::filesystem::path dataDirectory;
        // The clock of alarms; unset uses the wall clock.
        std::shared_ptr<Clock> clock;
    };

    explicit WebExtensionController(Configuration configuration);
    ~WebExtensionController();
    WebExtensionController(const WebExtensionController&) = delete;
    WebExtensionController& operator=(const WebExtensionController&) = delete;

    const Configuration& configuration() const { return configuration_; }

    // The delegate is not owned; nullptr clears it (no question is asked afterwards).
    void setDelegate(WebExtensionControllerDelegate* delegate) { delegate_ = delegate; }
    WebExtensionControllerDelegate* delegate() const { return delegate_; }

    // Throws platform::Error: the extension's first error, a context without identifier, an
    // identifier or base address already loaded (here or in another controller), a context
    // loaded elsewhere.
    void loadExtensionContext(const std::shared_ptr<WebExtensionContext>& context);
    // Throws platform::Error when the context is not loaded here.
    void unloadExtensionContext(const std::shared_ptr<WebExtensionContext>& context);
    std::vector<std::shared_ptr<WebExtensionContext>> extensionContexts() const;
    std::shared_ptr<WebExtensionContext> extensionContext(const std::string& uniqueIdentifier) const;
    // The loaded context whose base address holds the address, if any.
    std::shared_ptr<WebExtensionContext> extensionContext(const platform::Url& url) const;
    bool isExtensionURL(const platform::Url& url) const { return extensionContext(url) != nullptr; }
    // Whether a top-level navigation to an extension address may go ahead: the address
    // belongs to a loaded extension and was asked for by the user (no source document), by
    // that extension's own document, or by a page the file is web-accessible to. Keeps web
    // pages from opening an extension's private pages with parameters of their choosing.
    bool allowsNavigation(const platform::Url& target, const std::optional<platform::Url>& source) const;

    // A new manager for one tab's web view, carrying every loaded context's content now
    // and later. Never give it to a private tab.
    platform::GRef<WebKitUserContentManager> makeUserContentManager();

    // The browser's tab events. Tabs are held weakly.
    void didOpenTab(const std::shared_ptr<WebExtensionTab>& tab);
    void didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                        const std::shared_ptr<WebExtensionTab>& previous);
    void didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t from,
                    WebExtensionWindow& window);
    void didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, WindowClosing windowClosing);
    // The open tabs in the order they were opened, and the small integer id of each.
    std::vector<std::shared_ptr<WebExtensionTab>> openTabs() const { return tabs_->openTabs(); }
    std::optional<int> tabIdentifier(const WebExtensionTab& tab) const { return tabs_->tabIdentifier(tab); }
    std::shared_ptr<WebExtensionTab> activeTab() const { return tabs_->activeTab(); }

    // Forgets what the extension stored: its rows in the storage database (items and the
    // version it last started with) and its origin's data (local and session storage,
    // indexed databases, caches), and opens the page it asked to show once removed; for an
    // unloaded extension. The completion, if any, runs on the main context afterwards.
    void removeData(const std::string& uniqueIdentifier, std::function<void()> completion = {});

    // What the web process holds the extensions' own views to, as it holds pages in tabs
    // (HTTPS-only mode and its host exceptions): the running backgrounds take new rules at
    // once, backgrounds and popups made later from the start.
    void setPageRules(webprocess::PageRules rules);
    const webprocess::PageRules& pageRules() const;

    // The hidden view of a loaded context's background, if it has one and it started.
    WebKitWebView* backgroundWebView(const WebExtensionContext& context) const;
    // A view of a loaded context whose web process the context's popup may run in: its
    // background's, while that process runs and shows only the extension's own page; null
    // otherwise (the popup then starts a process of its own).
    WebKitWebView* extensionProcessView(const WebExtensionContext& context) const;
    // The backgrounds of contexts loaded from now on start once no reported tab is loading
    // (at most `ceiling` later), one per idle turn of the main loop, so that the first pages
    // of a launch load before a process per background competes with them. What is meant
    // for such a background meanwhile waits for it as for one still starting.
    void holdBackgroundsWhileTabsLoad(std::chrono::milliseconds ceiling);
    // Backgrounds of contexts loaded from now on start at once; the held ones still wait
    // for the loads (the launch's extensions are all loaded).
    void stopHoldingNewBackgrounds();

    // What the loaded contexts' API namespaces reach (each context has it as `services()`).
    ExtensionServices& services();
    // The CORS allow-lists of the views that show extensions' own documents: the tabs'
    // are followed by the controller, backgrounds' and popups' are watched as they are made.
    CrossOriginAccess& crossOriginAccess() { return *crossOriginAccess_; }

private:
    class Services;
    // An event to the extension documents of every loaded context, made per context.
    void dispatchTabEvent(const std::function<platform::Json(const WebExtensionContext&)>& make);
    std::vector<std::string> dispatchEvent(const WebExtensionContext& context, const platform::Json& event,
                                           const EventTarget& target);
    StorageDatabase& storageDatabase();
    // Every open tab's view follows the loaded extensions' allow-lists.
    void watchTabsCrossOrigin();

    Configuration configuration_;
    WebExtensionControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<BrowserRequests> browser_;
    // Outlives the bridges, which report their instances' ends to it.
    MessageRouter messageRouter_{
        [this](const WebExtensionContext& context, const std::string& instance, const platform::Json& event) {
            EventTarget target;
            target.onlyInstance = instance;
            dispatchEvent(context, event, target);
        }};
    // Messages to loading tabs wait for their documents' listen requests.
    TabMessageWaits tabMessageWaits_{
        messageRouter_,
        [this](const WebExtensionContext& context, const std::string& instance, const std::string& event) {
            EventTarget target;
            target.documents = EventTarget::Documents::contentScripts;
            target.onlyInstance = instance;
            return events_->dispatchText(context, event, target);
        }};
    NativeMessaging nativeMessaging_{
        [this](const WebExtensionContext& context, const std::string& instance, const platform::Json& event) {
            EventTarget target;
            target.onlyInstance = instance;
            return !dispatchEvent(context, event, target).empty();
        }};
    std::unique_ptr<StorageDatabase> storageDatabase_;
    std::map<std::string, std::shared_ptr<WebExtensionContext>> contexts_; // by uniqueIdentifier
    std::unique_ptr<CrossOriginAccess> crossOriginAccess_;
    std::unique_ptr<ContentInjection> injection_;
    std::unique_ptr<ExtensionEvents> events_;
    std::unique_ptr<RunningExtensions> running_;
    std::unique_ptr<TabRegistry> tabs_;
    std::unique_ptr<InjectedStyleSheets> styleSheets_;
    std::unique_ptr<ExtensionDataRemoval> removal_;
    std::unique_ptr<Services> services_;
};

} // namespace webext
