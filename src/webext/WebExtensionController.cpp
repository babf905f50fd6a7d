#include "webext/WebExtensionController.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/MainThread.h"
#include "platform/toolkit/WebViews.h"
#include "webext/ContentInjection.h"
#include "webext/ExtensionResources.h"
#include "webext/ExtensionScheme.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"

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

} // namespace

WebExtensionController::WebExtensionController(Configuration configuration)
    : configuration_(std::move(configuration)),
      injection_(std::make_unique<ContentInjection>(
          [this](WebKitUserContentManager* manager) { return tabForUserContentManager(manager); })) {
    if (!configuration_.clock)
        configuration_.clock = platform::now;
}

WebExtensionController::~WebExtensionController() {
    for (auto& [identifier, context] : contexts_) {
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
}

void WebExtensionController::unloadExtensionContext(const std::shared_ptr<WebExtensionContext>& context) {
    if (!context || context->controller() != this)
        throw controllerError("The extension is not loaded.");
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
    tabs_.push_back({tab, nextTabIdentifier_++});
}

void WebExtensionController::didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                                            const std::shared_ptr<WebExtensionTab>&) {
    if (!tab)
        return;
    if (!tabIdentifier(*tab))
        didOpenTab(tab);
    activeTab_ = tab;
}

void WebExtensionController::didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t,
                                        WebExtensionWindow&) {
    if (tab && !tabIdentifier(*tab))
        didOpenTab(tab);
}

void WebExtensionController::didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, bool) {
    if (!tab)
        return;
    std::erase_if(tabs_, [&](const TabRecord& record) {
        auto held = record.tab.lock();
        return !held || held == tab;
    });
    if (activeTab_.lock() == tab)
        activeTab_.reset();
    for (auto& [identifier, context] : contexts_)
        context->tabClosed(tab.get());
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

} // namespace webext
