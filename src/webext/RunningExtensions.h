#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <webkit/webkit.h>

#include "platform/Json.h"
#include "platform/Url.h"
#include "platform/toolkit/PageGuard.h"
#include "webext/StorageDatabase.h"

namespace webext {

class AlarmSchedule;
struct SessionStorage;
class ContentInjection;
class ExtensionEvents;
class WebExtensionContext;
class WebExtensionController;

// What each loaded context has beyond its content: its background (a hidden view, started
// with the lifecycle event it is due), its `storage.session` items and its alarms. Made at
// load, gone at unload. Main thread only.
class RunningExtensions {
public:
    // The profile's storage database; throws platform::Error when it cannot be opened.
    using Storage = std::function<StorageDatabase&()>;
    // Whether a tab the browser reported is loading.
    using TabsLoading = std::function<bool()>;

    RunningExtensions(WebExtensionController& controller, ContentInjection& injection,
                      ExtensionEvents& events, Storage storage, TabsLoading tabsLoading);
    ~RunningExtensions();
    RunningExtensions(const RunningExtensions&) = delete;
    RunningExtensions& operator=(const RunningExtensions&) = delete;

    void start(const std::shared_ptr<WebExtensionContext>& context);
    void stop(const WebExtensionContext& context);
    void stopAll();

    // The backgrounds of contexts started from now on wait until no reported tab is loading
    // (or `ceiling` has passed), then start one per idle turn of the main loop: at a launch
    // the first pages load before a process per background competes with them. What is
    // meant for such a background meanwhile (its lifecycle event, messages, tab and alarm
    // events) waits for it as for one still starting.
    void holdBackgroundsWhileTabsLoad(std::chrono::milliseconds ceiling);
    // Backgrounds of contexts started from now on start at once again; the held ones still
    // wait for the loads.
    void stopHoldingNewBackgrounds();
    // A tab's load ended or a tab closed: held backgrounds start once none loads.
    void tabsSettled();

    // The hidden view of the context's background, if it has one.
    WebKitWebView* backgroundWebView(const WebExtensionContext& context) const;
    // The context's view whose web process its other pages may join (the background's,
    // see BackgroundContent::processToShare); null when there is none.
    WebKitWebView* processToShare(const WebExtensionContext& context) const;
    // Runs now when the context's background is ready or it has none, else once it is.
    void whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work);
    // An extension document reports its top-level scripts ran.
    void documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                       const platform::Url& url);
    // The context's `storage.session` items and alarms (null when it is not running).
    SessionStorage* sessionStorage(const WebExtensionContext& context);
    AlarmSchedule* alarmSchedule(const WebExtensionContext& context);

    // What the web process holds the backgrounds to: the running ones take new rules at
    // once, later ones from the start.
    void setPageRules(webprocess::PageRules rules);
    const webprocess::PageRules& pageRules() const { return pageRules_; }

private:
    struct Running;
    Running* running(const WebExtensionContext& context) const;
    // Makes the context's background view, with its lifecycle event and what waited for it.
    void startBackground(const std::shared_ptr<WebExtensionContext>& context, Running& state);
    // The held backgrounds start, one per idle turn.
    void releaseHeldBackgrounds();
    static gboolean startNextHeldBackground(gpointer self);
    // The event a start is due (install, update or startup), from the version the
    // extension last started with; null when the storage cannot tell.
    platform::Json lifecycleEvent(const WebExtensionContext& context);
    // Records the version the extension has now started with.
    void recordStart(const WebExtensionContext& context);

    WebExtensionController& controller_;
    ContentInjection& injection_;
    ExtensionEvents& events_;
    Storage storageDatabase_;
    TabsLoading tabsLoading_;
    std::map<const WebExtensionContext*, std::unique_ptr<Running>> running_;
    // Backgrounds wait for the tabs' loads (`holdBackgroundsWhileTabsLoad`).
    bool holdingNew_ = false;
    guint holdCeiling_ = 0;
    guint heldStarter_ = 0;
    std::vector<std::weak_ptr<WebExtensionContext>> held_;
    webprocess::PageRules pageRules_;
};

} // namespace webext
