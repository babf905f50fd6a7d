#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "platform/Url.h"
#include "webext/StorageDatabase.h"

namespace webext {

class BrowserRequests;
class WebExtensionContext;

// What goes when the user removes an extension: its stored items, its origin's data, and
// the page it asked to show afterwards. Main thread only.
class ExtensionDataRemoval {
public:
    // The profile's storage database; throws platform::Error when it cannot be opened.
    using Storage = std::function<StorageDatabase&()>;

    // The session is the profile's website data store (null: the default session).
    ExtensionDataRemoval(WebKitNetworkSession* networkSession, BrowserRequests& browser, Storage storage);
    ExtensionDataRemoval(const ExtensionDataRemoval&) = delete;
    ExtensionDataRemoval& operator=(const ExtensionDataRemoval&) = delete;

    // Forgets what the extension stored: its rows in the storage database (items and the
    // version it last started with) and its origin's data (local and session storage,
    // indexed databases, caches), and opens its uninstall page; for an unloaded extension.
    // The completion, if any, runs on the main context afterwards.
    void removeData(const std::string& uniqueIdentifier, std::function<void()> completion);

    // The page to open in a new tab when the extension is removed; none clears it. Kept past
    // the unload that comes before a removal.
    void setUninstallURL(WebExtensionContext& context, std::optional<platform::Url> url);

private:
    WebKitNetworkSession* networkSession_;
    BrowserRequests& browser_;
    Storage storageDatabase_;
    struct UninstallPage {
        std::shared_ptr<WebExtensionContext> context;
        platform::Url url;
    };
    std::map<std::string, UninstallPage> uninstallPages_; // by uniqueIdentifier
};

} // namespace webext
