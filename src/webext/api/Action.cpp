#include "platform/Error.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/ActionArguments.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Json colourJson(const ActionColour& colour) {
    return platform::Json::array({colour[0], colour[1], colour[2], colour[3]});
}

// The tab a call names, or none for the default of every tab.
std::shared_ptr<WebExtensionTab> namedTab(WebExtensionController& controller, std::optional<int> identifier) {
    if (!identifier)
        return nullptr;
    return tabWithIdentifier(controller, *identifier);
}

// A setter's value: none (null) ends a tab's override or restores the manifest's default.
template <typename Read>
auto optionalValue(const platform::Json& details, const char* key, Read read)
    -> std::optional<decltype(read(details))> {
    const platform::Json* value = platform::json::optionalMember(details, key);
    if (!value)
        throw apiError(std::string("The details need “") + key + "”.");
    if (value->is_null())
        return std::nullopt;
    return read(*value);
}

std::string text(const platform::Json& value, const char* what) {
    if (!value.is_string())
        throw apiError(std::string("The ") + what + " must be a string.");
    return value.get<std::string>();
}

} // namespace

std::optional<platform::Json> action(WebExtensionContext& context, const Sender& sender,
                                     std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    WebExtensionAction& state = context.action();
    if (!controller || sender.kind != Sender::Kind::extensionPage || !state.isDeclared())
        throw apiError("action." + std::string(method) + " is not supported.");

    if (method == "enable" || method == "disable" || method == "isEnabled") {
        platform::Json argument = args.is_array() && !args.empty() ? args[0] : platform::Json(nullptr);
        auto tab = namedTab(*controller, actionTabId(argument));
        if (method == "isEnabled")
            return platform::Json(state.isEnabled(tab.get()));
        bool enable = method == "enable";
        // A tab that goes back to the default state drops its override.
        if (tab && enable == state.isEnabled(nullptr))
            state.setEnabled(std::nullopt, tab.get());
        else
            state.setEnabled(enable, tab.get());
        return platform::Json(nullptr);
    }
    if (method == "openPopup") {
        auto tab = controller->activeTab();
        if (!state.popupPath(tab.get()))
            throw apiError("The extension has no popup to open.");
        WebExtensionControllerDelegate* delegate = controller->delegate();
        if (!delegate)
            throw apiError("Could not find an active browser window.");
        state.setPresentingTab(tab);
        auto answer = sender.answerLater;
        delegate->presentPopup(*controller, state, context,
                               [answer](const std::optional<platform::Error>& error) {
                                   if (error)
                                       answer({{"error", error->message()}});
                                   else
                                       answer({{"ok", nullptr}});
                               });
        return std::nullopt;
    }

    bool setter = method.starts_with("set");
    const platform::Json& details = actionDetails(args, setter);
    auto tab = namedTab(*controller, actionTabId(details));
    const WebExtensionTab* key = tab.get();
    if (method == "setTitle") {
        state.setTitle(
            optionalValue(details, "title", [](const platform::Json& v) { return text(v, "title"); }), key);
    } else if (method == "getTitle") {
        return platform::Json(state.title(key));
    } else if (method == "setPopup") {
        std::string base = context.baseURL().string();
        state.setPopupPath(optionalValue(details, "popup",
                                         [&](const platform::Json& v) { return actionPopupPath(v, base); }),
                           key);
    } else if (method == "getPopup") {
        auto url = state.popupURL(key);
        return platform::Json(url ? url->string() : std::string());
    } else if (method == "setBadgeText") {
        state.setBadgeText(
            optionalValue(details, "text", [](const platform::Json& v) { return text(v, "badge text"); }),
            key);
    } else if (method == "getBadgeText") {
        return platform::Json(state.badgeText(key));
    } else if (method == "setBadgeBackgroundColor") {
        state.setBadgeBackgroundColor(optionalValue(details, "color", actionColour), key);
    } else if (method == "getBadgeBackgroundColor") {
        return colourJson(state.badgeBackgroundColor(key));
    } else if (method == "setBadgeTextColor") {
        state.setBadgeTextColor(optionalValue(details, "color", actionColour), key);
    } else if (method == "getBadgeTextColor") {
        return colourJson(state.badgeTextColor(key));
    } else if (method == "setIcon") {
        ActionIcon icon = actionIcon(details);
        for (const auto& [size, path] : icon.paths)
            if (!context.webExtension().resources().file(path))
                throw apiError("The icon “" + path + "” is not a file of the extension.");
        state.setIcon(std::move(icon), key);
    } else {
        throw apiError("action." + std::string(method) + " is not supported.");
    }
    return platform::Json(nullptr);
}

} // namespace webext::api
