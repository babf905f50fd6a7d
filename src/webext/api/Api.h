#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "platform/Json.h"
#include "platform/Url.h"
#include "webext/AlarmSchedule.h"
#include "webext/StorageDatabase.h"

namespace webext {

class WebExtensionContext;
class WebExtensionTab;

namespace api {

// Who made a call: an extension document (page bridge) or a content script, the frame's
// address as its bridge reports it, and the tab whose view sent it (none when the browser
// has not reported the tab).
struct Sender {
    enum class Kind { extensionPage, contentScript };
    Kind kind = Kind::extensionPage;
    platform::Url url;
    bool topFrame = true;
    std::shared_ptr<WebExtensionTab> tab;
    // The calling bridge instance and the manager it runs under.
    std::string instance;
    WebKitUserContentManager* userContentManager = nullptr;
    // For a method that answers later: call once with {"ok": value} or {"error": text}.
    std::function<void(const platform::Json& answer)> answerLater;
};

// Each namespace answers one method with its result, or nullopt when it took
// `sender.answerLater` to answer later, or throws platform::Error with the message the
// caller's promise rejects with. `args` is the call's argument array.
std::optional<platform::Json> runtime(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args);
std::optional<platform::Json> i18n(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args);
std::optional<platform::Json> storage(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args);
std::optional<platform::Json> alarms(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args);
std::optional<platform::Json> tabs(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args);
// `action`, and `browserAction` / `pageAction` for manifest version 2.
std::optional<platform::Json> action(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args);

// The data the injected scripts know without asking: identity, manifest, messages and the
// granted API permissions.
platform::Json scriptData(const WebExtensionContext& context);

// The tab as the API describes it; address and title only where the extension may see them.
platform::Json tabObject(const WebExtensionContext& context, const WebExtensionTab& tab);
// `runtime.MessageSender` for a call's sender.
platform::Json messageSender(const WebExtensionContext& context, const Sender& sender);

// The storage areas' limits, in bytes of key plus JSON text.
struct StorageQuota {
    std::size_t totalBytes = 0; // 0: unlimited
    std::size_t itemBytes = 0;  // 0: unlimited
    std::size_t maximumItems = 0;
};
std::optional<StorageQuota> storageQuota(std::string_view area, bool unlimitedStorage);
// The message of the quota the items would exceed, if any.
std::optional<std::string> storageQuotaError(const StorageQuota& quota, const StorageDatabase::Items& items);
std::size_t storageBytes(const StorageDatabase::Items& items);

// The calls' argument readers; each throws platform::Error with the message the caller's
// promise rejects with. The keys a storage call names: one, a list, or the names of an
// object of defaults (none for null).
std::vector<std::string> storageKeys(const platform::Json& keys);
// An alarm call's name (first argument; empty when absent or null), and a create call's
// request (name, then the object of when, delayInMinutes and periodInMinutes).
std::string alarmName(const platform::Json& args);
AlarmSchedule::Request alarmRequest(const platform::Json& args);

} // namespace api
} // namespace webext
