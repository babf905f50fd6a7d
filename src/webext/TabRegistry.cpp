/*
 * Gives each tab the browser reports a small integer id in opening order, and each window one on
 * first request, then turns the browser's tab calls and the tab views' property notifications into
 * extension events through `broadcast_`, which builds each event once per context. Records hold
 * tabs weakly: records of dropped tabs are swept when a tab opens or closes, and lookups skip
 * them. `watchTabs` gives each record whose tab has a view a TabWatch, and `viewNotified` routes
 * title, uri and is-loading notifications to `tabChanged`, which broadcasts only real changes from
 * the watch's last values. Views are read through the first context; with none, watching, loading
 * checks and view lookups do nothing.
 */
#include "webext/TabRegistry.h"

#include <algorithm>

#include "webext/BrowserRequests.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionTab.h"
#include "webext/WebExtensionWindow.h"
#include "webext/api/Api.h"

namespace webext {

// `contexts_` is kept by reference, so the map must outlive the registry; it may be empty until
// contexts load.
TabRegistry::TabRegistry(const Contexts& contexts, BrowserRequests& browser, Broadcast broadcast,
                         std::function<void()> loadEnded)
    : contexts_(contexts), browser_(browser), broadcast_(std::move(broadcast)),
      loadEnded_(std::move(loadEnded)) {}

bool TabRegistry::anyTabLoading() const {
    // With no context there is no way to reach a view, so no tab counts as loading.
    if (contexts_.empty())
        return false;
    const WebExtensionContext& any = *contexts_.begin()->second;
    return std::any_of(tabs_.begin(), tabs_.end(), [&](const TabRecord& record) {
        auto tab = record.tab.lock();
        // A tab that got no watch, because it had no view when `watchTabs` ran, is not counted.
        if (!record.watch || !tab)
            return false;
        if (record.watch->loading)
            return true;
        // A load asked of a view that has not loaded anything yet: the engine reports it as
        // loading only once its web process has started it, which at a launch takes a while.
        WebKitWebView* view = tab->webView(any);
        return view && webkit_web_view_get_uri(view) &&
               webkit_web_view_get_estimated_load_progress(view) < 1.0;
    });
}

TabRegistry::~TabRegistry() = default;

// A tab that already has an id returns at once, so a repeated report keeps one id and sends one
// tabCreated.
void TabRegistry::didOpenTab(const std::shared_ptr<WebExtensionTab>& tab) {
    if (!tab || tabIdentifier(*tab))
        return;
    // Expired records are swept only here and on close; ids are not reused, since
    // `nextTabIdentifier_` only grows.
    std::erase_if(tabs_, [](const TabRecord& record) { return record.tab.expired(); });
    TabRecord record;
    record.tab = tab;
    record.identifier = nextTabIdentifier_++;
    tabs_.push_back(std::move(record));
    // `watchTabs` walks every record, so it also picks up earlier tabs whose view did not exist at
    // their own report.
    watchTabs();
    std::weak_ptr<WebExtensionTab> weak = tab;
    // The event holds the tab weakly; if it is gone when a context's event is made, null means no
    // event for that context.
    broadcast_([weak](const WebExtensionContext& context) -> platform::Json {
        auto opened = weak.lock();
        if (!opened)
            return nullptr;
        return {{"type", "tabCreated"}, {"tab", api::tabObject(context, *opened)}};
    });
}

void TabRegistry::didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                                 const std::shared_ptr<WebExtensionTab>& previous) {
    if (!tab)
        return;
    // An activated tab that was never reported open is registered first, which broadcasts its
    // tabCreated before the tabActivated.
    if (!tabIdentifier(*tab))
        didOpenTab(tab);
    // The shell reports a selection of the selected tab too; nothing changed for the pages.
    if (activeTab_.lock() == tab)
        return;
    activeTab_ = tab;
    // Dereferencing is valid here: the tab either had an id or was just given one above.
    int identifier = *tabIdentifier(*tab);
    // A previous tab the registry never saw has no id, and previousTabId is then left out.
    std::optional<int> previousIdentifier = previous ? tabIdentifier(*previous) : std::nullopt;
    std::weak_ptr<WebExtensionTab> weak = tab;
    broadcast_([this, weak, identifier, previousIdentifier](const WebExtensionContext& context) {
        // windowId stays 1 when the tab is already gone by the time a context's event is made.
        platform::Json info = {{"tabId", identifier}, {"windowId", 1}};
        if (auto active = weak.lock())
            info["windowId"] = windowIdentifier(*active, context);
        if (previousIdentifier && *previousIdentifier != identifier)
            info["previousTabId"] = *previousIdentifier;
        return platform::Json{{"type", "tabActivated"}, {"activeInfo", info}};
    });
}

void TabRegistry::didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t from) {
    if (!tab)
        return;
    if (!tabIdentifier(*tab))
        didOpenTab(tab);
    int identifier = *tabIdentifier(*tab);
    std::weak_ptr<WebExtensionTab> weak = tab;
    // The destination index is read per context when the event is made; a move from index 2 that
    // reads 2 again sends that context nothing.
    broadcast_([this, weak, identifier, from](const WebExtensionContext& context) -> platform::Json {
        auto moved = weak.lock();
        if (!moved)
            return nullptr;
        std::size_t to = moved->indexInWindow(context);
        if (to == from)
            return nullptr;
        return {{"type", "tabMoved"},
                {"tabId", identifier},
                {"moveInfo",
                 {{"windowId", windowIdentifier(*moved, context)}, {"fromIndex", from}, {"toIndex", to}}}};
    });
}

void TabRegistry::didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, WindowClosing windowClosing) {
    if (!tab)
        return;
    // The id is read before the record is erased; a tab that never had one still clears context
    // state and calls `loadEnded_`, but sends no tabRemoved.
    std::optional<int> identifier = tabIdentifier(*tab);
    // The window is asked before the tab is forgotten; the adapter may not know it after.
    int window = 1;
    // With no context the window cannot be asked, and it stays 1.
    if (!contexts_.empty())
        window = windowIdentifier(*tab, *contexts_.begin()->second);
    // One pass erases this tab's record and any expired ones; erasing destroys the record's
    // TabWatch and its signal connection object with it.
    std::erase_if(tabs_, [&](const TabRecord& record) {
        auto held = record.tab.lock();
        return !held || held == tab;
    });
    if (activeTab_.lock() == tab)
        activeTab_.reset();
    for (auto& [name, context] : contexts_)
        context->tabClosed(tab.get());
    if (loadEnded_)
        loadEnded_();
    if (!identifier)
        return;
    bool windowIsClosing = windowClosing == WindowClosing::yes;
    // Only captured values go into the event, because the registry has forgotten the tab by the
    // time contexts build it.
    broadcast_([identifier, window, windowIsClosing](const WebExtensionContext&) {
        return platform::Json{{"type", "tabRemoved"},
                              {"tabId", *identifier},
                              {"removeInfo", {{"windowId", window}, {"isWindowClosing", windowIsClosing}}}};
    });
}

// Each live record without a watch gets one once the first context can give its tab's view; tabs
// with no view yet stay unwatched and are tried again on the next call.
void TabRegistry::watchTabs() {
    if (contexts_.empty())
        return;
    const WebExtensionContext& any = *contexts_.begin()->second;
    for (auto& record : tabs_) {
        auto tab = record.tab.lock();
        if (!tab || record.watch)
            continue;
        WebKitWebView* view = tab->webView(any);
        if (!view)
            continue;
        record.watch = std::make_unique<TabWatch>();
        record.watch->registry = this;
        record.watch->tab = tab;
        // The watch starts from the view's current state, so the first notification is compared
        // with it and not with empty values.
        record.watch->loading = !tab->isLoadingComplete(any);
        if (auto url = tab->url(any))
            record.watch->url = url->string();
        record.watch->title = tab->title(any).value_or("");
        // The TabWatch pointer is the signal data; it lives in a unique_ptr, so moving records
        // inside `tabs_` does not move it.
        record.notifications = platform::SignalConnection(
            view,
            g_signal_connect(view, "notify", G_CALLBACK(&TabRegistry::viewNotified), record.watch.get()));
    }
}

void TabRegistry::viewNotified(WebKitWebView*, GParamSpec* property, gpointer data) {
    auto* watch = static_cast<TabWatch*>(data);
    // The generic notify signal fires for every property of the view; only these three become tab
    // events.
    std::string_view name = g_param_spec_get_name(property);
    if (name == "title" || name == "uri" || name == "is-loading")
        watch->registry->tabChanged(*watch, name);
}

void TabRegistry::tabChanged(TabWatch& watch, std::string_view property) {
    auto tab = watch.tab.lock();
    auto identifier = tab ? tabIdentifier(*tab) : std::nullopt;
    // A tab that is gone or has no id, or the lack of any context, sends nothing.
    if (!identifier || contexts_.empty())
        return;
    const WebExtensionContext& any = *contexts_.begin()->second;
    enum class Change { status, url, title } change;
    // A load that starts at a new address tells both at once, as extensions that look for
    // a navigation (`status` "loading" with a `url`) expect.
    bool withURL = false;
    auto currentURL = [&] {
        auto url = tab->url(any);
        return url ? url->string() : std::string();
    };
    if (property == "is-loading") {
        bool loading = !tab->isLoadingComplete(any);
        // is-loading can be notified again in the same state; only a flip from the watch's last
        // value is broadcast.
        if (loading == watch.loading)
            return;
        watch.loading = loading;
        change = Change::status;
        // A load of page B starting while the watch holds page A sends status "loading" with url
        // B; a reload of A sends the status alone.
        if (loading) {
            std::string text = currentURL();
            withURL = text != watch.url;
            watch.url = text;
        }
        // `loadEnded_` runs at each finished load, before the broadcast is made.
        if (!loading && loadEnded_)
            loadEnded_();
    } else if (property == "uri") {
        std::string text = currentURL();
        if (text == watch.url)
            return;
        watch.url = text;
        change = Change::url;
    } else {
        std::string title = tab->title(any).value_or("");
        if (title == watch.title)
            return;
        watch.title = title;
        change = Change::title;
    }
    std::weak_ptr<WebExtensionTab> weak = tab;
    int id = *identifier;
    bool loading = watch.loading;
    // The state is copied now, since each context's event is made later and must show this change.
    std::string url = watch.url, title = watch.title;
    broadcast_([weak, id, change, withURL, loading, url,
                title](const WebExtensionContext& context) -> platform::Json {
        auto changed = weak.lock();
        if (!changed)
            return nullptr;
        platform::Json info = platform::Json::object();
        // A status change goes to every context with its url only where the tab may be read; url
        // and title changes go only to contexts that may read the tab.
        if (change == Change::status) {
            info["status"] = loading ? "loading" : "complete";
            if (withURL && api::mayReadTab(context, *changed))
                info["url"] = url;
        } else if (!api::mayReadTab(context, *changed))
            return nullptr;
        else if (change == Change::url)
            info["url"] = url;
        else
            info["title"] = title;
        return {{"type", "tabUpdated"},
                {"tabId", id},
                {"changeInfo", info},
                {"tab", api::tabObject(context, *changed)}};
    });
}

std::vector<std::shared_ptr<WebExtensionWindow>> TabRegistry::openWindows(WebExtensionContext& context) {
    return browser_.openWindows(context);
}

std::shared_ptr<WebExtensionWindow> TabRegistry::focusedWindow(WebExtensionContext& context) {
    return browser_.focusedWindow(context);
}

// A null window gives windowIdNone; a live window keeps the id it first got, and a new one takes
// the next counter value: windows first seen in the order W1, W2 get 1 and 2, and a window seen
// after W1 closes gets 3.
int TabRegistry::windowIdentifier(const std::shared_ptr<WebExtensionWindow>& window) {
    if (!window)
        return api::windowIdNone;
    std::erase_if(windows_, [](const WindowRecord& record) { return record.window.expired(); });
    for (const auto& record : windows_)
        if (record.window.lock() == window)
            return record.identifier;
    windows_.push_back({window, nextWindowIdentifier_++});
    return windows_.back().identifier;
}

int TabRegistry::windowIdentifier(const WebExtensionTab& tab, const WebExtensionContext& context) {
    auto window = tab.window(context);
    // A tab the browser places in no window is in its only one.
    return window ? windowIdentifier(window) : 1;
}

// Without windows from the delegate, opening order is used; otherwise tabs come window by window,
// and tabs the registry has no id for are left out.
std::vector<std::shared_ptr<WebExtensionTab>> TabRegistry::orderedTabs(WebExtensionContext& context) {
    auto windows = openWindows(context);
    if (windows.empty())
        return openTabs();
    std::vector<std::shared_ptr<WebExtensionTab>> result;
    for (const auto& window : windows)
        for (auto& tab : window->tabs(context))
            if (tab && tabIdentifier(*tab))
                result.push_back(std::move(tab));
    return result;
}

std::vector<std::shared_ptr<WebExtensionTab>> TabRegistry::openTabs() const {
    std::vector<std::shared_ptr<WebExtensionTab>> result;
    for (const auto& record : tabs_)
        if (auto tab = record.tab.lock())
            result.push_back(std::move(tab));
    return result;
}

// Matches by address with a linear scan; an expired record never matches, as its lock yields null.
std::optional<int> TabRegistry::tabIdentifier(const WebExtensionTab& tab) const {
    for (const auto& record : tabs_)
        if (auto held = record.tab.lock(); held.get() == &tab)
            return record.identifier;
    return std::nullopt;
}

// Compares each live tab's view manager, read through the first context; the first match in
// opening order wins.
std::shared_ptr<WebExtensionTab>
TabRegistry::tabForUserContentManager(WebKitUserContentManager* manager) const {
    if (contexts_.empty())
        return nullptr;
    const WebExtensionContext& any = *contexts_.begin()->second;
    for (const auto& record : tabs_) {
        auto tab = record.tab.lock();
        if (!tab)
            continue;
        WebKitWebView* view = tab->webView(any);
        if (view && webkit_web_view_get_user_content_manager(view) == manager)
            return tab;
    }
    return nullptr;
}

// The id of a closed tab whose expired record has not been swept yet still finds the record, but
// the lock yields null.
std::shared_ptr<WebExtensionTab> TabRegistry::tab(int identifier) const {
    for (const auto& record : tabs_)
        if (record.identifier == identifier)
            return record.tab.lock();
    return nullptr;
}

} // namespace webext
