/*
 * Answers the action namespace's calls from an extension's own pages by looking the method up in a
 * table of handlers and passing each handler a `Call` that bundles the context, sender, arguments,
 * the context's action state and its services. Setters read a details object naming a tab (none
 * for the default of every tab) and pass an optional value where null resets. Getters read the
 * same target without requiring details. Each handler answers at once with null or a value except
 * `openPopup`, which returns nothing and answers later through the sender once the browser reports
 * how presenting the popup went.
 */
#include <map>

#include "platform/Error.h"
#include "webext/BrowserRequests.h"
#include "webext/ExtensionServices.h"
#include "webext/TabRegistry.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/ActionArguments.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// The four components go out as a JSON array in the order the colour holds them.
platform::Json colourJson(const ActionColour& colour) {
    return platform::Json::array({colour[0], colour[1], colour[2], colour[3]});
}

// The tab a call names, or none for the default of every tab.
std::shared_ptr<WebExtensionTab> namedTab(ExtensionServices& services, std::optional<int> identifier) {
    // Without an identifier the call targets the default state shared by every tab rather than one
    // tab's override.
    if (!identifier)
        return nullptr;
    return tabWithIdentifier(services, *identifier);
}

// A setter's value: none (null) ends a tab's override or restores the manifest's default.
template <typename Read>
auto optionalValue(const platform::Json& details, const char* key, Read read)
    -> std::optional<decltype(read(details))> {
    // A member given as null is the reset, not a missing member.
    auto value = details.is_object() ? details.find(key) : details.end();
    // A missing details object or a missing key throws. For example, {"title": null} yields
    // nullopt (a reset), while {} throws "The details need “title”.".
    if (!details.is_object() || value == details.end())
        throw apiError(std::string("The details need “") + key + "”.");
    if (value->is_null())
        return std::nullopt;
    return read(*value);
}

std::string text(const platform::Json& value, const char* what) {
    // Only JSON strings pass; numbers or null here throw with the given name in the message.
    if (!value.is_string())
        throw apiError(std::string("The ") + what + " must be a string.");
    return value.get<std::string>();
}

// One call: its context, sender and arguments, and the action it changes.
struct Call {
    WebExtensionContext& context;
    const Sender& sender;
    const platform::Json& args;
    WebExtensionAction& state;
    ExtensionServices& services;
};

using Handler = std::optional<platform::Json> (*)(const Call& call);

// enable([tabId]), disable([tabId]): a tab that goes back to the default state drops its
// override.
template <bool enable> std::optional<platform::Json> setEnabled(const Call& call) {
    // The optional first argument may hold a tab identifier; without arguments null is passed on,
    // so `actionTabId` sees no tab.
    platform::Json argument =
        call.args.is_array() && !call.args.empty() ? call.args[0] : platform::Json(nullptr);
    auto tab = namedTab(call.services, actionTabId(argument));
    // When a named tab is asked for the state the default already has, its override is dropped so
    // it follows later default changes. For example, with the default enabled, enable(5) clears
    // tab 5's override, while disable(5) stores false for it. With no tab, the default itself is
    // set.
    if (tab && enable == call.state.isEnabled(nullptr))
        call.state.setEnabled(std::nullopt, tab.get());
    else
        call.state.setEnabled(enable, tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> isEnabled(const Call& call) {
    platform::Json argument =
        call.args.is_array() && !call.args.empty() ? call.args[0] : platform::Json(nullptr);
    auto tab = namedTab(call.services, actionTabId(argument));
    return platform::Json(call.state.isEnabled(tab.get()));
}

std::optional<platform::Json> openPopup(const Call& call) {
    // The popup is looked up for the active tab, which falls back to the default popup when no tab
    // is active.
    auto tab = call.services.tabs().activeTab();
    if (!call.state.popupPath(tab.get()))
        throw apiError("The extension has no popup to open.");
    BrowserRequests& browser = call.services.browser();
    if (!browser.available())
        throw apiError("Could not find an active browser window.");
    // The presenting tab is recorded before the browser is asked, so it is already set while the
    // popup is shown.
    call.state.setPresentingTab(tab);
    // The sender's deferred answer is copied into the completion, which answers with either an
    // error message or ok.
    auto answer = call.sender.answerLater;
    browser.presentPopup(call.state, call.context, [answer](const std::optional<platform::Error>& error) {
        if (error)
            answer({{"error", error->message()}});
        else
            answer({{"ok", nullptr}});
    });
    // Returning nothing tells the caller that the answer comes later through `answerLater`.
    return std::nullopt;
}

// The details of a getter or setter and the tab they name (none: the default of every tab).
struct Target {
    const platform::Json& details;
    std::shared_ptr<WebExtensionTab> tab;
};

Target target(const Call& call, DetailsRequired required) {
    const platform::Json& details = actionDetails(call.args, required);
    return {details, namedTab(call.services, actionTabId(details))};
}

std::optional<platform::Json> setTitle(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    call.state.setTitle(
        optionalValue(to.details, "title", [](const platform::Json& v) { return text(v, "title"); }),
        to.tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> getTitle(const Call& call) {
    return platform::Json(call.state.title(target(call, DetailsRequired::no).tab.get()));
}

std::optional<platform::Json> setPopup(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    // Popup paths are resolved against the extension's base address.
    std::string base = call.context.baseURL().string();
    call.state.setPopupPath(
        optionalValue(to.details, "popup", [&](const platform::Json& v) { return actionPopupPath(v, base); }),
        to.tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> getPopup(const Call& call) {
    auto url = call.state.popupURL(target(call, DetailsRequired::no).tab.get());
    // An empty string stands for no popup, so the result is always a string.
    return platform::Json(url ? url->string() : std::string());
}

std::optional<platform::Json> setBadgeText(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    call.state.setBadgeText(
        optionalValue(to.details, "text", [](const platform::Json& v) { return text(v, "badge text"); }),
        to.tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> getBadgeText(const Call& call) {
    return platform::Json(call.state.badgeText(target(call, DetailsRequired::no).tab.get()));
}

std::optional<platform::Json> setBadgeBackgroundColor(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    call.state.setBadgeBackgroundColor(optionalValue(to.details, "color", actionColour), to.tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> getBadgeBackgroundColor(const Call& call) {
    return colourJson(call.state.badgeBackgroundColor(target(call, DetailsRequired::no).tab.get()));
}

std::optional<platform::Json> setBadgeTextColor(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    call.state.setBadgeTextColor(optionalValue(to.details, "color", actionColour), to.tab.get());
    return platform::Json(nullptr);
}

std::optional<platform::Json> getBadgeTextColor(const Call& call) {
    return colourJson(call.state.badgeTextColor(target(call, DetailsRequired::no).tab.get()));
}

std::optional<platform::Json> setIcon(const Call& call) {
    Target to = target(call, DetailsRequired::yes);
    ActionIcon icon = actionIcon(to.details);
    // Every icon path must be a file of the extension. All paths are checked before `setIcon`, so
    // one bad path leaves the icon unchanged.
    for (const auto& [size, path] : icon.paths)
        if (!call.context.webExtension().resources().file(path))
            throw apiError("The icon “" + path + "” is not a file of the extension.");
    call.state.setIcon(std::move(icon), to.tab.get());
    return platform::Json(nullptr);
}

const std::map<std::string_view, Handler>& handlers() {
    // The table is built once, on first use. Its string_view keys point at literals, so they stay
    // valid.
    static const std::map<std::string_view, Handler> table = {
        {"disable", &setEnabled<false>},
        {"enable", &setEnabled<true>},
        {"getBadgeBackgroundColor", &getBadgeBackgroundColor},
        {"getBadgeText", &getBadgeText},
        {"getBadgeTextColor", &getBadgeTextColor},
        {"getPopup", &getPopup},
        {"getTitle", &getTitle},
        {"isEnabled", &isEnabled},
        {"openPopup", &openPopup},
        {"setBadgeBackgroundColor", &setBadgeBackgroundColor},
        {"setBadgeText", &setBadgeText},
        {"setBadgeTextColor", &setBadgeTextColor},
        {"setIcon", &setIcon},
        {"setPopup", &setPopup},
        {"setTitle", &setTitle},
    };
    return table;
}

} // namespace

std::optional<platform::Json> action(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args) {
    ExtensionServices* services = context.services();
    WebExtensionAction& state = context.action();
    auto handler = handlers().find(method);
    // Each of these cases throws the same "not supported" error: no services, a caller other than
    // an extension page, an extension without a declared action, or an unknown method.
    if (!services || sender.kind != Sender::Kind::extensionPage || !state.isDeclared() ||
        handler == handlers().end())
        throw apiError("action." + std::string(method) + " is not supported.");
    return handler->second(Call{context, sender, args, state, *services});
}

} // namespace webext::api
