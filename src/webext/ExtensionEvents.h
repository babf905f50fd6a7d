#pragma once

#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "platform/Json.h"
#include "webext/Bridge.h"

namespace webext {

class ContentInjection;
class WebExtensionContext;

// Which of a context's bridge instances an event goes to.
struct EventTarget {
    enum class Documents { all, extensionPages, contentScripts };
    Documents documents = Documents::all;
    // Only instances under this manager (one tab's view, the background's).
    WebKitUserContentManager* userContentManager = nullptr;
    bool topFrameOnly = false;
    // Only documents that listen for tab events.
    bool tabListenersOnly = false;
    // Not to the instance that caused the event.
    std::string exceptInstance;
    // Only to this instance.
    std::string onlyInstance;
};

// Events to the documents of loaded contexts, through the bridges the content injection
// made for them. Main thread only.
class ExtensionEvents {
public:
    explicit ExtensionEvents(ContentInjection& injection) : injection_(injection) {}
    ExtensionEvents(const ExtensionEvents&) = delete;
    ExtensionEvents& operator=(const ExtensionEvents&) = delete;

    // Returns the instances reached.
    std::vector<std::string> dispatch(const WebExtensionContext& context, const platform::Json& event,
                                      const EventTarget& target);
    // The same for an event already written as JSON text (never a storage change).
    std::vector<std::string> dispatchText(const WebExtensionContext& context, const std::string& event,
                                          const EventTarget& target);
    // The instances an event would reach now.
    std::vector<std::string> instances(const WebExtensionContext& context, const EventTarget& target);

private:
    std::vector<std::string> deliver(const WebExtensionContext& context, const std::string& event,
                                     Bridge::StorageChange storageChange, const EventTarget& target);
    // The bridges of the context the target covers.
    std::vector<Bridge*> targetBridges(const WebExtensionContext& context, const EventTarget& target);

    ContentInjection& injection_;
};

} // namespace webext
