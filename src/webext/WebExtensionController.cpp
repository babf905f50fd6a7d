/*
 * Runs the loaded extensions of one profile. It holds a map of contexts keyed by unique identifier
 * and the parts that serve them: browser requests, cross-origin access, content injection, events,
 * style sheets, running backgrounds, the tab registry and data removal. Loading checks a context,
 * registers its address scheme, hands it to injection and starts its background; unloading
 * detaches it from each part in turn and refreshes cross-origin access. Loaded contexts reach
 * these parts through the nested Services class, which forwards each call. Tab events from the
 * registry fan out to every loaded context once its background is ready.
 */
#include "webext/WebExtensionController.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/toolkit/WebProcessExtension.h"
#include "webext/Bridge.h"
#include "webext/BrowserRequests.h"
#include "webext/ContentInjection.h"
#include "webext/CrossOriginAccess.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionDataRemoval.h"
#include "webext/ExtensionResources.h"
#include "webext/ExtensionScheme.h"
#include "webext/InjectedStyleSheets.h"
#include "webext/OfferedFeatures.h"
#include "webext/RunningExtensions.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"

namespace webext {

namespace {

// Wraps the message as an error of this module's domain; each load or unload failure below is
// thrown as one.
platform::Error controllerError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

} // namespace

// The services as the controller's parts provide them.
class WebExtensionController::Services final : public ExtensionServices {
public:
    // Holds only a reference; the object is owned by the controller's services_ member and so does
    // not outlive it.
    explicit Services(WebExtensionController& controller) : controller_(controller) {}

    StorageDatabase& storageDatabase() override { return controller_.storageDatabase(); }
    MessageRouter& messageRouter() override { return controller_.messageRouter_; }
    TabMessageWaits& tabMessageWaits() override { return controller_.tabMessageWaits_; }
    NativeMessaging& nativeMessaging() override { return controller_.nativeMessaging_; }
    InjectedStyleSheets& injectedStyleSheets() override { return *controller_.styleSheets_; }
    TabRegistry& tabs() override { return *controller_.tabs_; }
    BrowserRequests& browser() override { return *controller_.browser_; }
    SessionStorage* sessionStorage(const WebExtensionContext& context) override {
        return controller_.running_->sessionStorage(context);
    }
    AlarmSchedule* alarmSchedule(const WebExtensionContext& context) override {
        return controller_.running_->alarmSchedule(context);
    }
    std::vector<std::string> dispatchEvent(const WebExtensionContext& context, const platform::Json& event,
                                           const EventTarget& target) override {
        return controller_.dispatchEvent(context, event, target);
    }
    std::vector<std::string> dispatchEventText(const WebExtensionContext& context, const std::string& event,
                                               const EventTarget& target) override {
        return controller_.events_->dispatchText(context, event, target);
    }
    std::vector<std::string> eventInstances(const WebExtensionContext& context,
                                            const EventTarget& target) override {
        return controller_.events_->instances(context, target);
    }
    void whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work) override {
        controller_.running_->whenBackgroundReady(context, std::move(work));
    }
    void documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                       const platform::Url& url) override {
        controller_.running_->documentReady(context, manager, url);
    }
    std::vector<ExtensionDocument> extensionDocuments(const WebExtensionContext& context) override;
    void setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url) override {
        controller_.removal_->setUninstallURL(context, std::move(url));
    }
    void permissionsChanged(WebExtensionContext& context, const platform::Json& event) override;
    // Reload is unload then load of the same context: unload throws for a context not loaded here,
    // and a load that throws leaves the context unloaded.
    void reload(const std::shared_ptr<WebExtensionContext>& context) override {
        controller_.unloadExtensionContext(context);
        controller_.loadExtensionContext(context);
    }

private:
    WebExtensionController& controller_;
};

// The parts take callbacks capturing this that reach tabs_, running_ and the messaging members
// only when called; tabs_ and running_ are made in the body, so none of these callbacks may run
// during construction.
WebExtensionController::WebExtensionController(Configuration configuration)
    : configuration_(std::move(configuration)), browser_(std::make_unique<BrowserRequests>(*this)),
      crossOriginAccess_(std::make_unique<CrossOriginAccess>(
          [this](const platform::Url& url) { return extensionContext(url); })),
      injection_(std::make_unique<ContentInjection>(
          [this](WebKitUserContentManager* manager) { return tabs_->tabForUserContentManager(manager); },
          [this](const std::string& instance) {
              // Both message routing and native messaging forget an instance when injection
              // reports it gone.
              messageRouter_.instanceGone(instance);
              nativeMessaging_.instanceGone(instance);
          },
          [this](const WebExtensionContext& context, WebKitUserContentManager* manager,
                 const std::string& instance) { tabMessageWaits_.listening(context, manager, instance); })),
      events_(std::make_unique<ExtensionEvents>(*injection_)),
      styleSheets_(std::make_unique<InjectedStyleSheets>()), services_(std::make_unique<Services>(*this)) {
    if (!configuration_.clock)
        configuration_.clock = Clock::system();
    // Running backgrounds open the database lazily through storageDatabase(), and ask the registry
    // whether any tab is still loading when they hold backgrounds back during tab loads.
    running_ = std::make_unique<RunningExtensions>(
        *this, *injection_, *events_, [this]() -> StorageDatabase& { return storageDatabase(); },
        [this] { return tabs_->anyTabLoading(); });
    // The registry's last callback runs when tabs change: pending tab message waits are checked
    // against the managers still owned by a tab, then backgrounds waiting for tabs to settle are
    // told.
    tabs_ = std::make_unique<TabRegistry>(
        contexts_, *browser_,
        [this](const std::function<platform::Json(const WebExtensionContext&)>& make) {
            dispatchTabEvent(make);
        },
        [this] {
            tabMessageWaits_.tabsChanged([this](WebKitUserContentManager* manager) {
                return tabs_->tabForUserContentManager(manager) != nullptr;
            });
            running_->tabsSettled();
        });
    // Data removal works on the configured default website data store and on the same lazily
    // opened storage database.
    removal_ =
        std::make_unique<ExtensionDataRemoval>(configuration_.defaultWebsiteDataStore, *browser_,
                                               [this]() -> StorageDatabase& { return storageDatabase(); });
}

WebExtensionController::~WebExtensionController() {
    // Backgrounds stop before any context is detached, so none keeps running against a
    // half-removed context.
    running_->stopAll();
    for (auto& [identifier, context] : contexts_) {
        tabMessageWaits_.contextUnloaded(*context);
        messageRouter_.contextUnloaded(*context);
        nativeMessaging_.contextUnloaded(*context);
        injection_->removeContext(*context);
        ExtensionScheme::unregisterContext(*context);
        // A context may outlive the controller; once cleared, it reads as unloaded and its
        // services() returns null.
        context->setController(nullptr, nullptr);
    }
    contexts_.clear();
}

ExtensionServices& WebExtensionController::services() {
    return *services_;
}

void WebExtensionController::loadExtensionContext(const std::shared_ptr<WebExtensionContext>& context) {
    // Checks run in this order, and the first failure throws: no context, the extension's first
    // manifest error, no identifier, already loaded here, loaded elsewhere, then a duplicate.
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
    // Distinct identifiers can yield the same base host, and that host is the origin, so both the
    // map key and the host must be free.
    for (const auto& [identifier, loaded] : contexts_)
        if (loaded->baseHost() == context->baseHost())
            throw controllerError("An extension with the same identifier is already loaded.");
    // Throws when another profile's controller serves the same address.
    ExtensionScheme::registerContext(context);
    // The context becomes loaded and enters the map only after scheme registration has succeeded,
    // so a throw there leaves both unchanged.
    context->setController(this, services_.get());
    contexts_[context->uniqueIdentifier()] = context;
    // The web processes know the content scripts' world before its first script arrives.
    platform::publishContentWorlds({Bridge::worldName(Bridge::Kind::contentScript, context->baseHost())});
    // Injection gets the context after its world is published. The log then names manifest
    // features that are not offered, using the display name or else the manifest name.
    injection_->addContext(context);
    const WebExtension& extension = context->webExtension();
    if (auto unoffered = unofferedFeatures(extension.manifest()); !unoffered.empty())
        platform::logLine("Extension “" + extension.displayName().value_or(extension.manifest().name) +
                          "”: " + unofferedSentence(unoffered));
    // Tabs opened before the first load had no context to answer for their views, so each load
    // watches all open tabs again. Cross-origin access is then refreshed with the new context in
    // the map.
    watchTabsCrossOrigin();
    crossOriginAccess_->refresh();
    // The tabs' loading states are known before a background may wait for them.
    tabs_->watchTabs();
    // The background starts last, once the scheme, injection, cross-origin rules and tab states
    // are in place.
    running_->start(context);
}

void WebExtensionController::unloadExtensionContext(const std::shared_ptr<WebExtensionContext>& context) {
    if (!context || context->controller() != this)
        throw controllerError("The extension is not loaded.");
    // Waits, routes and native connections go before the background stops, then style sheets,
    // injection and the scheme are released.
    tabMessageWaits_.contextUnloaded(*context);
    messageRouter_.contextUnloaded(*context);
    nativeMessaging_.contextUnloaded(*context);
    running_->stop(*context);
    styleSheets_->removeContext(*context);
    injection_->removeContext(*context);
    ExtensionScheme::unregisterContext(*context);
    contexts_.erase(context->uniqueIdentifier());
    context->setController(nullptr, nullptr);
    // Refreshing after the context has left the map rebuilds cross-origin access from the
    // remaining contexts only.
    crossOriginAccess_->refresh();
}

std::vector<std::shared_ptr<WebExtensionContext>> WebExtensionController::extensionContexts() const {
    std::vector<std::shared_ptr<WebExtensionContext>> result;
    // Copied in map order, that is, sorted by unique identifier.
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
    // Only chrome-extension addresses are checked, by a linear scan comparing each loaded
    // context's base host.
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
    // A navigation with no source, or one from the extension's own pages, is allowed. Any other
    // page may reach only paths the manifest makes web accessible to that source, and a path that
    // does not normalize is refused.
    if (!source || context->isURLForThisExtension(*source))
        return true;
    auto path = normalizedRequestPath(target.path());
    return path && context->webExtension().isWebAccessible(*path, *source, context->baseHost());
}

platform::GRef<WebKitUserContentManager> WebExtensionController::makeUserContentManager() {
    // Adopting takes over the new object's only reference; injection registers the manager so
    // extension scripts can reach the pages that use it.
    auto manager = platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    injection_->addManager(manager.get());
    return manager;
}

void WebExtensionController::didOpenTab(const std::shared_ptr<WebExtensionTab>& tab) {
    tabs_->didOpenTab(tab);
    watchTabsCrossOrigin();
}

void WebExtensionController::watchTabsCrossOrigin() {
    // A tab answers for its view to a context; any loaded one will do.
    if (contexts_.empty())
        return;
    // With no context loaded nothing is watched; the first load catches up through its own call.
    const WebExtensionContext& any = *contexts_.begin()->second;
    for (const auto& tab : tabs_->openTabs())
        crossOriginAccess_->watch(tab->webView(any));
}

void WebExtensionController::didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                                            const std::shared_ptr<WebExtensionTab>& previous) {
    tabs_->didActivateTab(tab, previous);
}

void WebExtensionController::didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t from,
                                        WebExtensionWindow&) {
    tabs_->didMoveTab(tab, from);
}

void WebExtensionController::didCloseTab(const std::shared_ptr<WebExtensionTab>& tab,
                                         WindowClosing windowClosing) {
    tabs_->didCloseTab(tab, windowClosing);
}

void WebExtensionController::dispatchTabEvent(
    const std::function<platform::Json(const WebExtensionContext&)>& make) {
    // Each loaded context gets its own event from make; a null result means that context is not
    // told.
    for (auto& [name, context] : contexts_) {
        platform::Json event = make(*context);
        if (event.is_null())
            continue;
        std::weak_ptr<WebExtensionContext> weak = context;
        // A background still starting hears it once it is ready, in order. Only documents
        // with a tab event listener hear it: the others' processes are not woken for nothing.
        running_->whenBackgroundReady(*context, [this, weak, event] {
            EventTarget target;
            target.documents = EventTarget::Documents::extensionPages;
            target.tabListenersOnly = true;
            // The context is looked up again when its background is ready, so one that is gone or
            // no longer loaded in this controller is skipped.
            if (auto loaded = weak.lock(); loaded && loaded->controller() == this)
                dispatchEvent(*loaded, event, target);
        });
    }
}

std::vector<std::string> WebExtensionController::dispatchEvent(const WebExtensionContext& context,
                                                               const platform::Json& event,
                                                               const EventTarget& target) {
    return events_->dispatch(context, event, target);
}

void WebExtensionController::removeData(const std::string& uniqueIdentifier,
                                        std::function<void()> completion) {
    removal_->removeData(uniqueIdentifier, std::move(completion));
}

void WebExtensionController::setPageRules(webprocess::PageRules rules) {
    running_->setPageRules(std::move(rules));
}

const webprocess::PageRules& WebExtensionController::pageRules() const {
    return running_->pageRules();
}

WebKitWebView* WebExtensionController::backgroundWebView(const WebExtensionContext& context) const {
    return running_->backgroundWebView(context);
}

WebKitWebView* WebExtensionController::extensionProcessView(const WebExtensionContext& context) const {
    // Only a context loaded in this controller gets a shared process view; any other gets null.
    return context.controller() == this ? running_->processToShare(context) : nullptr;
}

void WebExtensionController::holdBackgroundsWhileTabsLoad(std::chrono::milliseconds ceiling) {
    running_->holdBackgroundsWhileTabsLoad(ceiling);
}

void WebExtensionController::stopHoldingNewBackgrounds() {
    running_->stopHoldingNewBackgrounds();
}

StorageDatabase& WebExtensionController::storageDatabase() {
    // Opened on first use. With no data directory, the SQLite name ":memory:" keeps storage for
    // this run only; otherwise the database is storage.sqlite in that directory.
    if (!storageDatabase_) {
        std::filesystem::path file = configuration_.dataDirectory.empty()
                                         ? ":memory:"
                                         : configuration_.dataDirectory / "storage.sqlite";
        storageDatabase_ = std::make_unique<StorageDatabase>(file);
    }
    return *storageDatabase_;
}

void WebExtensionController::Services::permissionsChanged(WebExtensionContext& context,
                                                          const platform::Json& event) {
    // A change for a context that is not loaded here is ignored.
    if (context.controller() != &controller_)
        return;
    // The context's content scripts are refreshed and cross-origin access is rebuilt before the
    // event, so listeners see the new grants already in effect.
    controller_.injection_->refreshContext(context);
    controller_.crossOriginAccess_->refresh();
    EventTarget target;
    target.documents = EventTarget::Documents::extensionPages;
    controller_.dispatchEvent(context, event, target);
}

std::vector<ExtensionServices::ExtensionDocument>
WebExtensionController::Services::extensionDocuments(const WebExtensionContext& context) {
    std::vector<ExtensionDocument> result;
    // The background view's manager, or null without such a view, marks which extension-page
    // documents belong to the background.
    WebKitWebView* background = controller_.backgroundWebView(context);
    WebKitUserContentManager* backgroundManager =
        background ? webkit_web_view_get_user_content_manager(background) : nullptr;
    // Only extension-page bridges count, and each of their instances becomes one document.
    for (Bridge* bridge : controller_.injection_->bridges(context)) {
        if (bridge->kind() != Bridge::Kind::extensionPage)
            continue;
        for (auto& instance : bridge->instances()) {
            ExtensionDocument document;
            document.instance = std::move(instance);
            document.background = bridge->userContentManager() == backgroundManager;
            if (!document.background)
                document.tab = controller_.tabs_->tabForUserContentManager(bridge->userContentManager());
            result.push_back(std::move(document));
        }
    }
    return result;
}

} // namespace webext
