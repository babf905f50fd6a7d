/*
 * Keeps each started context's state, keyed by the context's address: its background content,
 * session storage, alarm schedule and the work waiting for a held background. start builds that
 * state and either starts the background at once or, while new backgrounds are held and tabs load,
 * queues it in held_. Held backgrounds then start one per idle call. Alarms and lifecycle events
 * wait for the background's readiness, and a weak reference plus a controller check drops them
 * once the context is gone or belongs to another controller. The storage database records the
 * version each extension last started with.
 */
#include "webext/RunningExtensions.h"

#include "platform/Log.h"
#include "webext/AlarmSchedule.h"
#include "webext/BackgroundContent.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"
#include "webext/CrossOriginAccess.h"
#include "webext/ExtensionEvents.h"
#include "webext/ExtensionServices.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"

namespace webext {

namespace {

// Store extensions get at least this between alarms; unpacked ones, being developed, none.
constexpr double storeAlarmMinimumMinutes = 0.5;

} // namespace

// Owned by running_, so stop or stopAll destroys the background and the alarm schedule with it.
struct RunningExtensions::Running {
    std::unique_ptr<BackgroundContent> background;
    // Held back until the tabs' loads end; what waits for it meanwhile, in order.
    bool backgroundHeld = false;
    std::vector<std::function<void()>> waitingForBackground;
    SessionStorage session;
    std::unique_ptr<AlarmSchedule> alarms;
};

RunningExtensions::RunningExtensions(WebExtensionController& controller, ContentInjection& injection,
                                     ExtensionEvents& events, Storage storage, TabsLoading tabsLoading)
    : controller_(controller), injection_(injection), events_(events), storageDatabase_(std::move(storage)),
      tabsLoading_(std::move(tabsLoading)) {}

RunningExtensions::~RunningExtensions() {
    if (holdCeiling_)
        g_source_remove(holdCeiling_);
    if (heldStarter_)
        g_source_remove(heldStarter_);
}

void RunningExtensions::stop(const WebExtensionContext& context) {
    running_.erase(&context);
}

void RunningExtensions::stopAll() {
    running_.clear();
}

void RunningExtensions::start(const std::shared_ptr<WebExtensionContext>& context) {
    auto state = std::make_unique<Running>();
    std::weak_ptr<WebExtensionContext> weak = context;
    double minimum = isStoreIdentifier(context->uniqueIdentifier()) ? storeAlarmMinimumMinutes : 0.0;
    state->alarms = std::make_unique<AlarmSchedule>(
        controller_.configuration().clock, minimum, [this, weak](const AlarmSchedule::Alarm& alarm) {
            // An alarm can fire after the context unloaded or moved to another controller; either
            // case drops the event.
            auto loaded = weak.lock();
            if (!loaded || loaded->controller() != &controller_)
                return;
            platform::Json event = {
                {"type", "alarm"},
                {"alarm",
                 {{"name", alarm.name},
                  {"scheduledTime", platform::unixFromDate(alarm.scheduledTime) * 1000.0}}}};
            if (alarm.periodInMinutes)
                event["alarm"]["periodInMinutes"] = *alarm.periodInMinutes;
            // Dispatched only once the background is ready, or once a held one starts. The context
            // is checked again because it may unload while waiting.
            whenBackgroundReady(*loaded, [this, weak, event] {
                EventTarget target;
                target.documents = EventTarget::Documents::extensionPages;
                if (auto ready = weak.lock(); ready && ready->controller() == &controller_)
                    events_.dispatch(*ready, event, target);
            });
        });
    Running& started = *state;
    running_[context.get()] = std::move(state);
    // With no background page, or GTK not initialized, no background is made; the state holds only
    // session storage and alarms.
    if (!BackgroundContent::pagePath(context->webExtension().manifest()) || !gtk_is_initialized()) {
        // Recorded all the same, so that a later version with a background hears of its update.
        recordStart(*context);
        return;
    }
    // Held only while holding is on, a tabsLoading callback exists and it reports loads in
    // progress; otherwise the background starts now.
    if (holdingNew_ && tabsLoading_ && tabsLoading_()) {
        started.backgroundHeld = true;
        // held_ keeps weak references, so a context destroyed meanwhile is skipped at release, and
        // so is one no longer running.
        held_.push_back(context);
        return;
    }
    startBackground(context, started);
}

void RunningExtensions::startBackground(const std::shared_ptr<WebExtensionContext>& context, Running& state) {
    std::weak_ptr<WebExtensionContext> weak = context;
    // Read before the start is recorded, so it compares against the previous start's version;
    // recordStart overwrites that only after the event is dispatched.
    platform::Json lifecycle = lifecycleEvent(*context);
    BackgroundContent::Setup setup;
    setup.networkSession = controller_.configuration().defaultWebsiteDataStore;
    // The background's documents are the extension's own: its manager carries that
    // extension alone, not every other one's scripts and handlers.
    setup.userContentManager =
        platform::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    injection_.addManager(setup.userContentManager.get(), context.get());
    setup.pageRules = pageRules_;
    setup.viewMade = [this](WebKitWebView* view) { controller_.crossOriginAccess().watch(view); };
    WebKitUserContentManager* manager = setup.userContentManager.get();
    // The dead process's documents answer nothing any more.
    setup.processGone = [this, weak, manager] {
        // Only bridges on this background's own manager drop their instances; bridges of the
        // extension's other pages keep theirs.
        if (auto loaded = weak.lock())
            for (Bridge* bridge : injection_.bridges(*loaded))
                if (bridge->userContentManager() == manager)
                    bridge->dropInstances();
    };
    state.background = std::make_unique<BackgroundContent>(context, std::move(setup));
    // startNextHeldBackground skips states whose flag is off, so this background is not started a
    // second time.
    state.backgroundHeld = false;
    // A null lifecycle event (the database failed) dispatches nothing and records no start, so the
    // next start tries again.
    if (!lifecycle.is_null())
        state.background->whenReady([this, weak, lifecycle, manager] {
            EventTarget target;
            target.documents = EventTarget::Documents::extensionPages;
            target.userContentManager = manager;
            if (auto ready = weak.lock(); ready && ready->controller() == &controller_) {
                events_.dispatch(*ready, lifecycle, target);
                // Only a background that heard its install or update has had it: one that
                // ends before it is ready (the browser quit or was killed meanwhile) hears
                // it again at its next start.
                recordStart(*ready);
            }
        });
    // What waited for the held background, after its lifecycle event, in the order it came.
    auto waiting = std::move(state.waitingForBackground);
    state.waitingForBackground.clear();
    for (auto& work : waiting)
        state.background->whenReady(std::move(work));
}

void RunningExtensions::holdBackgroundsWhileTabsLoad(std::chrono::milliseconds ceiling) {
    holdingNew_ = true;
    if (holdCeiling_)
        g_source_remove(holdCeiling_);
    // A ceiling on the hold: when it fires, holding stops and held backgrounds are released even
    // if tabs still load. A second call replaces the earlier ceiling.
    holdCeiling_ = g_timeout_add(
        static_cast<guint>(ceiling.count()),
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<RunningExtensions*>(data);
            self->holdCeiling_ = 0;
            self->holdingNew_ = false;
            self->releaseHeldBackgrounds();
            return G_SOURCE_REMOVE;
        },
        this);
}

void RunningExtensions::stopHoldingNewBackgrounds() {
    holdingNew_ = false;
    tabsSettled();
}

void RunningExtensions::tabsSettled() {
    // While holding, an empty held_ has nothing to release. Once holding has stopped the call goes
    // on, so that the ceiling source gets removed.
    if (held_.empty() && holdingNew_)
        return;
    if (!tabsLoading_ || !tabsLoading_())
        releaseHeldBackgrounds();
}

void RunningExtensions::releaseHeldBackgrounds() {
    // The ceiling is removed only once holding stopped. If tabsSettled releases while still
    // holding, the ceiling stays armed for backgrounds held later.
    if (!holdingNew_ && holdCeiling_) {
        g_source_remove(holdCeiling_);
        holdCeiling_ = 0;
    }
    if (!held_.empty() && !heldStarter_)
        heldStarter_ = g_idle_add(&RunningExtensions::startNextHeldBackground, this);
}

gboolean RunningExtensions::startNextHeldBackground(gpointer data) {
    auto* self = static_cast<RunningExtensions*>(data);
    while (!self->held_.empty()) {
        // An entry whose context is gone, stopped or already started is dropped within the same
        // call; only a real start yields to the main loop.
        auto context = self->held_.front().lock();
        self->held_.erase(self->held_.begin());
        Running* state = context ? self->running(*context) : nullptr;
        if (!state || !state->backgroundHeld)
            continue;
        self->startBackground(context, *state);
        if (!self->held_.empty())
            return G_SOURCE_CONTINUE;
        break;
    }
    self->heldStarter_ = 0;
    return G_SOURCE_REMOVE;
}

platform::Json RunningExtensions::lifecycleEvent(const WebExtensionContext& context) {
    // The version each extension last started with tells an install, an update and a
    // plain start apart.
    try {
        std::string version = context.webExtension().manifest().version;
        auto previous = storageDatabase_().startedVersion(context.uniqueIdentifier());
        // With no recorded version this is an install. A different version, say 1.0 recorded and
        // 1.1 now, is an update with previousVersion 1.0.
        if (!previous)
            return {{"type", "installed"}, {"details", {{"reason", "install"}}}};
        if (*previous != version)
            return {{"type", "installed"},
                    {"details", {{"reason", "update"}, {"previousVersion", *previous}}}};
        return {{"type", "startup"}};
    } catch (const platform::Error& error) {
        platform::logLine("No lifecycle event for an extension: " + error.message());
        return nullptr;
    }
}

void RunningExtensions::recordStart(const WebExtensionContext& context) {
    try {
        StorageDatabase& database = storageDatabase_();
        const std::string& identifier = context.uniqueIdentifier();
        std::string version = context.webExtension().manifest().version;
        // Writes only when the recorded version differs, so a plain startup makes no write.
        if (database.startedVersion(identifier) != version)
            database.setStartedVersion(identifier, version);
    } catch (const platform::Error& error) {
        platform::logLine("The start of an extension was not recorded: " + error.message());
    }
}

WebKitWebView* RunningExtensions::backgroundWebView(const WebExtensionContext& context) const {
    Running* state = running(context);
    return state && state->background ? state->background->webView() : nullptr;
}

WebKitWebView* RunningExtensions::processToShare(const WebExtensionContext& context) const {
    Running* state = running(context);
    return state && state->background ? state->background->processToShare() : nullptr;
}

void RunningExtensions::setPageRules(webprocess::PageRules rules) {
    pageRules_ = std::move(rules);
    // Running backgrounds get the new rules now; backgrounds started later take pageRules_ in
    // startBackground.
    for (const auto& [context, state] : running_)
        if (state->background)
            state->background->setPageRules(pageRules_);
}

RunningExtensions::Running* RunningExtensions::running(const WebExtensionContext& context) const {
    auto found = running_.find(&context);
    return found == running_.end() ? nullptr : found->second.get();
}

SessionStorage* RunningExtensions::sessionStorage(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? &state->session : nullptr;
}

AlarmSchedule* RunningExtensions::alarmSchedule(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? state->alarms.get() : nullptr;
}

void RunningExtensions::whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work) {
    Running* state = running(context);
    // The work runs at once when the context is not running, or has neither a background nor a
    // held one to wait for.
    if (state && state->background)
        state->background->whenReady(std::move(work));
    else if (state && state->backgroundHeld)
        state->waitingForBackground.push_back(std::move(work));
    else
        work();
}

void RunningExtensions::documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                                      const platform::Url&) {
    Running* state = running(context);
    // Only documents of the background's own manager count; the document's URL is not used.
    if (state && state->background && manager == state->background->userContentManager())
        state->background->documentReady();
}

} // namespace webext
