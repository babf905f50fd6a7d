#pragma once

#include <functional>
#include <map>
#include <memory>

#include <webkit/webkit.h>

#include "platform/Json.h"
#include "platform/Url.h"
#include "platform/toolkit/PageGuard.h"
#include "webext/StorageDatabase.h"

namespace webext {

class AlarmSchedule;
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

    RunningExtensions(WebExtensionController& controller, ContentInjection& injection,
                      ExtensionEvents& events, Storage storage);
    ~RunningExtensions();
    RunningExtensions(const RunningExtensions&) = delete;
    RunningExtensions& operator=(const RunningExtensions&) = delete;

    void start(const std::shared_ptr<WebExtensionContext>& context);
    void stop(const WebExtensionContext& context);
    void stopAll();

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
    StorageDatabase::Items* sessionStorage(const WebExtensionContext& context);
    AlarmSchedule* alarmSchedule(const WebExtensionContext& context);

    // What the web process holds the backgrounds to: the running ones take new rules at
    // once, later ones from the start.
    void setPageRules(webprocess::PageRules rules);
    const webprocess::PageRules& pageRules() const { return pageRules_; }

private:
    struct Running;
    Running* running(const WebExtensionContext& context) const;
    platform::Json lifecycleEvent(const WebExtensionContext& context);

    WebExtensionController& controller_;
    ContentInjection& injection_;
    ExtensionEvents& events_;
    Storage storageDatabase_;
    std::map<const WebExtensionContext*, std::unique_ptr<Running>> running_;
    webprocess::PageRules pageRules_;
};

} // namespace webext
