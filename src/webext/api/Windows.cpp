#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

namespace {

const char* typeName(WebExtensionWindow::Type type) {
    return type == WebExtensionWindow::Type::popup ? "popup" : "normal";
}

const char* stateName(WebExtensionWindow::State state) {
    switch (state) {
    case WebExtensionWindow::State::minimized:
        return "minimized";
    case WebExtensionWindow::State::maximized:
        return "maximized";
    case WebExtensionWindow::State::fullscreen:
        return "fullscreen";
    case WebExtensionWindow::State::normal:
        break;
    }
    return "normal";
}

std::shared_ptr<WebExtensionWindow> currentWindow(WebExtensionContext& context, const Sender& sender) {
    if (sender.tab)
        if (auto window = sender.tab->window(context))
            return window;
    return context.controller()->focusedWindow(context);
}

} // namespace

platform::Json windowObject(WebExtensionContext& context, const WebExtensionWindow& window, bool populate) {
    WebExtensionController* controller = context.controller();
    int identifier = 1;
    bool focused = false;
    if (controller) {
        for (const auto& open : controller->openWindows(context))
            if (open.get() == &window)
                identifier = controller->windowIdentifier(open);
        focused = controller->focusedWindow(context).get() == &window;
    }
    platform::Json result = {{"id", identifier},
                             {"focused", focused},
                             {"incognito", window.isPrivate(context)},
                             {"type", typeName(window.windowType(context))},
                             {"state", stateName(window.windowState(context))},
                             {"alwaysOnTop", false}};
    if (populate) {
        platform::Json tabs = platform::Json::array();
        for (const auto& tab : window.tabs(context))
            if (tab && controller && controller->tabIdentifier(*tab))
                tabs.push_back(tabObject(context, *tab));
        result["tabs"] = std::move(tabs);
    }
    return result;
}

std::optional<platform::Json> windows(WebExtensionContext& context, const Sender& sender,
                                      std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    if (!controller || sender.kind != Sender::Kind::extensionPage)
        throw apiError("windows." + std::string(method) + " is not supported.");
    auto options = [&](std::size_t index) {
        return populateOption(args.size() > index ? args[index] : platform::Json(nullptr));
    };
    if (method == "get") {
        auto read = args.empty() ? std::nullopt : int32Argument(args[0]);
        if (!read)
            throw apiError("The window id must be an integer.");
        int identifier = *read;
        std::shared_ptr<WebExtensionWindow> found;
        if (identifier == windowIdCurrent)
            found = currentWindow(context, sender);
        else
            for (const auto& window : controller->openWindows(context))
                if (controller->windowIdentifier(window) == identifier)
                    found = window;
        if (!found)
            throw apiError("No window with id: " + std::to_string(identifier) + ".");
        return windowObject(context, *found, options(1));
    }
    if (method == "getCurrent" || method == "getLastFocused") {
        auto window =
            method == "getCurrent" ? currentWindow(context, sender) : controller->focusedWindow(context);
        if (!window)
            throw apiError("No window is open.");
        return windowObject(context, *window, options(0));
    }
    if (method == "getAll") {
        bool populate = options(0);
        platform::Json result = platform::Json::array();
        for (const auto& window : controller->openWindows(context))
            result.push_back(windowObject(context, *window, populate));
        return result;
    }
    throw apiError("windows." + std::string(method) + " is not supported.");
}

} // namespace webext::api
