#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

platform::Error tabsError(const std::string& message) {
    return platform::Error("Marrowgate.WebExtension", message);
}

} // namespace

platform::Json tabObject(const WebExtensionContext& context, const WebExtensionTab& tab) {
    WebExtensionController* controller = context.controller();
    auto identifier = controller ? controller->tabIdentifier(tab) : std::nullopt;
    bool active = controller && controller->activeTab().get() == &tab;
    platform::Json result = {{"id", identifier.value_or(-1)},
                             {"index", tab.indexInWindow(context)},
                             {"windowId", 1},
                             {"active", active},
                             {"highlighted", active},
                             {"pinned", tab.isPinned(context)},
                             {"incognito", false},
                             {"status", tab.isLoadingComplete(context) ? "complete" : "loading"}};
    auto url = tab.url(context);
    if (url && (context.hasPermission("tabs") || context.hasAccess(*url, &tab))) {
        result["url"] = url->string();
        if (auto title = tab.title(context))
            result["title"] = *title;
    }
    return result;
}

std::optional<platform::Json> tabs(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    if (!controller || sender.kind != Sender::Kind::extensionPage)
        throw tabsError("tabs." + std::string(method) + " is not supported.");
    if (method == "sendMessage") {
        if (args.empty() || !args[0].is_number_integer())
            throw tabsError("The tab id must be a number.");
        int identifier = args[0].get<int>();
        auto tab = controller->tab(identifier);
        WebKitWebView* view = tab ? tab->webView(context) : nullptr;
        if (!view)
            throw tabsError("No tab with id: " + std::to_string(identifier) + ".");
        // The content scripts of the tab's top frame; other frames have no ids yet.
        const platform::Json* options = args.size() > 2 && args[2].is_object() ? &args[2] : nullptr;
        const platform::Json* frame = options ? platform::json::optionalMember(*options, "frameId") : nullptr;
        MessageRouter& router = controller->messageRouter();
        std::uint64_t message = router.nextIdentifier();
        std::vector<std::string> reached;
        if (!frame || (frame->is_number_integer() && frame->get<int>() == 0)) {
            WebExtensionController::EventTarget target;
            target.documents = WebExtensionController::EventTarget::Documents::contentScripts;
            target.userContentManager = webkit_web_view_get_user_content_manager(view);
            target.topFrameOnly = true;
            platform::Json event = {{"type", "message"},
                                    {"id", message},
                                    {"message", args.size() > 1 ? args[1] : platform::Json(nullptr)},
                                    {"sender", messageSender(context, sender)}};
            reached = controller->dispatchEvent(context, event, target);
        }
        router.add(context, message, reached, sender.answerLater);
        return std::nullopt;
    }
    throw tabsError("tabs." + std::string(method) + " is not supported.");
}

} // namespace webext::api
