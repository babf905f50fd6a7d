#include "webext/WebExtensionController.h"

#include <algorithm>

#include "platform/Error.h"
#include "webext/ContentInjection.h"
#include "webext/ExtensionScheme.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"

namespace webext {

namespace {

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

void WebExtensionController::removeData(const std::string& uniqueIdentifier) {
    // What an extension keeps in its origin (local storage, databases, caches) is website
    // data of the host "<baseHost>" in the profile's session.
    std::string host = WebExtensionContext::baseHostFor(uniqueIdentifier);
    WebKitNetworkSession* session = configuration_.defaultWebsiteDataStore
                                        ? configuration_.defaultWebsiteDataStore
                                        : webkit_network_session_get_default();
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    auto* hostCopy = new std::string(host);
    webkit_website_data_manager_fetch(
        manager, WEBKIT_WEBSITE_DATA_ALL, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> host(static_cast<std::string*>(data));
            auto* dataManager = WEBKIT_WEBSITE_DATA_MANAGER(source);
            GList* records = webkit_website_data_manager_fetch_finish(dataManager, result, nullptr);
            GList* matching = nullptr;
            for (GList* item = records; item; item = item->next) {
                auto* record = static_cast<WebKitWebsiteData*>(item->data);
                if (const char* name = webkit_website_data_get_name(record); name && *host == name)
                    matching = g_list_prepend(matching, record);
            }
            if (matching)
                webkit_website_data_manager_remove(dataManager, WEBKIT_WEBSITE_DATA_ALL, matching, nullptr,
                                                   nullptr, nullptr);
            g_list_free(matching);
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        hostCopy);
}

} // namespace webext
