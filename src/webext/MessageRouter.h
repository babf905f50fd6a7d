#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/Json.h"

namespace webext {

class WebExtensionContext;

// One-time messages (`runtime.sendMessage`, `tabs.sendMessage`) on their way: which bridge
// instances each was delivered to and who still owes an answer. The first response wins;
// once every receiver has answered without one, the sender learns whether anybody listened.
class MessageRouter {
public:
    // {"ok": …}, {"error": …}, or {} when listeners answered nothing.
    using Answer = std::function<void(const platform::Json& answer)>;

    static constexpr const char* noReceiverMessage =
        "Could not establish connection. Receiving end does not exist.";

    std::uint64_t nextIdentifier() { return nextIdentifier_++; }
    // The message went to these instances; with none, the sender gets the no-receiver error now.
    void add(const WebExtensionContext& context, std::uint64_t identifier,
             const std::vector<std::string>& instances, Answer answer);
    // A receiver's outcome as its bridge reports it: {"handled": false} (no listener),
    // {"handled": true} (listeners, none kept the channel), {"handled": true, "hasResponse":
    // true, "response": …} or {"handled": true, "error": text}. Ignored unless the message
    // went to that instance of that extension.
    void result(const WebExtensionContext& context, std::uint64_t identifier, const std::string& instance,
                const platform::Json& outcome);
    // The instance's document is gone: it answers nothing any more.
    void instanceGone(const std::string& instance);
    // Pending messages of an unloaded extension end with an error.
    void contextUnloaded(const WebExtensionContext& context);
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        const WebExtensionContext* context = nullptr;
        std::set<std::string> awaiting;
        bool listened = false;
        Answer answer;
    };
    void finish(std::map<std::uint64_t, Pending>::iterator found, const platform::Json& answer);
    void settleIfDone(std::map<std::uint64_t, Pending>::iterator found);

    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextIdentifier_ = 1;
};

} // namespace webext
