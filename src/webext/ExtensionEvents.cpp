/*
 * Sends events to the documents of a loaded context. targetBridges takes the context's bridges
 * from the content injection and keeps those of the target's document kind and user content
 * manager. Each bridge then filters its own instances with a predicate built from the same
 * EventTarget. dispatch and dispatchText both end in deliver, which joins the instance tokens each
 * bridge reports. instances makes the same selection without sending anything, and only dispatch
 * can mark an event as a storage change.
 */
#include "webext/ExtensionEvents.h"

#include "webext/Bridge.h"
#include "webext/ContentInjection.h"

namespace webext {

namespace {

// The lambda captures the target by reference, so it is usable only while that target lives; each
// caller passes it straight into a bridge call. An empty onlyInstance puts no restriction on the
// token.
Bridge::InstanceFilter instanceFilter(const EventTarget& target) {
    return [&target](const Bridge::Instance& instance) {
        return (!target.topFrameOnly || instance.top) && (!target.tabListenersOnly || instance.tabEvents) &&
               instance.token != target.exceptInstance &&
               (target.onlyInstance.empty() || instance.token == target.onlyInstance);
    };
}

} // namespace

std::vector<Bridge*> ExtensionEvents::targetBridges(const WebExtensionContext& context,
                                                    const EventTarget& target) {
    std::vector<Bridge*> result;
    for (Bridge* bridge : injection_.bridges(context)) {
        // Documents::all passes both tests, so every bridge kind stays; the other two values each
        // keep one kind only.
        if ((target.documents == EventTarget::Documents::extensionPages &&
             bridge->kind() != Bridge::Kind::extensionPage) ||
            (target.documents == EventTarget::Documents::contentScripts &&
             bridge->kind() != Bridge::Kind::contentScript))
            continue;
        // A null manager means bridges under any manager are kept.
        if (target.userContentManager && bridge->userContentManager() != target.userContentManager)
            continue;
        result.push_back(bridge);
    }
    return result;
}

std::vector<std::string> ExtensionEvents::dispatch(const WebExtensionContext& context,
                                                   const platform::Json& event, const EventTarget& target) {
    // Only an object whose "type" member is the string "storage" is marked as a storage change;
    // anything else, including a non-object event, goes out as an ordinary event.
    bool storage = event.is_object() && event.value("type", "") == "storage";
    return deliver(context, platform::compactJson(event),
                   storage ? Bridge::StorageChange::yes : Bridge::StorageChange::no, target);
}

std::vector<std::string> ExtensionEvents::dispatchText(const WebExtensionContext& context,
                                                       const std::string& event, const EventTarget& target) {
    return deliver(context, event, Bridge::StorageChange::no, target);
}

std::vector<std::string> ExtensionEvents::deliver(const WebExtensionContext& context,
                                                  const std::string& event,
                                                  Bridge::StorageChange storageChange,
                                                  const EventTarget& target) {
    // Written once, whatever the number of documents it goes to.
    std::vector<std::string> reached;
    for (Bridge* bridge : targetBridges(context, target)) {
        // A fresh filter is built from the same target for each bridge, so an instance is reached
        // only when it meets every condition of the target. Tokens are appended in bridge order
        // with no deduplication.
        auto got = bridge->dispatchEvent(event, storageChange, instanceFilter(target));
        reached.insert(reached.end(), got.begin(), got.end());
    }
    return reached;
}

std::vector<std::string> ExtensionEvents::instances(const WebExtensionContext& context,
                                                    const EventTarget& target) {
    std::vector<std::string> result;
    // Same bridge and instance selection as deliver, without sending, so the result is what a
    // dispatch with this target would reach at this moment.
    for (Bridge* bridge : targetBridges(context, target)) {
        auto got = bridge->instanceTokens(instanceFilter(target));
        result.insert(result.end(), got.begin(), got.end());
    }
    return result;
}

} // namespace webext
