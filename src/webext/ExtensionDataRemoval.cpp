#include "webext/ExtensionDataRemoval.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/toolkit/WebViews.h"
#include "webext/BrowserRequests.h"
#include "webext/WebExtensionContext.h"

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

} // namespace

ExtensionDataRemoval::ExtensionDataRemoval(WebKitNetworkSession* networkSession, BrowserRequests& browser,
                                           Storage storage)
    : networkSession_(networkSession), browser_(browser), storageDatabase_(std::move(storage)) {}

void ExtensionDataRemoval::removeData(const std::string& uniqueIdentifier, std::function<void()> completion) {
    // The engine's website-data records leave out custom-scheme origins, so the origin's
    // storage is cleared from inside it: a hidden view in the profile's session opens an
    // address of the origin (which answers "not found" once the extension is unloaded,
    // still a document of that origin) and empties its stores.
    // The page the extension asked to show once it is removed.
    if (auto page = uninstallPages_.find(uniqueIdentifier); page != uninstallPages_.end()) {
        UninstallPage shown = std::move(page->second);
        uninstallPages_.erase(page);
        if (browser_.available()) {
            WebExtensionTabConfiguration configuration;
            configuration.url = shown.url;
            browser_.openNewTab(
                configuration, *shown.context,
                [](const std::shared_ptr<WebExtensionTab>&, const std::optional<platform::Error>&) {});
        }
    }
    try {
        storageDatabase_().removeExtension(uniqueIdentifier);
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
    viewConfiguration.networkSession = networkSession_;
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

void ExtensionDataRemoval::setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url) {
    if (url)
        uninstallPages_.insert_or_assign(context.uniqueIdentifier(),
                                         UninstallPage{context.shared_from_this(), std::move(*url)});
    else
        uninstallPages_.erase(context.uniqueIdentifier());
}

} // namespace webext
