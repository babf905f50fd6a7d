#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "webext/MessageRouter.h"

namespace webext {

class WebExtensionContext;

// Messages to the top frame of a tab whose document is still loading and has no listening
// document of the extension yet (a content world asks for events at its document's load
// event): each waits for the first "listen" request of the extension's top document in that
// view, which it asks to make that request now (as the message starts waiting, and again
// when the load's document comes), and fails with the no-receiver error when the load finishes without one, a
// new navigation starts, the tab closes or the extension unloads. A finished load is taken as final only once
// a script run in the view after it has answered: the web process sent whatever requests its load event made
// before that answer. Main thread only.
class TabMessageWaits {
public:
    // Hands a message event to one bridge instance; returns the instances reached.
    using Deliver = std::function<std::vector<std::string>(
        const WebExtensionContext& context, const std::string& instance, const std::string& event)>;
    TabMessageWaits(MessageRouter& router, Deliver deliver);
    ~TabMessageWaits();
    TabMessageWaits(const TabMessageWaits&) = delete;
    TabMessageWaits& operator=(const TabMessageWaits&) = delete;

    // Whether a message to the view's top frame that reached no document may wait: the view
    // is loading an address the context's content scripts run in.
    static bool mayWait(WebKitWebView* view, const WebExtensionContext& context);
    // The message `identifier` (its event text) waits; the router answers it once it went
    // to a document or failed.
    void wait(WebKitWebView* view, const WebExtensionContext& context, std::uint64_t identifier,
              std::string event, MessageRouter::Answer answer);
    // The first "listen" request of a top document's content world under the manager.
    void listening(const WebExtensionContext& context, WebKitUserContentManager* manager,
                   const std::string& instance);
    // The waits of a view no tab shows any more fail.
    void tabsChanged(const std::function<bool(WebKitUserContentManager*)>& shownInTab);
    void contextUnloaded(const WebExtensionContext& context);
    std::size_t waitingCount() const;

private:
    struct Wait {
        const WebExtensionContext* context = nullptr;
        std::uint64_t identifier = 0;
        std::string event;
        MessageRouter::Answer answer;
        // Whether the load this wait is for started, or its document came, since it waits.
        bool started = false;
        bool committed = false;
        // The load finish it ends with unless the document asks first (0: none yet).
        std::uint64_t finish = 0;
    };
    struct View {
        TabMessageWaits* owner = nullptr;
        GWeakRef view;
        WebKitUserContentManager* manager = nullptr; // identity only
        platform::SignalConnection loadChanged;
        platform::GRef<GCancellable> cancellable;
        std::vector<Wait> waits;
        std::uint64_t finishes = 0;
        View() { g_weak_ref_init(&view, nullptr); }
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        ~View();
    };
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void barrierDone(GObject* source, GAsyncResult* result, gpointer data);
    // Takes the waits the predicate picks out of every view.
    std::vector<Wait> take(const std::function<bool(const View&, const Wait&)>& pick);
    // Drops the views left without waits.
    void prune();
    void fail(std::vector<Wait> waits, const char* message);

    MessageRouter& router_;
    Deliver deliver_;
    std::vector<std::unique_ptr<View>> views_;
};

} // namespace webext
