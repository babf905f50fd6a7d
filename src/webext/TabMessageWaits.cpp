/*
 * Holds an extension's messages to a tab that is still loading until a content script of that
 * extension there reports it listens, or until the load shows that none will. wait() files each
 * message under a per-view record found by the view's user content manager, connects to that
 * view's load-changed signal, and asks the extension's content world to ask for events now.
 * listening() hands the matching waits to the router with the delivery built by deliver_. Load
 * events, tab changes and unloads take the waits they end and answer them with an error. Every
 * removal goes through take(), then prune() destroys the records left empty, which cancels their
 * pending barrier scripts.
 */
#include "webext/TabMessageWaits.h"

#include <algorithm>

#include "platform/Url.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"

namespace webext {

namespace {

// Data for one barrier script's callback, freed there; `view` is only compared with record
// addresses and never read through.
struct Barrier {
    TabMessageWaits* owner = nullptr;
    const void* view = nullptr;
    std::uint64_t finish = 0;
};

// The extension addresses the view's top document: the listeners of the context's content
// world there ask for events now rather than at the document's load event.
void askNow(WebKitWebView* view, const WebExtensionContext& context) {
    // The world is named from the context's base host, so only that extension's content scripts
    // are asked.
    const std::string world = Bridge::worldName(Bridge::Kind::contentScript, context.baseHost());
    webkit_web_view_evaluate_javascript(view, ContentInjection::askNowSource(), -1, world.c_str(), nullptr,
                                        nullptr, nullptr, nullptr);
}

} // namespace

TabMessageWaits::TabMessageWaits(MessageRouter& router, Deliver deliver)
    : router_(router), deliver_(std::move(deliver)) {}

TabMessageWaits::~TabMessageWaits() = default;

TabMessageWaits::View::~View() {
    // A barrier still running then finishes as cancelled, and barrierDone returns before touching
    // this record or its owner.
    if (cancellable)
        g_cancellable_cancel(cancellable.get());
    g_weak_ref_clear(&view);
}

// True only while the view loads a URL that an isolated-world content script entry of the
// extension matches.
bool TabMessageWaits::mayWait(WebKitWebView* view, const WebExtensionContext& context) {
    if (!view || !webkit_web_view_is_loading(view))
        return false;
    // Only a document the extension's content scripts run in will ask; scripts of the
    // page's world have no `chrome` to listen with.
    const char* uri = webkit_web_view_get_uri(view);
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    if (!url)
        return false;
    const auto& entries = context.webExtension().manifest().contentScripts;
    return std::any_of(entries.begin(), entries.end(), [&](const ContentScript& entry) {
        return entry.world == ContentScript::World::isolated && ContentInjection::entryMatches(entry, *url);
    });
}

void TabMessageWaits::wait(WebKitWebView* view, const WebExtensionContext& context, std::uint64_t identifier,
                           std::string event, MessageRouter::Answer answer) {
    // Records are found by user content manager, the same key listening() receives, so each view
    // has one record.
    auto found = std::find_if(views_.begin(), views_.end(), [&](const std::unique_ptr<View>& record) {
        return record->manager == webkit_web_view_get_user_content_manager(view);
    });
    View* record = found == views_.end() ? nullptr : found->get();
    if (!record) {
        auto made = std::make_unique<View>();
        made->owner = this;
        // A weak reference, so the record does not keep the view alive.
        g_weak_ref_set(&made->view, view);
        made->manager = webkit_web_view_get_user_content_manager(view);
        made->cancellable = platform::GRef<GCancellable>::adopt(g_cancellable_new());
        // The record's address is the signal's data; it stays valid while the record is in views_.
        made->loadChanged = platform::SignalConnection(
            view,
            g_signal_connect(view, "load-changed", G_CALLBACK(&TabMessageWaits::loadChanged), made.get()));
        record = made.get();
        views_.push_back(std::move(made));
    }
    Wait waiting;
    waiting.context = &context;
    waiting.identifier = identifier;
    waiting.event = std::move(event);
    waiting.answer = std::move(answer);
    record->waits.push_back(std::move(waiting));
    // Every new wait asks again, even on a view that already had a record.
    askNow(view, context);
}

void TabMessageWaits::listening(const WebExtensionContext& context, WebKitUserContentManager* manager,
                                const std::string& instance) {
    // The waits are moved out before prune() may destroy their record.
    auto waits = take([&](const View& view, const Wait& wait) {
        return view.manager == manager && wait.context == &context;
    });
    prune();
    for (auto& wait : waits)
        router_.add(context, wait.identifier, deliver_(context, instance, wait.event),
                    std::move(wait.answer));
}

void TabMessageWaits::tabsChanged(const std::function<bool(WebKitUserContentManager*)>& shownInTab) {
    // Waits on a view that no tab shows any more cannot be answered, so they fail.
    auto waits = take([&](const View& view, const Wait&) { return !shownInTab(view.manager); });
    prune();
    fail(std::move(waits), MessageRouter::noReceiverMessage);
}

void TabMessageWaits::contextUnloaded(const WebExtensionContext& context) {
    auto waits = take([&](const View&, const Wait& wait) { return wait.context == &context; });
    prune();
    fail(std::move(waits), "The extension is not loaded.");
}

std::size_t TabMessageWaits::waitingCount() const {
    std::size_t count = 0;
    for (const auto& view : views_)
        count += view->waits.size();
    return count;
}

void TabMessageWaits::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* record = static_cast<View*>(data);
    TabMessageWaits* owner = record->owner;
    std::vector<Wait> failed;
    // This view's waits that the event ends.
    auto pick = [record, owner, &failed](bool (*ends)(const Wait&)) {
        failed =
            owner->take([&](const View& from, const Wait& wait) { return &from == record && ends(wait); });
    };
    switch (event) {
    // Trace: a wait filed while a load runs has neither flag, so the next start only marks it
    // started; a second start, or a start after its document committed, fails it.
    case WEBKIT_LOAD_STARTED:
        // A load after the one a wait is for (or after its document came): that document
        // will not ask any more.
        pick([](const Wait& wait) { return wait.started || wait.committed; });
        for (auto& wait : record->waits)
            wait.started = true;
        break;
    case WEBKIT_LOAD_COMMITTED: {
        pick([](const Wait& wait) { return wait.committed; });
        // The document the waits are for is there now (a message sent as the load started
        // asked the one before it).
        std::vector<const WebExtensionContext*> asked;
        for (auto& wait : record->waits) {
            wait.started = wait.committed = true;
            if (std::find(asked.begin(), asked.end(), wait.context) == asked.end()) {
                asked.push_back(wait.context);
                askNow(view, *wait.context);
            }
        }
        break;
    }
    case WEBKIT_LOAD_FINISHED: {
        // Each finish gets the next number, and a wait keeps the first one it sees: a wait filed
        // before finish 1 is ended by barrier 1, while one filed after finish 1 gets 2 and waits
        // for barrier 2.
        std::uint64_t finish = ++record->finishes;
        for (auto& wait : record->waits)
            if (!wait.finish)
                wait.finish = finish;
        // A script's answer comes after every message the web process sent before it ran it,
        // the requests of the load event's listeners among them.
        auto* barrier = new Barrier{owner, record, finish};
        // The script runs in the page's main world; it only orders its reply after the messages
        // sent before it.
        webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, record->cancellable.get(),
                                            &TabMessageWaits::barrierDone, barrier);
        break;
    }
    default:
        break;
    }
    // The record may go now: nothing below reads it.
    owner->prune();
    owner->fail(std::move(failed), MessageRouter::noReceiverMessage);
}

void TabMessageWaits::barrierDone(GObject* source, GAsyncResult* result, gpointer data) {
    // Owned here so the barrier is freed on every return path.
    std::unique_ptr<Barrier> barrier(static_cast<Barrier*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value)
        g_object_unref(value);
    bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error)
        g_error_free(error);
    // A cancelled run: the view's record, and perhaps the owner, are gone.
    if (cancelled)
        return;
    TabMessageWaits* owner = barrier->owner;
    auto waits = owner->take([&](const View& view, const Wait& wait) {
        // A wait with no finish yet was filed after this load finished, so this barrier does not
        // end it.
        return &view == barrier->view && wait.finish && wait.finish <= barrier->finish;
    });
    owner->prune();
    owner->fail(std::move(waits), MessageRouter::noReceiverMessage);
}

// Records are left in place even when emptied; each caller prunes afterwards. The taken waits keep
// their order.
std::vector<TabMessageWaits::Wait>
TabMessageWaits::take(const std::function<bool(const View&, const Wait&)>& pick) {
    std::vector<Wait> taken;
    for (auto& view : views_) {
        auto& waits = view->waits;
        for (auto it = waits.begin(); it != waits.end();) {
            if (pick(*view, *it)) {
                taken.push_back(std::move(*it));
                it = waits.erase(it);
            } else {
                ++it;
            }
        }
    }
    return taken;
}

void TabMessageWaits::prune() {
    std::erase_if(views_, [](const std::unique_ptr<View>& view) { return view->waits.empty(); });
}

void TabMessageWaits::fail(std::vector<Wait> waits, const char* message) {
    // Each answer gets a JSON object whose "error" is the message; a wait without an answer is
    // dropped silently.
    for (auto& wait : waits)
        if (wait.answer)
            wait.answer(platform::compactJson({{"error", message}}));
}

} // namespace webext
