/*
 * Implements the tabs API methods that extension pages call. tabs() looks the method name up in a
 * static table and passes the call to one handler. Handlers read positional JSON arguments through
 * argument(), which yields null past the end. They find tabs through the TabRegistry by id, or
 * fall back to the current window's selected tab. A handler either returns its JSON answer at once
 * or returns nullopt and answers later through the sender's answerLater or answerTextLater
 * callbacks. tabObject and mayReadTab build tab descriptions and show a tab's address and title
 * only to an extension allowed to read them.
 */
#include <cmath>
#include <map>

#include "platform/Error.h"
#include "webext/BrowserRequests.h"
#include "webext/ExtensionServices.h"
#include "webext/MessageRouter.h"
#include "webext/TabMessageWaits.h"
#include "webext/TabRegistry.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

namespace {

// A missing position reads as a shared static null, so optional trailing arguments need no size
// check: with args [5], index 1 gives null.
const platform::Json& argument(const platform::Json& args, std::size_t index) {
    static const platform::Json null = nullptr;
    return args.size() > index ? args[index] : null;
}

// The window the calling document counts as current: its tab's, else the one in front.
std::shared_ptr<WebExtensionWindow> currentWindow(WebExtensionContext& context, const Sender& sender) {
    // A sender tab with no window falls through to the focused window, which may itself be null.
    if (sender.tab)
        if (auto window = sender.tab->window(context))
            return window;
    return context.services()->tabs().focusedWindow(context);
}

// A tab named by id, or the selected tab of the current window when the id is absent.
std::shared_ptr<WebExtensionTab> tabOrCurrent(WebExtensionContext& context, const Sender& sender,
                                              const platform::Json& value) {
    ExtensionServices& services = *context.services();
    // An explicit id must name a registered tab; otherwise tabWithIdentifier throws.
    if (!value.is_null())
        return tabWithIdentifier(services, tabIdArgument(value));
    auto window = currentWindow(context, sender);
    // With no current window, the registry's active tab is used instead.
    auto tab = window ? window->activeTab(context) : services.tabs().activeTab();
    // A tab the registry gives no identifier counts as no selection.
    if (!tab || !services.tabs().tabIdentifier(*tab))
        throw apiError("No tab is selected.");
    return tab;
}

// An address an extension may open in a tab: web pages, blank pages, data, its own pages,
// local files it has access to. Script addresses would run in whatever page is on show,
// and other extensions' pages are theirs to open. A relative address is one of the calling
// page's neighbours (a popup in a folder names the pages beside it).
platform::Url openableAddress(const WebExtensionContext& context, const Sender& sender,
                              const std::string& text) {
    // Relative addresses resolve against the sender's URL only for this extension's own pages. Any
    // other sender resolves against the extension's base URL.
    bool fromOwnPage =
        sender.kind == Sender::Kind::extensionPage && context.isURLForThisExtension(sender.url);
    auto url = platform::Url::resolve(text, fromOwnPage ? sender.url : context.baseURL());
    if (!url)
        throw apiError("The address “" + text + "” is not valid.");
    const std::string& scheme = url->scheme();
    // "about" is allowed only for the path "blank". A file address also needs host access, checked
    // without a tab.
    bool allowed = scheme == "http" || scheme == "https" || scheme == "data" ||
                   (scheme == "about" && url->path() == "blank") || context.isURLForThisExtension(*url) ||
                   (scheme == "file" && context.hasAccess(*url, nullptr));
    if (!allowed)
        throw apiError("Cannot open the address “" + url->string() + "” in a tab.");
    return *url;
}

std::optional<platform::Json> sendMessage(WebExtensionContext& context, const Sender& sender,
                                          const platform::Json& args) {
    ExtensionServices& services = *context.services();
    // tabViewWithIdentifier throws both for an unknown id and for a tab without a view.
    int identifier = tabIdArgument(argument(args, 0));
    WebKitWebView* view = tabViewWithIdentifier(context, identifier);
    // The content scripts of the tab's top frame, or of the frame with the id its messages
    // carried.
    const platform::Json* options = args.size() > 2 && args[2].is_object() ? &args[2] : nullptr;
    const platform::Json* frame = options ? platform::json::optionalMember(*options, "frameId") : nullptr;
    MessageRouter& router = services.messageRouter();
    // The message id is taken before dispatch, so the event text, any wait and the router entry
    // all share it.
    std::uint64_t message = router.nextIdentifier();
    std::vector<std::string> reached;
    // Starts at 0, the top frame. A given non-null frameId must parse as a 32-bit integer or the
    // call fails.
    std::optional<int> frameId = 0;
    if (frame && !frame->is_null()) {
        frameId = int32Argument(*frame);
        if (!frameId)
            throw apiError("“frameId” must be an integer.");
    }
    if (*frameId == 0) {
        EventTarget target;
        target.documents = EventTarget::Documents::contentScripts;
        target.userContentManager = webkit_web_view_get_user_content_manager(view);
        target.topFrameOnly = true;
        std::string event = messageEventText(context, sender, message, argument(args, 1));
        reached = services.dispatchEventText(context, event, target);
        // A document still loading asks for its messages at its load event.
        if (reached.empty() && TabMessageWaits::mayWait(view, context)) {
            services.tabMessageWaits().wait(view, context, message, std::move(event), sender.answerTextLater);
            return std::nullopt;
        }
    } else if (auto instance = router.frameInstance(*frameId)) {
        EventTarget target;
        target.documents = EventTarget::Documents::contentScripts;
        target.userContentManager = webkit_web_view_get_user_content_manager(view);
        target.onlyInstance = *instance;
        reached = services.dispatchEventText(
            context, messageEventText(context, sender, message, argument(args, 1)), target);
    }
    // Registered with the documents reached, possibly none, together with the sender's text answer
    // callback.
    router.add(context, message, reached, sender.answerTextLater);
    return std::nullopt;
}

// Answers with the tab's description once the adapter's call completed.
WebExtensionTab::Completion answerWithTab(WebExtensionContext& context,
                                          const std::shared_ptr<WebExtensionTab>& tab, const Sender& sender) {
    // Weak pointers keep the pending completion from holding the context or tab alive.
    std::weak_ptr<WebExtensionContext> weakContext = context.shared_from_this();
    std::weak_ptr<WebExtensionTab> weakTab = tab;
    auto answer = sender.answerLater;
    // An error wins. Otherwise, if the context, its services or the tab is gone, the answer is ok
    // with null instead of a description.
    return [weakContext, weakTab, answer](const std::optional<platform::Error>& error) {
        if (error) {
            answer({{"error", error->message()}});
            return;
        }
        auto loaded = weakContext.lock();
        auto done = weakTab.lock();
        if (!loaded || !loaded->services() || !done) {
            answer({{"ok", nullptr}});
            return;
        }
        answer({{"ok", tabObject(*loaded, *done)}});
    };
}

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

// move(tabIds, {index, windowId}): within the one window; index -1 is the end.
std::optional<platform::Json> move(WebExtensionContext& context, const Sender&, const platform::Json& args) {
    ExtensionServices& services = *context.services();
    // Every id is resolved before anything moves, so an unknown id throws with no tab moved.
    std::vector<std::shared_ptr<WebExtensionTab>> moving;
    for (int identifier : tabIdList(argument(args, 0)))
        moving.push_back(tabWithIdentifier(services, identifier));
    const platform::Json& properties = argument(args, 1);
    if (!properties.is_object())
        throw apiError("The move properties must be an object.");
    const platform::Json* index = platform::json::optionalMember(properties, "index");
    // The index must be an integer from -1 to 1,000,000.
    if (!index || !index->is_number_integer() || index->get<long long>() < -1 ||
        index->get<long long>() > 1'000'000)
        throw apiError("The index must be -1 or a position in the window.");
    if (const platform::Json* window = platform::json::optionalMember(properties, "windowId")) {
        if (!window->is_number_integer())
            throw apiError("The window id must be an integer.");
        for (const auto& tab : moving) {
            auto shown = tab->window(context);
            // A tab with no window counts as window 1, as in tabObject. The requested window must
            // be the tab's own window or windowIdCurrent.
            int current = shown ? services.tabs().windowIdentifier(shown) : 1;
            if (window->get<long long>() != current && window->get<long long>() != windowIdCurrent)
                throw apiError("This browser has one window; tabs cannot move to another.");
        }
    }
    long long target = index->get<long long>();
    platform::Json result = platform::Json::array();
    for (std::size_t i = 0; i < moving.size(); ++i) {
        auto& tab = moving[i];
        // -1 becomes the largest size_t for every tab, meaning the end. Otherwise tabs take
        // consecutive places: index 2 with three tabs gives places 2, 3 and 4.
        std::size_t place = target < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(target) + i;
        std::optional<platform::Error> failed;
        // An error reported during the call ends the loop with an exception. Tabs moved before it
        // stay where they went.
        tab->moveInWindow(place, context,
                          [&](const std::optional<platform::Error>& error) { failed = error; });
        if (failed)
            throw apiError(failed->message());
        result.push_back(tabObject(context, *tab));
    }
    // One tab gives one tab, a list gives a list.
    if (argument(args, 0).is_array())
        return result;
    // A single id answers with its one tab object; an empty result answers null.
    return result.empty() ? platform::Json(nullptr) : result[0];
}

// Answers with the new tab's description once the browser opened it.
WebExtensionControllerDelegate::TabCompletion answerWithNewTab(WebExtensionContext& context,
                                                               const Sender& sender) {
    // The answer is an error if the browser failed, gave no tab, or the context or its services
    // are gone by the time it replies.
    std::weak_ptr<WebExtensionContext> weakContext = context.shared_from_this();
    auto answer = sender.answerLater;
    return [weakContext, answer](const std::shared_ptr<WebExtensionTab>& made,
                                 const std::optional<platform::Error>& error) {
        auto loaded = weakContext.lock();
        if (error)
            answer({{"error", error->message()}});
        else if (!made || !loaded || !loaded->services())
            answer({{"error", "The tab could not be opened."}});
        else
            answer({{"ok", tabObject(*loaded, *made)}});
    };
}

// A new tab showing the tab's address.
std::optional<platform::Json> duplicate(WebExtensionContext& context, const Sender& sender,
                                        const platform::Json& args) {
    ExtensionServices& services = *context.services();
    auto tab = tabWithIdentifier(services, tabIdArgument(argument(args, 0)));
    // Availability is checked after the id, so an unknown tab is reported first.
    if (!services.browser().available())
        throw apiError("Tabs cannot be opened now.");
    WebExtensionTabConfiguration configuration;
    // Only the address is carried over to the new tab.
    configuration.url = tab->url(context);
    services.browser().openNewTab(configuration, context, answerWithNewTab(context, sender));
    return std::nullopt;
}

WebKitWebView* viewOf(WebExtensionContext& context, const Sender& sender, const platform::Json& tabId) {
    // A null tabId means the current tab. A tab without a view fails with "The tab is gone.".
    WebKitWebView* view = tabOrCurrent(context, sender, tabId)->webView(context);
    if (!view)
        throw apiError("The tab is gone.");
    return view;
}

std::optional<platform::Json> goBack(WebExtensionContext& context, const Sender& sender,
                                     const platform::Json& args) {
    WebKitWebView* view = viewOf(context, sender, argument(args, 0));
    // Checked first so that an empty history is an error rather than a silent no-op.
    if (!webkit_web_view_can_go_back(view))
        throw apiError("Cannot find a previous page in history.");
    webkit_web_view_go_back(view);
    return platform::Json(nullptr);
}

std::optional<platform::Json> goForward(WebExtensionContext& context, const Sender& sender,
                                        const platform::Json& args) {
    WebKitWebView* view = viewOf(context, sender, argument(args, 0));
    if (!webkit_web_view_can_go_forward(view))
        throw apiError("Cannot find a next page in history.");
    webkit_web_view_go_forward(view);
    return platform::Json(nullptr);
}

std::optional<platform::Json> getZoom(WebExtensionContext& context, const Sender& sender,
                                      const platform::Json& args) {
    // The WebKit zoom level is returned directly as a JSON number.
    return webkit_web_view_get_zoom_level(viewOf(context, sender, argument(args, 0)));
}

// setZoom([tabId,] factor): 0 is the default zoom.
std::optional<platform::Json> setZoom(WebExtensionContext& context, const Sender& sender,
                                      const platform::Json& args) {
    WebKitWebView* view = viewOf(context, sender, argument(args, 0));
    const platform::Json& factor = argument(args, 1);
    if (!factor.is_number() || !std::isfinite(factor.get<double>()))
        throw apiError("The zoom factor must be a number.");
    double value = factor.get<double>();
    // 0 maps to 1 before the range check, which is inclusive: 0.25 and 5 pass, 0.2 fails.
    // Non-finite numbers were already rejected above.
    if (value == 0)
        value = 1;
    if (value < 0.25 || value > 5)
        throw apiError("Zoom value is out of range.");
    webkit_web_view_set_zoom_level(view, value);
    return platform::Json(nullptr);
}

// Zoom here is per tab and follows the user's own zooming.
std::optional<platform::Json> getZoomSettings(WebExtensionContext& context, const Sender& sender,
                                              const platform::Json& args) {
    // Called only for its checks: an unknown tab or one without a view throws.
    viewOf(context, sender, argument(args, 0));
    return platform::Json{{"mode", "automatic"}, {"scope", "per-tab"}, {"defaultZoomFactor", 1}};
}

std::optional<platform::Json> setZoomSettings(WebExtensionContext& context, const Sender& sender,
                                              const platform::Json& args) {
    viewOf(context, sender, argument(args, 0));
    const platform::Json& settings = argument(args, 1);
    if (!settings.is_object())
        throw apiError("The zoom settings must be an object.");
    const platform::Json* mode = platform::json::optionalMember(settings, "mode");
    const platform::Json* scope = platform::json::optionalMember(settings, "scope");
    // Absent members pass; only values that differ from the one supported mode and scope are
    // rejected.
    if ((mode && *mode != "automatic") || (scope && *scope != "per-tab"))
        throw apiError("Only automatic zoom per tab is offered by this browser.");
    return platform::Json(nullptr);
}

// highlight({tabs, windowId}): one tab is selected at a time here, so the first given is.
std::optional<platform::Json> highlight(WebExtensionContext& context, const Sender& sender,
                                        const platform::Json& args) {
    ExtensionServices& services = *context.services();
    const platform::Json& info = argument(args, 0);
    const platform::Json* tabs = info.is_object() ? platform::json::optionalMember(info, "tabs") : nullptr;
    // Needs an integer or a non-empty array. Only the first entry is used and later entries are
    // not checked.
    if (!tabs || !(tabs->is_number_integer() || (tabs->is_array() && !tabs->empty())))
        throw apiError("The tabs to highlight must be an index or a list of indexes.");
    const platform::Json& first = tabs->is_array() ? (*tabs)[0] : *tabs;
    if (!first.is_number_integer() || first.get<long long>() < 0)
        throw apiError("The tabs to highlight must be an index or a list of indexes.");
    auto window = currentWindow(context, sender);
    if (!window)
        throw apiError("No window is open.");
    std::shared_ptr<WebExtensionTab> chosen;
    // The chosen tab is the one in the current window whose index equals the first entry.
    for (const auto& tab : services.tabs().orderedTabs(context))
        if (tab->window(context) == window &&
            static_cast<long long>(tab->indexInWindow(context)) == first.get<long long>())
            chosen = tab;
    if (!chosen)
        throw apiError("No tab at index: " + std::to_string(first.get<long long>()) + ".");
    // The activation result is ignored. The answer is the current window with its tabs, built
    // straight after the request.
    chosen->activate(context, [](const std::optional<platform::Error>&) {});
    return windowObject(context, *window, Populate::yes);
}

// No language detector is built in: "und" is the reference's answer for an unknown one.
std::optional<platform::Json> detectLanguage(WebExtensionContext& context, const Sender& sender,
                                             const platform::Json& args) {
    // Validates the tab only; the answer is constant.
    viewOf(context, sender, argument(args, 0));
    return platform::Json("und");
}

// query(queryInfo): the reported tabs in strip order that match every given property.
std::optional<platform::Json> query(WebExtensionContext& context, const Sender& sender,
                                    const platform::Json& args) {
    TabRegistry& tabs = context.services()->tabs();
    TabQuery query = tabQuery(argument(args, 0));
    auto current = currentWindow(context, sender);
    auto focused = tabs.focusedWindow(context);
    platform::Json result = platform::Json::array();
    for (const auto& tab : tabs.orderedTabs(context)) {
        TabFacts facts;
        facts.active = tabs.activeTab() == tab;
        facts.pinned = tab->isPinned(context);
        facts.muted = tab->isMuted(context);
        auto window = tab->window(context);
        facts.windowId = window ? tabs.windowIdentifier(window) : 1;
        // With no current window, every tab counts as in it; the same holds for the last focused
        // window.
        facts.inCurrentWindow = !current || window == current;
        facts.inLastFocusedWindow = !focused || window == focused;
        facts.index = tab->indexInWindow(context);
        facts.loading = !tab->isLoadingComplete(context);
        // For unreadable tabs, address and title stay unset, so tabMatches sees neither for them.
        if (mayReadTab(context, *tab)) {
            facts.url = tab->url(context);
            facts.title = tab->title(context);
        }
        if (tabMatches(query, facts))
            result.push_back(tabObject(context, *tab));
    }
    return result;
}

std::optional<platform::Json> get(WebExtensionContext& context, const Sender&, const platform::Json& args) {
    return tabObject(context, *tabWithIdentifier(*context.services(), tabIdArgument(argument(args, 0))));
}

// Only a document shown in a tab has one.
std::optional<platform::Json> getCurrent(WebExtensionContext& context, const Sender& sender,
                                         const platform::Json&) {
    // A sender outside a tab, or in an unregistered tab, gets null rather than an error.
    if (!sender.tab || !context.services()->tabs().tabIdentifier(*sender.tab))
        return platform::Json(nullptr);
    return tabObject(context, *sender.tab);
}

std::optional<platform::Json> create(WebExtensionContext& context, const Sender& sender,
                                     const platform::Json& args) {
    TabProperties properties = tabProperties(argument(args, 0));
    WebExtensionTabConfiguration configuration;
    // The address is validated before availability is checked, so a bad address fails first.
    if (properties.url)
        configuration.url = openableAddress(context, sender, *properties.url);
    // A tab opened for an extension is always the selected one, as the browser opens tabs.
    configuration.shouldBeActive = true;
    BrowserRequests& browser = context.services()->browser();
    if (!browser.available())
        throw apiError("Tabs cannot be opened now.");
    browser.openNewTab(configuration, context, answerWithNewTab(context, sender));
    return std::nullopt;
}

// update([tabId,] properties)
std::optional<platform::Json> update(WebExtensionContext& context, const Sender& sender,
                                     const platform::Json& args) {
    // A tab id is present only with two or more arguments. update({url}) targets the current tab;
    // update(5, {active: true}) targets tab 5.
    bool named = args.size() > 1;
    auto tab = tabOrCurrent(context, sender, named ? args[0] : platform::Json(nullptr));
    TabProperties properties = tabProperties(argument(args, named ? 1 : 0));
    std::optional<platform::Url> url;
    if (properties.url)
        url = openableAddress(context, sender, *properties.url);
    // Activation comes before any load, and its result is ignored.
    if (properties.active.value_or(false))
        tab->activate(context, [](const std::optional<platform::Error>&) {});
    // With an address, the answer waits for the load to finish through answerWithTab. Otherwise
    // the tab is described at once.
    if (url) {
        tab->loadURL(*url, context, answerWithTab(context, tab, sender));
        return std::nullopt;
    }
    return tabObject(context, *tab);
}

// Every id is checked before any tab closes.
std::optional<platform::Json> remove(WebExtensionContext& context, const Sender&,
                                     const platform::Json& args) {
    std::vector<std::shared_ptr<WebExtensionTab>> closing;
    for (int identifier : tabIdList(argument(args, 0)))
        closing.push_back(tabWithIdentifier(*context.services(), identifier));
    // Close results are ignored; the call answers null without waiting.
    for (const auto& tab : closing)
        tab->close(context, [](const std::optional<platform::Error>&) {});
    return platform::Json(nullptr);
}

// reload([tabId] [, {bypassCache}])
std::optional<platform::Json> reload(WebExtensionContext& context, const Sender& sender,
                                     const platform::Json& args) {
    // The first argument is a tab id unless it is an object. reload({bypassCache: true}) reloads
    // the current tab with options from position 0. A non-boolean bypassCache counts as false.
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

const std::map<std::string_view, Handler>& handlers() {
    // Built once, on first use. The keys are literals, so their string_views stay valid.
    static const std::map<std::string_view, Handler> table = {
        {"create", &create},
        {"detectLanguage", &detectLanguage},
        {"duplicate", &duplicate},
        {"get", &get},
        {"getCurrent", &getCurrent},
        {"getZoom", &getZoom},
        {"getZoomSettings", &getZoomSettings},
        {"goBack", &goBack},
        {"goForward", &goForward},
        {"highlight", &highlight},
        {"move", &move},
        {"query", &query},
        {"reload", &reload},
        {"remove", &remove},
        {"sendMessage", &sendMessage},
        {"setZoom", &setZoom},
        {"setZoomSettings", &setZoomSettings},
        {"update", &update},
    };
    return table;
}

} // namespace

// The "tabs" permission reads every tab. Otherwise the extension needs host access to the tab's
// address, so a tab without an address is unreadable.
bool mayReadTab(const WebExtensionContext& context, const WebExtensionTab& tab) {
    if (context.hasPermission("tabs"))
        return true;
    auto url = tab.url(context);
    return url && context.hasAccess(*url, &tab);
}

platform::Json tabObject(const WebExtensionContext& context, const WebExtensionTab& tab) {
    // Services may be gone when late callbacks call this. Then the id is -1, the tab is not active
    // and the window is 1.
    TabRegistry* tabs = context.services() ? &context.services()->tabs() : nullptr;
    auto identifier = tabs ? tabs->tabIdentifier(tab) : std::nullopt;
    bool active = tabs && tabs->activeTab().get() == &tab;
    int window = 1;
    if (tabs)
        if (auto shown = tab.window(context))
            window = tabs->windowIdentifier(shown);
    // highlighted and selected mirror active. Audible, discarded, incognito and group fields are
    // constants.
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
                             {"groupId", -1},
                             {"status", tab.isLoadingComplete(context) ? "complete" : "loading"}};
    // Width and height are given only while the view's widget is mapped.
    if (WebKitWebView* view = tab.webView(context); view && gtk_widget_get_mapped(GTK_WIDGET(view))) {
        result["width"] = gtk_widget_get_width(GTK_WIDGET(view));
        result["height"] = gtk_widget_get_height(GTK_WIDGET(view));
    }
    auto url = tab.url(context);
    // The title is added only alongside a readable address.
    if (url && mayReadTab(context, tab)) {
        result["url"] = url->string();
        if (auto title = tab.title(context))
            result["title"] = *title;
    }
    return result;
}

std::shared_ptr<WebExtensionTab> tabWithIdentifier(ExtensionServices& services, int identifier) {
    auto tab = services.tabs().tab(identifier);
    if (!tab)
        throw apiError("No tab with id: " + std::to_string(identifier) + ".");
    return tab;
}

WebKitWebView* tabViewWithIdentifier(WebExtensionContext& context, int identifier) {
    // A registered tab without a view gives the same error as an unknown id.
    WebKitWebView* view = tabWithIdentifier(*context.services(), identifier)->webView(context);
    if (!view)
        throw apiError("No tab with id: " + std::to_string(identifier) + ".");
    return view;
}

std::optional<platform::Json> tabs(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args) {
    auto handler = handlers().find(method);
    // Calls are refused when services are gone, the sender is not an extension page, or the method
    // has no handler.
    if (!context.services() || sender.kind != Sender::Kind::extensionPage || handler == handlers().end())
        throw apiError("tabs." + std::string(method) + " is not supported.");
    return handler->second(context, sender, args);
}

} // namespace webext::api
