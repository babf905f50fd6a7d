#pragma once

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
#include "platform/Json.h"
#include "platform/Url.h"
#include "platform/Uuid.h"
#include "platform/toolkit/PageGuard.h"
#include "webext/Bridge.h"
#include "webext/Clock.h"
#include "webext/MessageRouter.h"
#include "webext/NativeMessaging.h"
#include "webext/StorageDatabase.h"

namespace webext {

class AlarmSchedule;
class BackgroundContent;
class Bridge;
class ContentInjection;
class InjectedStyleSheets;
class WebExtensionContext;
class WebExtensionControllerDelegate;
class WebExtensionTab;
class WebExtensionWindow;

// The extensions of one profile: loaded contexts, the tabs the browser reports, and a
// user-content manager per tab view through which the contexts reach the tab's pages.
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
    void didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, bool windowIsClosing);
    // The open tabs in the order they were opened, and the small integer id of each.
    std::vector<std::shared_ptr<WebExtensionTab>> openTabs() const;
    std::optional<int> tabIdentifier(const WebExtensionTab& tab) const;
    std::shared_ptr<WebExtensionTab> activeTab() const { return activeTab_.lock(); }
    // The tab whose view uses the manager, if the browser reported it.
    std::shared_ptr<WebExtensionTab> tabForUserContentManager(WebKitUserContentManager* manager) const;

    // Forgets what the extension stored: its rows in the storage database (items and the
    // version it last started with) and its origin's data (local and session storage,
    // indexed databases, caches); for an unloaded extension. The completion, if any, runs
    // on the main context afterwards.
    void removeData(const std::string& uniqueIdentifier, std::function<void()> completion = {});

    // The page to open in a new tab when the extension is removed (`removeData`); none
    // clears it. Kept past the unload that comes before a removal.
    void setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url);

    // The context's extension documents as their bridges know them: the background's, the
    // pages in tabs (with their tab) and the popup's.
    struct ExtensionDocument {
        Bridge::Instance instance;
        bool background = false;
        std::shared_ptr<WebExtensionTab> tab;
    };
    std::vector<ExtensionDocument> extensionDocuments(const WebExtensionContext& context);

    // What the web process holds the extensions' own views to, as it holds pages in tabs
    // (HTTPS-only mode and its host exceptions): the running backgrounds take new rules at
    // once, backgrounds and popups made later from the start.
    void setPageRules(webprocess::PageRules rules);
    const webprocess::PageRules& pageRules() const { return pageRules_; }

    // The hidden view of a loaded context's background, if it has one.
    WebKitWebView* backgroundWebView(const WebExtensionContext& context) const;

    // What the API's namespaces use.

    // Throws platform::Error when the database cannot be opened.
    StorageDatabase& storageDatabase();
    // The context's `storage.session` items (null when not loaded here).
    StorageDatabase::Items* sessionStorage(const WebExtensionContext& context);
    AlarmSchedule* alarmSchedule(const WebExtensionContext& context);
    MessageRouter& messageRouter() { return messageRouter_; }
    NativeMessaging& nativeMessaging() { return nativeMessaging_; }
    // Which of a context's bridge instances an event goes to.
    struct EventTarget {
        enum class Documents { all, extensionPages, contentScripts };
        Documents documents = Documents::all;
        // Only instances under this manager (one tab's view, the background's).
        WebKitUserContentManager* userContentManager = nullptr;
        bool topFrameOnly = false;
        // Not to the instance that caused the event.
        std::string exceptInstance;
        // Only to this instance.
        std::string onlyInstance;
    };
    // Returns the instances reached.
    std::vector<std::string> dispatchEvent(const WebExtensionContext& context, const platform::Json& event,
                                           const EventTarget& target);
    // The instances an event would reach now.
    std::vector<std::string> eventInstances(const WebExtensionContext& context, const EventTarget& target);
    // Runs now when the context's background is ready or it has none, else once it is.
    void whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work);
    // An extension document reports its top-level scripts ran.
    void documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                       const platform::Url& url);
    std::shared_ptr<WebExtensionTab> tab(int identifier) const;

    // The browser's windows as the delegate reports them (none without one), the one in
    // front, and each window's small id, stable while the window lives.
    std::vector<std::shared_ptr<WebExtensionWindow>> openWindows(WebExtensionContext& context);
    std::shared_ptr<WebExtensionWindow> focusedWindow(WebExtensionContext& context);
    int windowIdentifier(const std::shared_ptr<WebExtensionWindow>& window);
    // The reported tabs in window and strip order (in opening order without a delegate).
    std::vector<std::shared_ptr<WebExtensionTab>> orderedTabs(WebExtensionContext& context);
    // The style sheets extensions inserted into tabs.
    InjectedStyleSheets& injectedStyleSheets() { return *styleSheets_; }
    // The context's grants changed: its scripts carry the new permissions from the next
    // document on, and its pages hear the event.
    void permissionsChanged(WebExtensionContext& context, const platform::Json& event);

private:
    // What the controller last saw of a tab's view, to tell its pages what changed.
    struct TabWatch {
        WebExtensionController* controller = nullptr;
        std::weak_ptr<WebExtensionTab> tab;
        bool loading = false;
        std::string url;
        std::string title;
    };
    struct TabRecord {
        std::weak_ptr<WebExtensionTab> tab;
        int identifier = 0;
        std::unique_ptr<TabWatch> watch;
        platform::SignalConnection notifications;
    };
    struct WindowRecord {
        std::weak_ptr<WebExtensionWindow> window;
        int identifier = 0;
    };

    // Follows the views of reported tabs (once a context can ask a tab for its view).
    void watchTabs();
    static void viewNotified(WebKitWebView* view, GParamSpec* property, gpointer watch);
    void tabChanged(TabWatch& watch, std::string_view property);
    // An event to the extension documents of every loaded context, made per context.
    void dispatchTabEvent(const std::function<platform::Json(const WebExtensionContext&)>& make);
    int windowIdentifier(const WebExtensionTab& tab, const WebExtensionContext& context);

    // What a loaded context has beyond its content: background, session storage, alarms.
    struct Running;
    Running* running(const WebExtensionContext& context) const;
    void start(const std::shared_ptr<WebExtensionContext>& context);
    platform::Json lifecycleEvent(const WebExtensionContext& context);
    // The bridges of the context the target covers.
    std::vector<Bridge*> targetBridges(const WebExtensionContext& context, const EventTarget& target);

    Configuration configuration_;
    WebExtensionControllerDelegate* delegate_ = nullptr;
    // Outlives the bridges, which report their instances' ends to it.
    MessageRouter messageRouter_{
        [this](const WebExtensionContext& context, const std::string& instance, const platform::Json& event) {
            EventTarget target;
            target.onlyInstance = instance;
            dispatchEvent(context, event, target);
        }};
    NativeMessaging nativeMessaging_{
        [this](const WebExtensionContext& context, const std::string& instance, const platform::Json& event) {
            EventTarget target;
            target.onlyInstance = instance;
            return !dispatchEvent(context, event, target).empty();
        }};
    std::unique_ptr<StorageDatabase> storageDatabase_;
    std::map<std::string, std::shared_ptr<WebExtensionContext>> contexts_; // by uniqueIdentifier
    std::unique_ptr<ContentInjection> injection_;
    std::map<const WebExtensionContext*, std::unique_ptr<Running>> running_;
    webprocess::PageRules pageRules_;
    std::vector<TabRecord> tabs_;
    std::weak_ptr<WebExtensionTab> activeTab_;
    int nextTabIdentifier_ = 1;
    std::vector<WindowRecord> windows_;
    int nextWindowIdentifier_ = 1;
    std::unique_ptr<InjectedStyleSheets> styleSheets_;
    struct UninstallPage {
        std::shared_ptr<WebExtensionContext> context;
        platform::Url url;
    };
    std::map<std::string, UninstallPage> uninstallPages_; // by uniqueIdentifier
};

} // namespace webext
