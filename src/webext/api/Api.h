#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/Url.h"
#include "webext/AlarmSchedule.h"
#include "webext/MatchPattern.h"
#include "webext/StorageDatabase.h"

namespace webext {

class ExtensionServices;
class WebExtensionContext;
class WebExtensionTab;
class WebExtensionWindow;

namespace api {

// Who made a call: an extension document (page bridge) or a content script, the frame's
// address as its bridge reports it, and the tab whose view sent it (none when the browser
// has not reported the tab).
struct Sender {
    enum class Kind { extensionPage, contentScript };
    Kind kind = Kind::extensionPage;
    platform::Url url;
    // The document's origin as its bridge read it ("null" for an opaque one, as in a
    // sandboxed frame); empty when the bridge did not say.
    std::string origin;
    bool topFrame = true;
    std::shared_ptr<WebExtensionTab> tab;
    // The calling bridge instance and the manager it runs under.
    std::string instance;
    WebKitUserContentManager* userContentManager = nullptr;
    // For a method that answers later: call once with {"ok": value} or {"error": text}, as a
    // document or (answerTextLater) as its JSON text.
    std::function<void(const platform::Json& answer)> answerLater;
    std::function<void(const std::string& answer)> answerTextLater;
    // The value the call hands on unread, as its checked JSON text (see Bridge::Message and
    // PayloadArgument in Namespaces.h), or null; its place in the arguments holds null.
    // Shared, so that a handler may keep it, with the sender, for a later answer.
    std::shared_ptr<const std::string> payload;
    // The document had transient user activation when it called (its bridge says so).
    bool userActivation = false;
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
std::optional<platform::Json> windows(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args);
std::optional<platform::Json> scripting(WebExtensionContext& context, const Sender& sender,
                                        std::string_view method, const platform::Json& args);
std::optional<platform::Json> permissions(WebExtensionContext& context, const Sender& sender,
                                          std::string_view method, const platform::Json& args);
// `action`, and `browserAction` / `pageAction` for manifest version 2.
std::optional<platform::Json> action(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args);

// The data the injected scripts know without asking: identity, manifest, messages and the
// granted API permissions.
platform::Json scriptData(const WebExtensionContext& context);

// The tab as the API describes it; address and title only where the extension may see them.
platform::Json tabObject(const WebExtensionContext& context, const WebExtensionTab& tab);
// The open tab with the id, and its view; both throw "No tab with id: <id>." when there is
// no such tab (or, for the view, it has none).
std::shared_ptr<WebExtensionTab> tabWithIdentifier(ExtensionServices& services, int identifier);
WebKitWebView* tabViewWithIdentifier(WebExtensionContext& context, int identifier);
// Whether the extension may see the tab's address and title ("tabs", host access or an
// activeTab grant).
bool mayReadTab(const WebExtensionContext& context, const WebExtensionTab& tab);
// Whether a window's description carries its tabs.
enum class Populate { no, yes };
// The window as the API describes it, its tabs included when asked.
platform::Json windowObject(WebExtensionContext& context, const WebExtensionWindow& window,
                            Populate populate);
// `runtime.MessageSender` for a call's sender.
platform::Json messageSender(const WebExtensionContext& context, const Sender& sender);
// The JSON text of a one-time message's event ({"type": "message", "id", "message",
// "sender"}): the message is the call's payload as it came, else `message`.
std::string messageEventText(const WebExtensionContext& context, const Sender& sender,
                             std::uint64_t identifier, const platform::Json& message);

// The storage areas' limits, in bytes of key plus JSON text.
struct StorageQuota {
    std::size_t totalBytes = 0; // 0: unlimited
    std::size_t itemBytes = 0;  // 0: unlimited
    std::size_t maximumItems = 0;
};
// Whether the extension holds "unlimitedStorage", which lifts the local area's total.
enum class UnlimitedStorage { no, yes };
std::optional<StorageQuota> storageQuota(std::string_view area, UnlimitedStorage unlimited);
// The message of the quota the items would exceed, if any.
std::optional<std::string> storageQuotaError(const StorageQuota& quota, const StorageDatabase::Items& items);
// The same for an area that will hold `after` once the values `written` are stored.
std::optional<std::string> storageQuotaError(const StorageQuota& quota, const StorageDatabase::Usage& after,
                                             const StorageDatabase::Changes& written);
std::size_t storageBytes(const StorageDatabase::Items& items);

// The error a call's promise rejects with, carrying `message`.
platform::Error apiError(const std::string& message);

// The calls' argument readers; each throws platform::Error with the message the caller's
// promise rejects with. The keys a storage call names: one, a list, or the names of an
// object of defaults (none for null).
std::vector<std::string> storageKeys(const platform::Json& keys);
// An alarm call's name (first argument; empty when absent or null), and a create call's
// request (name, then the object of when, delayInMinutes and periodInMinutes).
std::string alarmName(const platform::Json& args);
AlarmSchedule::Request alarmRequest(const platform::Json& args);

// `windows.WINDOW_ID_CURRENT` and the "no window" id.
inline constexpr int windowIdCurrent = -2;
inline constexpr int windowIdNone = -1;

// A tab id argument: an integer.
int tabIdArgument(const platform::Json& value);
// One tab id or a list of them (`tabs.remove`).
std::vector<int> tabIdList(const platform::Json& value);

// `tabs.query`'s filter. Unset members match every tab.
struct TabQuery {
    std::optional<bool> active, highlighted, pinned, audible, muted, discarded;
    std::optional<bool> currentWindow, lastFocusedWindow;
    std::optional<int> windowId; // `windowIdCurrent` for the caller's window
    std::optional<std::size_t> index;
    std::optional<bool> loading;      // status "loading" or "complete"
    std::optional<std::string> title; // "*" any run, "?" one character
    std::vector<MatchPattern> urls;   // any of them; empty: no filter
};
TabQuery tabQuery(const platform::Json& info);
// What a query is matched against. `url` and `title` are set only when the extension may
// see them, so a query by either never finds a tab it may not read.
struct TabFacts {
    bool active = false;
    bool pinned = false;
    bool muted = false;
    int windowId = 1;
    bool inCurrentWindow = true;
    bool inLastFocusedWindow = true;
    std::size_t index = 0;
    bool loading = false;
    std::optional<platform::Url> url;
    std::optional<std::string> title;
};
bool tabMatches(const TabQuery& query, const TabFacts& tab);

// `tabs.create` and `tabs.update`: the address as given (resolved by the caller) and
// whether the tab is to be selected.
struct TabProperties {
    std::optional<std::string> url;
    std::optional<bool> active;
};
TabProperties tabProperties(const platform::Json& properties);

// A window call's `populate` option (no when absent).
Populate populateOption(const platform::Json& options);

// `scripting.executeScript`'s details.
struct ScriptInjection {
    int tabId = 0;
    std::vector<std::string> files;  // normalised package paths
    std::optional<std::string> func; // the function's source
    platform::Json args = platform::Json::array();
    enum class World { isolated, main };
    World world = World::isolated;
};
ScriptInjection scriptInjection(const platform::Json& details);
// `scripting.insertCSS` and `removeCSS`.
struct StyleInjection {
    int tabId = 0;
    std::vector<std::string> files;
    std::optional<std::string> css;
    enum class Origin { author, user };
    Origin origin = Origin::author;
};
StyleInjection styleInjection(const platform::Json& details);

// `permissions.contains`, `request` and `remove`: API permissions and host patterns.
struct PermissionRequest {
    std::set<std::string> permissions;
    std::set<MatchPattern> origins;
};
PermissionRequest permissionRequest(const platform::Json& value);

} // namespace api
} // namespace webext
