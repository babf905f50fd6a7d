#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace webext {

class WebExtensionContext;

// One-time messages (`runtime.sendMessage`, `tabs.sendMessage`) on their way: which bridge
// instances each was delivered to and who still owes an answer. The first response wins;
// once every receiver has answered without one, the sender learns whether anybody listened.
// And long-lived ports (`runtime.connect`): each joins its opener to the first document
// that accepts it, and ends for both when either side disconnects or goes away.
class MessageRouter {
public:
    // Hands one event to one bridge instance of the extension.
    using Deliver = std::function<void(const WebExtensionContext& context, const std::string& instance,
                                       const platform::Json& event)>;
    explicit MessageRouter(Deliver deliver = {}) : deliver_(std::move(deliver)) {}

    // The JSON text of {"ok": …}, {"error": …}, or {} when listeners answered nothing.
    using Answer = std::function<void(const std::string& answer)>;

    static constexpr const char* noReceiverMessage =
        "Could not establish connection. Receiving end does not exist.";

    std::uint64_t nextIdentifier() { return nextIdentifier_++; }
    // The message went to these instances; with none, the sender gets the no-receiver error now.
    void add(const WebExtensionContext& context, std::uint64_t identifier,
             const std::vector<std::string>& instances, Answer answer);
    // A receiver's outcome as its bridge reports it: {"handled": false} (no listener),
    // {"handled": true} (listeners, none kept the channel), {"handled": true, "hasResponse":
    // true, "response": …} or {"handled": true, "error": text}; the response may come as its
    // checked JSON text instead (`response`), which goes to the sender unread. Ignored unless
    // the message went to that instance of that extension.
    void result(const WebExtensionContext& context, std::uint64_t identifier, const std::string& instance,
                const platform::Json& outcome, const std::string* response = nullptr);
    // A port the opener's document named (its own random id); refused when the id is
    // taken. Its messages wait until a receiver accepts.
    bool openPort(const WebExtensionContext& context, const std::string& port, const std::string& opener);
    // The port was offered to these instances; with none, the opener hears the port end
    // with the no-receiver error.
    void offerPort(const WebExtensionContext& context, const std::string& port,
                   const std::vector<std::string>& offered);
    // An offered instance accepts (it has onConnect listeners) or declines.
    void portAnswer(const WebExtensionContext& context, const std::string& port, const std::string& instance,
                    bool accepted);
    // A message from one end goes to the other (held until a receiver accepts).
    void portPost(const WebExtensionContext& context, const std::string& port, const std::string& instance,
                  const platform::Json& message);
    void portDisconnect(const WebExtensionContext& context, const std::string& port,
                        const std::string& instance);
    std::size_t portCount() const { return ports_.size(); }

    // The frame id of a bridge instance in a frame other than the top one: a small number
    // from 1, the same for every message of that document.
    int frameIdentifier(const std::string& instance);
    // The instance a frame id was given to, while its document is there.
    std::optional<std::string> frameInstance(int frame) const;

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
    void finish(std::map<std::uint64_t, Pending>::iterator found, const std::string& answer);
    void settleIfDone(std::map<std::uint64_t, Pending>::iterator found);

    struct Port {
        const WebExtensionContext* context = nullptr;
        std::string opener;
        std::set<std::string> offered;
        std::string receiver;
        std::vector<platform::Json> queued;
    };
    void endPort(std::map<std::string, Port>::iterator found, std::string notify,
                 const std::optional<std::string>& error);

    Deliver deliver_;
    std::map<std::uint64_t, Pending> pending_;
    std::map<std::string, Port> ports_;
    std::uint64_t nextIdentifier_ = 1;
    std::map<std::string, int> frames_;
    int nextFrame_ = 1;
};

} // namespace webext
