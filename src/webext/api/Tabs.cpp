#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

namespace {

const platform::Json& argument(const platform::Json& args, std::size_t index) {
    static const platform::Json null = nullptr;
    return args.size() > index ? args[index] : null;
}

// The window the calling document counts as current: its tab's, else the one in front.
std::shared_ptr<WebExtensionWindow> currentWindow(WebExtensionContext& context, const Sender& sender) {
    if (sender.tab)
        if (auto window = sender.tab->window(context))
            return window;
    return context.controller()->focusedWindow(context);
}

// A tab named by id, or the selected tab of the current window when the id is absent.
std::shared_ptr<WebExtensionTab> tabOrCurrent(WebExtensionContext& context, const Sender& sender,
                                              const platform::Json& value) {
    WebExtensionController& controller = *context.controller();
    if (!value.is_null())
        return tabWithIdentifier(controller, tabIdArgument(value));
    auto window = currentWindow(context, sender);
    auto tab = window ? window->activeTab(context) : controller.activeTab();
    if (!tab || !controller.tabIdentifier(*tab))
        throw apiError("No tab is selected.");
    return tab;
}

// An address an extension may open in a tab: web pages, blank pages, data, its own pages,
// local files it has access to. Script addresses would run in whatever page is on show,
// and other extensions' pages are theirs to open.
platform::Url openableAddress(const WebExtensionContext& context, const std::string& text) {
    auto url = platform::Url::resolve(text, context.baseURL());
    if (!url)
        throw apiError("The address “" + text + "” is not valid.");
    const std::string& scheme = url->scheme();
    bool allowed = scheme == "http" || scheme == "https" || scheme == "data" ||
                   (scheme == "about" && url->path() == "blank") || context.isURLForThisExtension(*url) ||
                   (scheme == "file" && context.hasAccess(*url, nullptr));
    if (!allowed)
        throw apiError("Cannot open the address “" + url->string() + "” in a tab.");
    return *url;
}

std::optional<platform::Json> sendMessage(WebExtensionContext& context, const Sender& sender,
                                          const platform::Json& args) {
    WebExtensionController& controller = *context.controller();
    int identifier = tabIdArgument(argument(args, 0));
    WebKitWebView* view = tabViewWithIdentifier(context, identifier);
    // The content scripts of the tab's top frame; other frames have no ids yet.
    const platform::Json* options = args.size() > 2 && args[2].is_object() ? &args[2] : nullptr;
    const platform::Json* frame = options ? platform::json::optionalMember(*options, "frameId") : nullptr;
    MessageRouter& router = controller.messageRouter();
    std::uint64_t message = router.nextIdentifier();
    std::vector<std::string> reached;
    std::optional<int> frameId = 0;
    if (frame && !frame->is_null()) {
        frameId = int32Argument(*frame);
        if (!frameId)
            throw apiError("“frameId” must be an integer.");
    }
    if (*frameId == 0) {
        WebExtensionController::EventTarget target;
        target.documents = WebExtensionController::EventTarget::Documents::contentScripts;
        target.userContentManager = webkit_web_view_get_user_content_manager(view);
        target.topFrameOnly = true;
        platform::Json event = {{"type", "message"},
                                {"id", message},
                                {"message", argument(args, 1)},
                                {"sender", messageSender(context, sender)}};
        reached = controller.dispatchEvent(context, event, target);
    }
    router.add(context, message, reached, sender.answerLater);
    return std::nullopt;
}

// Answers with the tab's description once the adapter's call completed.
WebExtensionTab::Completion answerWithTab(WebExtensionContext& context,
                                          const std::shared_ptr<WebExtensionTab>& tab, const Sender& sender) {
    std::weak_ptr<WebExtensionContext> weakContext = context.shared_from_this();
    std::weak_ptr<WebExtensionTab> weakTab = tab;
    auto answer = sender.answerLater;
    return [weakContext, weakTab, answer](const std::optional<platform::Error>& error) {
        if (error) {
            answer({{"error", error->message()}});
            return;
        }
        auto loaded = weakContext.lock();
        auto done = weakTab.lock();
        if (!loaded || !loaded->controller() || !done) {
            answer({{"ok", nullptr}});
            return;
        }
        answer({{"ok", tabObject(*loaded, *done)}});
    };
}

} // namespace

bool mayReadTab(const WebExtensionContext& context, const WebExtensionTab& tab) {
    if (context.hasPermission("tabs"))
        return true;
    auto url = tab.url(context);
    return url && context.hasAccess(*url, &tab);
}

platform::Json tabObject(const WebExtensionContext& context, const WebExtensionTab& tab) {
    WebExtensionController* controller = context.controller();
    auto identifier = controller ? controller->tabIdentifier(tab) : std::nullopt;
    bool active = controller && controller->activeTab().get() == &tab;
    int window = 1;
    if (controller)
        if (auto shown = tab.window(context))
            window = controller->windowIdentifier(shown);
    platform::Json result = {{"id", identifier.value_or(-1)},
                             {"index", tab.indexInWindow(context)},
                             {"windowId", window},
                             {"active", active},
                             {"highlighted", active},
                             {"selected", active},
                             {"pinned", tab.isPinned(context)},
                             {"audible", false},
                             {"discarded", false},
                             {"autoDiscardable", true},
                             {"mutedInfo", {{"muted", tab.isMuted(context)}}},
                             {"incognito", false},
                             {"status", tab.isLoadingComplete(context) ? "complete" : "loading"}};
    auto url = tab.url(context);
    if (url && mayReadTab(context, tab)) {
        result["url"] = url->string();
        if (auto title = tab.title(context))
            result["title"] = *title;
    }
    return result;
}

std::shared_ptr<WebExtensionTab> tabWithIdentifier(WebExtensionController& controller, int identifier) {
    auto tab = controller.tab(identifier);
    if (!tab)
        throw apiError("No tab with id: " + std::to_string(identifier) + ".");
    return tab;
}

WebKitWebView* tabViewWithIdentifier(WebExtensionContext& context, int identifier) {
    WebKitWebView* view = tabWithIdentifier(*context.controller(), identifier)->webView(context);
    if (!view)
        throw apiError("No tab with id: " + std::to_string(identifier) + ".");
    return view;
}

std::optional<platform::Json> tabs(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args) {
    WebExtensionController* controller = context.controller();
    if (!controller || sender.kind != Sender::Kind::extensionPage)
        throw apiError("tabs." + std::string(method) + " is not supported.");
    if (method == "sendMessage")
        return sendMessage(context, sender, args);

    if (method == "query") {
        TabQuery query = tabQuery(argument(args, 0));
        auto current = currentWindow(context, sender);
        auto focused = controller->focusedWindow(context);
        platform::Json result = platform::Json::array();
        for (const auto& tab : controller->orderedTabs(context)) {
            TabFacts facts;
            facts.active = controller->activeTab() == tab;
            facts.pinned = tab->isPinned(context);
            facts.muted = tab->isMuted(context);
            auto window = tab->window(context);
            facts.windowId = window ? controller->windowIdentifier(window) : 1;
            facts.inCurrentWindow = !current || window == current;
            facts.inLastFocusedWindow = !focused || window == focused;
            facts.index = tab->indexInWindow(context);
            facts.loading = !tab->isLoadingComplete(context);
            if (mayReadTab(context, *tab)) {
                facts.url = tab->url(context);
                facts.title = tab->title(context);
            }
            if (tabMatches(query, facts))
                result.push_back(tabObject(context, *tab));
        }
        return result;
    }
    if (method == "get")
        return tabObject(context, *tabWithIdentifier(*controller, tabIdArgument(argument(args, 0))));
    if (method == "getCurrent") {
        // Only a document shown in a tab has one.
        if (!sender.tab || !controller->tabIdentifier(*sender.tab))
            return platform::Json(nullptr);
        return tabObject(context, *sender.tab);
    }
    if (method == "create") {
        TabProperties properties = tabProperties(argument(args, 0));
        WebExtensionTabConfiguration configuration;
        if (properties.url)
            configuration.url = openableAddress(context, *properties.url);
        // A tab opened for an extension is always the selected one, as the browser opens tabs.
        configuration.shouldBeActive = true;
        WebExtensionControllerDelegate* delegate = controller->delegate();
        if (!delegate)
            throw apiError("Tabs cannot be opened now.");
        std::weak_ptr<WebExtensionContext> weakContext = context.shared_from_this();
        auto answer = sender.answerLater;
        delegate->openNewTab(*controller, configuration, context,
                             [weakContext, answer](const std::shared_ptr<WebExtensionTab>& tab,
                                                   const std::optional<platform::Error>& error) {
                                 auto loaded = weakContext.lock();
                                 if (error)
                                     answer({{"error", error->message()}});
                                 else if (!tab || !loaded || !loaded->controller())
                                     answer({{"error", "The tab could not be opened."}});
                                 else
                                     answer({{"ok", tabObject(*loaded, *tab)}});
                             });
        return std::nullopt;
    }
    if (method == "update") {
        // update([tabId,] properties)
        bool named = args.size() > 1;
        auto tab = tabOrCurrent(context, sender, named ? args[0] : platform::Json(nullptr));
        TabProperties properties = tabProperties(argument(args, named ? 1 : 0));
        std::optional<platform::Url> url;
        if (properties.url)
            url = openableAddress(context, *properties.url);
        if (properties.active.value_or(false))
            tab->activate(context, [](const std::optional<platform::Error>&) {});
        if (url) {
            tab->loadURL(*url, context, answerWithTab(context, tab, sender));
            return std::nullopt;
        }
        return tabObject(context, *tab);
    }
    if (method == "remove") {
        // Every id is checked before any tab closes.
        std::vector<std::shared_ptr<WebExtensionTab>> closing;
        for (int identifier : tabIdList(argument(args, 0)))
            closing.push_back(tabWithIdentifier(*controller, identifier));
        for (const auto& tab : closing)
            tab->close(context, [](const std::optional<platform::Error>&) {});
        return platform::Json(nullptr);
    }
    if (method == "reload") {
        // reload([tabId] [, {bypassCache}])
        bool named = !args.empty() && !args[0].is_object();
        auto tab = tabOrCurrent(context, sender, named ? args[0] : platform::Json(nullptr));
        const platform::Json& options = argument(args, named ? 1 : 0);
        bool bypassCache = false;
        if (options.is_object())
            if (const platform::Json* bypass = platform::json::optionalMember(options, "bypassCache"))
                bypassCache = bypass->is_boolean() && bypass->get<bool>();
        WebKitWebView* view = tab->webView(context);
        if (!view)
            throw apiError("The tab is gone.");
        if (bypassCache)
            webkit_web_view_reload_bypass_cache(view);
        else
            webkit_web_view_reload(view);
        return platform::Json(nullptr);
    }
    throw apiError("tabs." + std::string(method) + " is not supported.");
}

} // namespace webext::api
