#include "webext/WebExtensionController.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/toolkit/WebViews.h"
#include "webext/AlarmSchedule.h"
#include "webext/BackgroundContent.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"
#include "webext/ExtensionResources.h"
#include "webext/ExtensionScheme.h"
#include "webext/InjectedStyleSheets.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"

namespace webext {

namespace {

// Empties every store of the document's origin.
constexpr const char* clearOriginScript = R"js(
    try { localStorage.clear(); } catch (error) {}
    try { sessionStorage.clear(); } catch (error) {}
    try {
        for (const database of await indexedDB.databases())
            await new Promise((done) => {
                const request = indexedDB.deleteDatabase(database.name);
                request.onsuccess = request.onerror = request.onblocked = done;
            });
    } catch (error) {}
    try {
        for (const key of await caches.keys())
            await caches.delete(key);
    } catch (error) {}
    return true;
)js";

platform::Error controllerError(const std::string& message) {
    return platform::Error("Marrowgate.WebExtension", message);
}

bool isStoreIdentifier(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

Bridge::InstanceFilter instanceFilter(const WebExtensionController::EventTarget& target) {
    return [&target](const Bridge::Instance& instance) {
        return (!target.topFrameOnly || instance.top) && instance.token != target.exceptInstance &&
               (target.onlyInstance.empty() || instance.token == target.onlyInstance);
    };
}

// Store extensions get at least this between alarms; unpacked ones, being developed, none.
constexpr double storeAlarmMinimumMinutes = 0.5;

} // namespace

struct WebExtensionController::Running {
    std::unique_ptr<BackgroundContent> background;
    StorageDatabase::Items session;
    std::unique_ptr<AlarmSchedule> alarms;
};

WebExtensionController::WebExtensionController(Configuration configuration)
    : configuration_(std::move(configuration)),
      injection_(std::make_unique<ContentInjection>(
          [this](WebKitUserContentManager* manager) { return tabForUserContentManager(manager); },
          [this](const std::string& instance) {
              messageRouter_.instanceGone(instance);
              nativeMessaging_.instanceGone(instance);
          })),
      styleSheets_(std::make_unique<InjectedStyleSheets>()) {
    if (!configuration_.clock)
        configuration_.clock = Clock::system();
}

WebExtensionController::~WebExtensionController() {
    running_.clear();
    for (auto& [identifier, context] : contexts_) {
        messageRouter_.contextUnloaded(*context);
        nativeMessaging_.contextUnloaded(*context);
        injection_->removeContext(*context);
        ExtensionScheme::unregisterContext(*context);
        context->setController(nullptr);
    }
    contexts_.clear();
}

void WebExtensionController::loadExtensionContext(const std::shared_ptr<WebExtensionContext>& context) {
    if (!context)
        throw controllerError("There is no extension to load.");
    if (!context->webExtension().errors().empty())
        throw context->webExtension().errors().front();
    if (context->uniqueIdentifier().empty())
        throw controllerError("The extension has no identifier.");
    if (context->controller() == this)
        throw controllerError("The extension is already loaded.");
    if (context->controller())
        throw controllerError("The extension is loaded in another profile.");
    if (contexts_.contains(context->uniqueIdentifier()))
        throw controllerError("An extension with the same identifier is already loaded.");
    for (const auto& [identifier, loaded] : contexts_)
        if (loaded->baseHost() == context->baseHost())
            throw controllerError("An extension with the same identifier is already loaded.");
    // Throws when another profile's controller serves the same address.
    ExtensionScheme::registerContext(context);
    context->setController(this);
    contexts_[context->uniqueIdentifier()] = context;
    injection_->addContext(context);
    start(context);
    watchTabs();
}

void WebExtensionController::start(const std::shared_ptr<WebExtensionContext>& context) {
    auto state = std::make_unique<Running>();
    std::weak_ptr<WebExtensionContext> weak = context;
    double minimum = isStoreIdentifier(context->uniqueIdentifier()) ? storeAlarmMinimumMinutes : 0.0;
    state->alarms = std::make_unique<AlarmSchedule>(
        configuration_.clock, minimum, [this, weak](const AlarmSchedule::Alarm& alarm) {
            auto loaded = weak.lock();
            if (!loaded || loaded->controller() != this)
                return;
            platform::Json event = {
                {"type", "alarm"},
                {"alarm",
                 {{"name", alarm.name},
                  {"scheduledTime", platform::unixFromDate(alarm.scheduledTime) * 1000.0}}}};
            if (alarm.periodInMinutes)
                event["alarm"]["periodInMinutes"] = *alarm.periodInMinutes;
            whenBackgroundReady(*loaded, [this, weak, event] {
                EventTarget target;
                target.documents = EventTarget::Documents::extensionPages;
                if (auto ready = weak.lock(); ready && ready->controller() == this)
                    dispatchEvent(*ready, event, target);
            });
        });
    platform::Json lifecycle = lifecycleEvent(*context);
    if (BackgroundContent::pagePath(context->webExtension().manifest()) && gtk_is_initialized()) {
        BackgroundContent::Setup setup;
        setup.networkSession = configuration_.defaultWebsiteDataStore;
        setup.userContentManager = makeUserContentManager();
        setup.pageRules = pageRules_;
        WebKitUserContentManager* manager = setup.userContentManager.get();
        // The dead process's documents answer nothing any more.
        setup.processGone = [this, weak, manager] {
            if (auto loaded = weak.lock())
                for (Bridge* bridge : injection_->bridges(*loaded))
                    if (bridge->userContentManager() == manager)
                        bridge->dropInstances();
        };
        state->background = std::make_unique<BackgroundContent>(context, std::move(setup));
    }
    WebKitUserContentManager* backgroundManager =
        state->background ? state->background->userContentManager() : nullptr;
    running_[context.get()] = std::move(state);
    if (!lifecycle.is_null() && backgroundManager)
        whenBackgroundReady(*context, [this, weak, lifecycle, backgroundManager] {
            EventTarget target;
            target.documents = EventTarget::Documents::extensionPages;
            target.userContentManager = backgroundManager;
            if (auto ready = weak.lock(); ready && ready->controller() == this)
                dispatchEvent(*ready, lifecycle, target);
        });
}

platform::Json WebExtensionController::lifecycleEvent(const WebExtensionContext& context) {
    // The version each extension last started with tells an install, an update and a
    // plain start apart.
    try {
        StorageDatabase& database = storageDatabase();
        const std::string& identifier = context.uniqueIdentifier();
        std::string version = context.webExtension().manifest().version;
        auto previous = database.startedVersion(identifier);
        if (previous != version)
            database.setStartedVersion(identifier, version);
        if (!previous)
            return {{"type", "installed"}, {"details", {{"reason", "install"}}}};
        if (*previous != version)
            return {{"type", "installed"},
                    {"details", {{"reason", "update"}, {"previousVersion", *previous}}}};
        return {{"type", "startup"}};
    } catch (const platform::Error& error) {
        platform::logLine("No lifecycle event for an extension: " + error.message());
        return nullptr;
    }
}

void WebExtensionController::unloadExtensionContext(const std::shared_ptr<WebExtensionContext>& context) {
    if (!context || context->controller() != this)
        throw controllerError("The extension is not loaded.");
    messageRouter_.contextUnloaded(*context);
    nativeMessaging_.contextUnloaded(*context);
    running_.erase(context.get());
    styleSheets_->removeContext(*context);
    injection_->removeContext(*context);
    ExtensionScheme::unregisterContext(*context);
    contexts_.erase(context->uniqueIdentifier());
    context->setController(nullptr);
}

std::vector<std::shared_ptr<WebExtensionContext>> WebExtensionController::extensionContexts() const {
    std::vector<std::shared_ptr<WebExtensionContext>> result;
    for (const auto& [identifier, context] : contexts_)
        result.push_back(context);
    return result;
}

std::shared_ptr<WebExtensionContext>
WebExtensionController::extensionContext(const std::string& identifier) const {
    auto found = contexts_.find(identifier);
    return found == contexts_.end() ? nullptr : found->second;
}

std::shared_ptr<WebExtensionContext>
WebExtensionController::extensionContext(const platform::Url& url) const {
    if (url.scheme() != "chrome-extension")
        return nullptr;
    for (const auto& [identifier, context] : contexts_)
        if (context->isURLForThisExtension(url))
            return context;
    return nullptr;
}

bool WebExtensionController::allowsNavigation(const platform::Url& target,
                                              const std::optional<platform::Url>& source) const {
    auto context = extensionContext(target);
    if (!context)
        return false;
    if (!source || context->isURLForThisExtension(*source))
        return true;
    auto path = normalizedRequestPath(target.path());
    return path && context->webExtension().isWebAccessible(*path, *source, context->baseHost());
}

platform::GRef<WebKitUserContentManager> WebExtensionController::makeUserContentManager() {
    auto manager = platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    injection_->addManager(manager.get());
    return manager;
}

void WebExtensionController::didOpenTab(const std::shared_ptr<WebExtensionTab>& tab) {
    if (!tab || tabIdentifier(*tab))
        return;
    std::erase_if(tabs_, [](const TabRecord& record) { return record.tab.expired(); });
    TabRecord record;
    record.tab = tab;
    record.identifier = nextTabIdentifier_++;
    tabs_.push_back(std::move(record));
    watchTabs();
    std::weak_ptr<WebExtensionTab> weak = tab;
    dispatchTabEvent([weak](const WebExtensionContext& context) -> platform::Json {
        auto opened = weak.lock();
        if (!opened)
            return nullptr;
        return {{"type", "tabCreated"}, {"tab", api::tabObject(context, *opened)}};
    });
}

void WebExtensionController::didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                                            const std::shared_ptr<WebExtensionTab>& previous) {
    if (!tab)
        return;
    if (!tabIdentifier(*tab))
        didOpenTab(tab);
    // The shell reports a selection of the selected tab too; nothing changed for the pages.
    if (activeTab_.lock() == tab)
        return;
    activeTab_ = tab;
    int identifier = *tabIdentifier(*tab);
    std::optional<int> previousIdentifier = previous ? tabIdentifier(*previous) : std::nullopt;
    std::weak_ptr<WebExtensionTab> weak = tab;
    dispatchTabEvent([this, weak, identifier, previousIdentifier](const WebExtensionContext& context) {
        platform::Json info = {{"tabId", identifier}, {"windowId", 1}};
        if (auto active = weak.lock())
            info["windowId"] = windowIdentifier(*active, context);
        if (previousIdentifier && *previousIdentifier != identifier)
            info["previousTabId"] = *previousIdentifier;
        return platform::Json{{"type", "tabActivated"}, {"activeInfo", info}};
    });
}

void WebExtensionController::didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t from,
                                        WebExtensionWindow&) {
    if (!tab)
        return;
    if (!tabIdentifier(*tab))
        didOpenTab(tab);
    int identifier = *tabIdentifier(*tab);
    std::weak_ptr<WebExtensionTab> weak = tab;
    dispatchTabEvent([this, weak, identifier, from](const WebExtensionContext& context) -> platform::Json {
        auto moved = weak.lock();
        if (!moved)
            return nullptr;
        std::size_t to = moved->indexInWindow(context);
        if (to == from)
            return nullptr;
        return {{"type", "tabMoved"},
                {"tabId", identifier},
                {"moveInfo",
                 {{"windowId", windowIdentifier(*moved, context)}, {"fromIndex", from}, {"toIndex", to}}}};
    });
}

void WebExtensionController::didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, bool windowIsClosing) {
    if (!tab)
        return;
    std::optional<int> identifier = tabIdentifier(*tab);
    // The window is asked before the tab is forgotten; the adapter may not know it after.
    int window = 1;
    if (!contexts_.empty())
        window = windowIdentifier(*tab, *contexts_.begin()->second);
    std::erase_if(tabs_, [&](const TabRecord& record) {
        auto held = record.tab.lock();
        return !held || held == tab;
    });
    if (activeTab_.lock() == tab)
        activeTab_.reset();
    for (auto& [name, context] : contexts_)
        context->tabClosed(tab.get());
    if (!identifier)
        return;
    dispatchTabEvent([identifier, window, windowIsClosing](const WebExtensionContext&) {
        return platform::Json{{"type", "tabRemoved"},
                              {"tabId", *identifier},
                              {"removeInfo", {{"windowId", window}, {"isWindowClosing", windowIsClosing}}}};
    });
}

void WebExtensionController::watchTabs() {
    if (contexts_.empty())
        return;
    const WebExtensionContext& any = *contexts_.begin()->second;
    for (auto& record : tabs_) {
        auto tab = record.tab.lock();
        if (!tab || record.watch)
            continue;
        WebKitWebView* view = tab->webView(any);
        if (!view)
            continue;
        record.watch = std::make_unique<TabWatch>();
        record.watch->controller = this;
        record.watch->tab = tab;
        record.watch->loading = !tab->isLoadingComplete(any);
        if (auto url = tab->url(any))
            record.watch->url = url->string();
        record.watch->title = tab->title(any).value_or("");
        record.notifications = platform::SignalConnection(
            view, g_signal_connect(view, "notify", G_CALLBACK(&WebExtensionController::viewNotified),
                                   record.watch.get()));
    }
}

void WebExtensionController::viewNotified(WebKitWebView*, GParamSpec* property, gpointer data) {
    auto* watch = static_cast<TabWatch*>(data);
    std::string_view name = g_param_spec_get_name(property);
    if (name == "title" || name == "uri" || name == "is-loading")
        watch->controller->tabChanged(*watch, name);
}

void WebExtensionController::tabChanged(TabWatch& watch, std::string_view property) {
    auto tab = watch.tab.lock();
    auto identifier = tab ? tabIdentifier(*tab) : std::nullopt;
    if (!identifier || contexts_.empty())
        return;
    const WebExtensionContext& any = *contexts_.begin()->second;
    enum class Change { status, url, title } change;
    if (property == "is-loading") {
        bool loading = !tab->isLoadingComplete(any);
        if (loading == watch.loading)
            return;
        watch.loading = loading;
        change = Change::status;
    } else if (property == "uri") {
        auto url = tab->url(any);
        std::string text = url ? url->string() : "";
        if (text == watch.url)
            return;
        watch.url = text;
        change = Change::url;
    } else {
        std::string title = tab->title(any).value_or("");
        if (title == watch.title)
            return;
        watch.title = title;
        change = Change::title;
    }
    std::weak_ptr<WebExtensionTab> weak = tab;
    int id = *identifier;
    bool loading = watch.loading;
    std::string url = watch.url, title = watch.title;
    dispatchTabEvent(
        [weak, id, change, loading, url, title](const WebExtensionContext& context) -> platform::Json {
            auto changed = weak.lock();
            if (!changed)
                return nullptr;
            platform::Json info = platform::Json::object();
            if (change == Change::status)
                info["status"] = loading ? "loading" : "complete";
            else if (!api::mayReadTab(context, *changed))
                return nullptr;
            else if (change == Change::url)
                info["url"] = url;
            else
                info["title"] = title;
            return {{"type", "tabUpdated"},
                    {"tabId", id},
                    {"changeInfo", info},
                    {"tab", api::tabObject(context, *changed)}};
        });
}

void WebExtensionController::dispatchTabEvent(
    const std::function<platform::Json(const WebExtensionContext&)>& make) {
    for (auto& [name, context] : contexts_) {
        platform::Json event = make(*context);
        if (event.is_null())
            continue;
        std::weak_ptr<WebExtensionContext> weak = context;
        // A background still starting hears it once it is ready, in order.
        whenBackgroundReady(*context, [this, weak, event] {
            EventTarget target;
            target.documents = EventTarget::Documents::extensionPages;
            if (auto loaded = weak.lock(); loaded && loaded->controller() == this)
                dispatchEvent(*loaded, event, target);
        });
    }
}

std::vector<std::shared_ptr<WebExtensionWindow>>
WebExtensionController::openWindows(WebExtensionContext& context) {
    if (!delegate_)
        return {};
    auto windows = delegate_->openWindows(*this, context);
    std::erase(windows, nullptr);
    return windows;
}

std::shared_ptr<WebExtensionWindow> WebExtensionController::focusedWindow(WebExtensionContext& context) {
    return delegate_ ? delegate_->focusedWindow(*this, context) : nullptr;
}

int WebExtensionController::windowIdentifier(const std::shared_ptr<WebExtensionWindow>& window) {
    if (!window)
        return api::windowIdNone;
    std::erase_if(windows_, [](const WindowRecord& record) { return record.window.expired(); });
    for (const auto& record : windows_)
        if (record.window.lock() == window)
            return record.identifier;
    windows_.push_back({window, nextWindowIdentifier_++});
    return windows_.back().identifier;
}

int WebExtensionController::windowIdentifier(const WebExtensionTab& tab, const WebExtensionContext& context) {
    auto window = tab.window(context);
    // A tab the browser places in no window is in its only one.
    return window ? windowIdentifier(window) : 1;
}

std::vector<std::shared_ptr<WebExtensionTab>>
WebExtensionController::orderedTabs(WebExtensionContext& context) {
    auto windows = openWindows(context);
    if (windows.empty())
        return openTabs();
    std::vector<std::shared_ptr<WebExtensionTab>> result;
    for (const auto& window : windows)
        for (auto& tab : window->tabs(context))
            if (tab && tabIdentifier(*tab))
                result.push_back(std::move(tab));
    return result;
}

void WebExtensionController::permissionsChanged(WebExtensionContext& context, const platform::Json& event) {
    if (context.controller() != this)
        return;
    injection_->refreshContext(context);
    EventTarget target;
    target.documents = EventTarget::Documents::extensionPages;
    dispatchEvent(context, event, target);
}

std::vector<std::shared_ptr<WebExtensionTab>> WebExtensionController::openTabs() const {
    std::vector<std::shared_ptr<WebExtensionTab>> result;
    for (const auto& record : tabs_)
        if (auto tab = record.tab.lock())
            result.push_back(std::move(tab));
    return result;
}

std::optional<int> WebExtensionController::tabIdentifier(const WebExtensionTab& tab) const {
    for (const auto& record : tabs_)
        if (auto held = record.tab.lock(); held.get() == &tab)
            return record.identifier;
    return std::nullopt;
}

std::shared_ptr<WebExtensionTab>
WebExtensionController::tabForUserContentManager(WebKitUserContentManager* manager) const {
    if (contexts_.empty())
        return nullptr;
    const WebExtensionContext& any = *contexts_.begin()->second;
    for (const auto& record : tabs_) {
        auto tab = record.tab.lock();
        if (!tab)
            continue;
        WebKitWebView* view = tab->webView(any);
        if (view && webkit_web_view_get_user_content_manager(view) == manager)
            return tab;
    }
    return nullptr;
}

void WebExtensionController::removeData(const std::string& uniqueIdentifier,
                                        std::function<void()> completion) {
    // The engine's website-data records leave out custom-scheme origins, so the origin's
    // storage is cleared from inside it: a hidden view in the profile's session opens an
    // address of the origin (which answers "not found" once the extension is unloaded,
    // still a document of that origin) and empties its stores.
    // The page the extension asked to show once it is removed.
    if (auto page = uninstallPages_.find(uniqueIdentifier); page != uninstallPages_.end()) {
        UninstallPage shown = std::move(page->second);
        uninstallPages_.erase(page);
        if (delegate_) {
            WebExtensionTabConfiguration configuration;
            configuration.url = shown.url;
            delegate_->openNewTab(
                *this, configuration, *shown.context,
                [](const std::shared_ptr<WebExtensionTab>&, const std::optional<platform::Error>&) {});
        }
    }
    try {
        storageDatabase().removeExtension(uniqueIdentifier);
    } catch (const platform::Error& error) {
        platform::logLine("An extension's stored items could not be removed: " + error.message());
    }
    struct Removal {
        platform::GRef<WebKitWebView> view;
        std::function<void()> completion;
        bool cleared = false;
    };
    if (!gtk_is_initialized()) {
        // Without a toolkit there is no engine view, and so no stored data either.
        if (completion)
            platform::postToMain(std::move(completion));
        return;
    }
    platform::WebViewConfiguration viewConfiguration;
    viewConfiguration.networkSession = configuration_.defaultWebsiteDataStore;
    auto* removal = new Removal{platform::makeWebView(viewConfiguration), std::move(completion)};
    g_signal_connect(removal->view.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* removal = static_cast<Removal*>(data);
                         if (event != WEBKIT_LOAD_FINISHED || removal->cleared)
                             return;
                         removal->cleared = true;
                         g_signal_handlers_disconnect_by_data(view, data);
                         webkit_web_view_call_async_javascript_function(
                             view, clearOriginScript, -1, nullptr, nullptr, nullptr, nullptr,
                             +[](GObject* source, GAsyncResult* result, gpointer data) {
                                 std::unique_ptr<Removal> removal(static_cast<Removal*>(data));
                                 GError* error = nullptr;
                                 if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                                         WEBKIT_WEB_VIEW(source), result, &error))
                                     g_object_unref(value);
                                 g_clear_error(&error);
                                 if (removal->completion)
                                     platform::postToMain(std::move(removal->completion));
                                 // The view goes on a later turn, not inside its own callback.
                                 auto* view = removal->view.get();
                                 g_object_ref(view);
                                 platform::postToMain([view] { g_object_unref(view); });
                             },
                             removal);
                     }),
                     removal);
    std::string address = "chrome-extension://" + WebExtensionContext::baseHostFor(uniqueIdentifier) +
                          "/_generated_data_removal.html";
    webkit_web_view_load_uri(removal->view.get(), address.c_str());
}

void WebExtensionController::setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url) {
    if (url)
        uninstallPages_.insert_or_assign(context.uniqueIdentifier(),
                                         UninstallPage{context.shared_from_this(), std::move(*url)});
    else
        uninstallPages_.erase(context.uniqueIdentifier());
}

std::vector<WebExtensionController::ExtensionDocument>
WebExtensionController::extensionDocuments(const WebExtensionContext& context) {
    std::vector<ExtensionDocument> result;
    WebKitWebView* background = backgroundWebView(context);
    WebKitUserContentManager* backgroundManager =
        background ? webkit_web_view_get_user_content_manager(background) : nullptr;
    for (Bridge* bridge : injection_->bridges(context)) {
        if (bridge->kind() != Bridge::Kind::extensionPage)
            continue;
        for (auto& instance : bridge->instances()) {
            ExtensionDocument document;
            document.instance = std::move(instance);
            document.background = bridge->userContentManager() == backgroundManager;
            if (!document.background)
                document.tab = tabForUserContentManager(bridge->userContentManager());
            result.push_back(std::move(document));
        }
    }
    return result;
}

WebKitWebView* WebExtensionController::backgroundWebView(const WebExtensionContext& context) const {
    Running* state = running(context);
    return state && state->background ? state->background->webView() : nullptr;
}

void WebExtensionController::setPageRules(webprocess::PageRules rules) {
    pageRules_ = std::move(rules);
    for (const auto& [context, state] : running_)
        if (state->background)
            state->background->setPageRules(pageRules_);
}

WebExtensionController::Running* WebExtensionController::running(const WebExtensionContext& context) const {
    auto found = running_.find(&context);
    return found == running_.end() ? nullptr : found->second.get();
}

StorageDatabase& WebExtensionController::storageDatabase() {
    if (!storageDatabase_) {
        std::filesystem::path file = configuration_.dataDirectory.empty()
                                         ? ":memory:"
                                         : configuration_.dataDirectory / "storage.sqlite";
        storageDatabase_ = std::make_unique<StorageDatabase>(file);
    }
    return *storageDatabase_;
}

StorageDatabase::Items* WebExtensionController::sessionStorage(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? &state->session : nullptr;
}

AlarmSchedule* WebExtensionController::alarmSchedule(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? state->alarms.get() : nullptr;
}

std::vector<Bridge*> WebExtensionController::targetBridges(const WebExtensionContext& context,
                                                           const EventTarget& target) {
    std::vector<Bridge*> result;
    for (Bridge* bridge : injection_->bridges(context)) {
        if ((target.documents == EventTarget::Documents::extensionPages &&
             bridge->kind() != Bridge::Kind::extensionPage) ||
            (target.documents == EventTarget::Documents::contentScripts &&
             bridge->kind() != Bridge::Kind::contentScript))
            continue;
        if (target.userContentManager && bridge->userContentManager() != target.userContentManager)
            continue;
        result.push_back(bridge);
    }
    return result;
}

std::vector<std::string> WebExtensionController::dispatchEvent(const WebExtensionContext& context,
                                                               const platform::Json& event,
                                                               const EventTarget& target) {
    std::vector<std::string> reached;
    platform::Json batch = platform::Json::array({event});
    for (Bridge* bridge : targetBridges(context, target)) {
        auto got = bridge->dispatchEvents(batch, instanceFilter(target));
        reached.insert(reached.end(), got.begin(), got.end());
    }
    return reached;
}

std::vector<std::string> WebExtensionController::eventInstances(const WebExtensionContext& context,
                                                                const EventTarget& target) {
    std::vector<std::string> result;
    for (Bridge* bridge : targetBridges(context, target)) {
        auto got = bridge->instanceTokens(instanceFilter(target));
        result.insert(result.end(), got.begin(), got.end());
    }
    return result;
}

void WebExtensionController::whenBackgroundReady(const WebExtensionContext& context,
                                                 std::function<void()> work) {
    Running* state = running(context);
    if (state && state->background)
        state->background->whenReady(std::move(work));
    else
        work();
}

void WebExtensionController::documentReady(const WebExtensionContext& context,
                                           WebKitUserContentManager* manager, const platform::Url&) {
    Running* state = running(context);
    if (state && state->background && manager == state->background->userContentManager())
        state->background->documentReady();
}

std::shared_ptr<WebExtensionTab> WebExtensionController::tab(int identifier) const {
    for (const auto& record : tabs_)
        if (record.identifier == identifier)
            return record.tab.lock();
    return nullptr;
}

} // namespace webext
