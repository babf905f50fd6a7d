#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/Json.h"
#include "platform/Url.h"
#include "webext/Bridge.h"
#include "webext/ExtensionEvents.h"
#include "webext/StorageDatabase.h"

namespace webext {

class AlarmSchedule;
class BrowserRequests;
class InjectedStyleSheets;
class MessageRouter;
class NativeMessaging;
class TabMessageWaits;
class TabRegistry;
class WebExtensionContext;
class WebExtensionTab;

// A running context's `storage.session`: its items, and whether its content scripts may
// reach them (`storage.session.setAccessLevel`); both end with the context.
struct SessionStorage {
    enum class Access { trustedContexts, trustedAndUntrustedContexts };
    StorageDatabase::Items items;
    Access access = Access::trustedContexts;
};

// What the API's namespaces reach for a loaded context (`WebExtensionContext::services`):
// the profile's storage, the message routers, the style sheets extensions insert, the
// running contexts' backgrounds, session items and alarms, the tabs and windows, the
// browser's answers and the events to the extensions' documents. The controller provides
// it. Main thread only.
class ExtensionServices {
public:
    virtual ~ExtensionServices() = default;

    // Throws platform::Error when the database cannot be opened.
    virtual StorageDatabase& storageDatabase() = 0;
    virtual MessageRouter& messageRouter() = 0;
    // Messages to tabs whose documents are still loading.
    virtual TabMessageWaits& tabMessageWaits() = 0;
    virtual NativeMessaging& nativeMessaging() = 0;
    // The style sheets extensions inserted into tabs.
    virtual InjectedStyleSheets& injectedStyleSheets() = 0;
    virtual TabRegistry& tabs() = 0;
    virtual BrowserRequests& browser() = 0;

    // The context's `storage.session` items and alarms (null when it is not loaded here).
    virtual SessionStorage* sessionStorage(const WebExtensionContext& context) = 0;
    virtual AlarmSchedule* alarmSchedule(const WebExtensionContext& context) = 0;

    // Returns the instances reached.
    virtual std::vector<std::string> dispatchEvent(const WebExtensionContext& context,
                                                   const platform::Json& event,
                                                   const EventTarget& target) = 0;
    // The same for an event already written as JSON text (never a storage change).
    virtual std::vector<std::string> dispatchEventText(const WebExtensionContext& context,
                                                       const std::string& event,
                                                       const EventTarget& target) = 0;
    // The instances an event would reach now.
    virtual std::vector<std::string> eventInstances(const WebExtensionContext& context,
                                                    const EventTarget& target) = 0;
    // Runs now when the context's background is ready or it has none, else once it is.
    virtual void whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work) = 0;
    // An extension document reports its top-level scripts ran.
    virtual void documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                               const platform::Url& url) = 0;

    // The context's extension documents as their bridges know them: the background's, the
    // pages in tabs (with their tab) and the popup's.
    struct ExtensionDocument {
        Bridge::Instance instance;
        bool background = false;
        std::shared_ptr<WebExtensionTab> tab;
    };
    virtual std::vector<ExtensionDocument> extensionDocuments(const WebExtensionContext& context) = 0;

    // The page to open in a new tab when the extension is removed; none clears it.
    virtual void setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url) = 0;
    // The context's grants changed: its scripts carry the new permissions from the next
    // document on, and its pages hear the event.
    virtual void permissionsChanged(WebExtensionContext& context, const platform::Json& event) = 0;
    // Unloads the context and loads it again; throws platform::Error when it cannot be.
    virtual void reload(const std::shared_ptr<WebExtensionContext>& context) = 0;
};

} // namespace webext
