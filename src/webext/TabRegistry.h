#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Json.h"

namespace webext {

class BrowserRequests;
class WebExtensionContext;
class WebExtensionTab;
class WebExtensionWindow;

// Whether a tab closes because its window does.
enum class WindowClosing { no, yes };

// The tabs and windows the browser reports, as the extensions know them: the small id of
// each, the selected tab, and the events of their changes (opened, selected, moved, closed,
// and the status, address and title the registry watches on each tab's view). Tabs and
// windows are held weakly. Main thread only.
class TabRegistry {
public:
    using Contexts = std::map<std::string, std::shared_ptr<WebExtensionContext>>;
    // Hands one event to the extension pages of every loaded context, made per context
    // (null: none for that context).
    using Broadcast =
        std::function<void(const std::function<platform::Json(const WebExtensionContext&)>& make)>;

    // `loadEnded` hears of each watched tab whose load ended, and of each closed tab.
    TabRegistry(const Contexts& contexts, BrowserRequests& browser, Broadcast broadcast,
                std::function<void()> loadEnded = {});
    ~TabRegistry();
    TabRegistry(const TabRegistry&) = delete;
    TabRegistry& operator=(const TabRegistry&) = delete;

    void didOpenTab(const std::shared_ptr<WebExtensionTab>& tab);
    void didActivateTab(const std::shared_ptr<WebExtensionTab>& tab,
                        const std::shared_ptr<WebExtensionTab>& previous);
    void didMoveTab(const std::shared_ptr<WebExtensionTab>& tab, std::size_t from);
    void didCloseTab(const std::shared_ptr<WebExtensionTab>& tab, WindowClosing windowClosing);
    // Follows the views of reported tabs (once a context can ask a tab for its view).
    void watchTabs();

    // Whether a watched tab is loading, or was asked to load its first page and has not yet.
    bool anyTabLoading() const;
    // The open tabs in the order they were opened, and the small integer id of each.
    std::vector<std::shared_ptr<WebExtensionTab>> openTabs() const;
    std::optional<int> tabIdentifier(const WebExtensionTab& tab) const;
    std::shared_ptr<WebExtensionTab> tab(int identifier) const;
    std::shared_ptr<WebExtensionTab> activeTab() const { return activeTab_.lock(); }
    // The tab whose view uses the manager, if the browser reported it.
    std::shared_ptr<WebExtensionTab> tabForUserContentManager(WebKitUserContentManager* manager) const;
    // The reported tabs in window and strip order (in opening order without a delegate).
    std::vector<std::shared_ptr<WebExtensionTab>> orderedTabs(WebExtensionContext& context);

    // The browser's windows as the delegate reports them (none without one), the one in
    // front, and each window's small id, stable while the window lives.
    std::vector<std::shared_ptr<WebExtensionWindow>> openWindows(WebExtensionContext& context);
    std::shared_ptr<WebExtensionWindow> focusedWindow(WebExtensionContext& context);
    int windowIdentifier(const std::shared_ptr<WebExtensionWindow>& window);

private:
    // What the registry last saw of a tab's view, to tell its pages what changed.
    struct TabWatch {
        TabRegistry* registry = nullptr;
        std::weak_ptr<WebExtensionTab> tab;
        bool loading = false;
        std::string url;
        std::string title;
    };
    struct TabRecord {
        std::weak_ptr<WebExtensionTab> tab;
        int identifier = 0;
        std::unique_ptr<TabWatch> watch;
        platform::SignalConnection notifications;
    };
    struct WindowRecord {
        std::weak_ptr<WebExtensionWindow> window;
        int identifier = 0;
    };

    static void viewNotified(WebKitWebView* view, GParamSpec* property, gpointer watch);
    void tabChanged(TabWatch& watch, std::string_view property);
    int windowIdentifier(const WebExtensionTab& tab, const WebExtensionContext& context);

    const Contexts& contexts_;
    BrowserRequests& browser_;
    Broadcast broadcast_;
    std::function<void()> loadEnded_;
    std::vector<TabRecord> tabs_;
    std::weak_ptr<WebExtensionTab> activeTab_;
    int nextTabIdentifier_ = 1;
    std::vector<WindowRecord> windows_;
    int nextWindowIdentifier_ = 1;
};

} // namespace webext
