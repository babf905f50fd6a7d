#include "webext/RunningExtensions.h"

#include <algorithm>

#include "platform/Log.h"
#include "webext/AlarmSchedule.h"
#include "webext/BackgroundContent.h"
#include "webext/Bridge.h"
#include "webext/ContentInjection.h"
#include "webext/ExtensionEvents.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"

namespace webext {

namespace {

bool isStoreIdentifier(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

// Store extensions get at least this between alarms; unpacked ones, being developed, none.
constexpr double storeAlarmMinimumMinutes = 0.5;

} // namespace

struct RunningExtensions::Running {
    std::unique_ptr<BackgroundContent> background;
    StorageDatabase::Items session;
    std::unique_ptr<AlarmSchedule> alarms;
};

RunningExtensions::RunningExtensions(WebExtensionController& controller, ContentInjection& injection,
                                     ExtensionEvents& events, Storage storage)
    : controller_(controller), injection_(injection), events_(events), storageDatabase_(std::move(storage)) {}

RunningExtensions::~RunningExtensions() = default;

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
            whenBackgroundReady(*loaded, [this, weak, event] {
                EventTarget target;
                target.documents = EventTarget::Documents::extensionPages;
                if (auto ready = weak.lock(); ready && ready->controller() == &controller_)
                    events_.dispatch(*ready, event, target);
            });
        });
    platform::Json lifecycle = lifecycleEvent(*context);
    if (BackgroundContent::pagePath(context->webExtension().manifest()) && gtk_is_initialized()) {
        BackgroundContent::Setup setup;
        setup.networkSession = controller_.configuration().defaultWebsiteDataStore;
        setup.userContentManager = controller_.makeUserContentManager();
        setup.pageRules = pageRules_;
        WebKitUserContentManager* manager = setup.userContentManager.get();
        // The dead process's documents answer nothing any more.
        setup.processGone = [this, weak, manager] {
            if (auto loaded = weak.lock())
                for (Bridge* bridge : injection_.bridges(*loaded))
                    if (bridge->userContentManager() == manager)
                        bridge->dropInstances();
        };
        state->background = std::make_unique<BackgroundContent>(context, std::move(setup));
    }
    WebKitUserContentManager* backgroundManager =
        state->background ? state->background->userContentManager() : nullptr;
    running_[context.get()] = std::move(state);
    if (!lifecycle.is_null() && backgroundManager)
        whenBackgroundReady(*context, [this, weak, lifecycle, backgroundManager] {
            EventTarget target;
            target.documents = EventTarget::Documents::extensionPages;
            target.userContentManager = backgroundManager;
            if (auto ready = weak.lock(); ready && ready->controller() == &controller_)
                events_.dispatch(*ready, lifecycle, target);
        });
}

platform::Json RunningExtensions::lifecycleEvent(const WebExtensionContext& context) {
    // The version each extension last started with tells an install, an update and a
    // plain start apart.
    try {
        StorageDatabase& database = storageDatabase_();
        const std::string& identifier = context.uniqueIdentifier();
        std::string version = context.webExtension().manifest().version;
        auto previous = database.startedVersion(identifier);
        if (previous != version)
            database.setStartedVersion(identifier, version);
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
    for (const auto& [context, state] : running_)
        if (state->background)
            state->background->setPageRules(pageRules_);
}

RunningExtensions::Running* RunningExtensions::running(const WebExtensionContext& context) const {
    auto found = running_.find(&context);
    return found == running_.end() ? nullptr : found->second.get();
}

StorageDatabase::Items* RunningExtensions::sessionStorage(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? &state->session : nullptr;
}

AlarmSchedule* RunningExtensions::alarmSchedule(const WebExtensionContext& context) {
    Running* state = running(context);
    return state ? state->alarms.get() : nullptr;
}

void RunningExtensions::whenBackgroundReady(const WebExtensionContext& context, std::function<void()> work) {
    Running* state = running(context);
    if (state && state->background)
        state->background->whenReady(std::move(work));
    else
        work();
}

void RunningExtensions::documentReady(const WebExtensionContext& context, WebKitUserContentManager* manager,
                                      const platform::Url&) {
    Running* state = running(context);
    if (state && state->background && manager == state->background->userContentManager())
        state->background->documentReady();
}

} // namespace webext
