/*
 * Holds one-time messages by identifier until they can be answered, and long-lived ports by their
 * text id until they end. For a message, add records the instances it went to. Each result removes
 * one instance and either answers at once with an error or response or, when none is left,
 * settleIfDone answers "{}" or the no-receiver error. For a port, openPort creates the record,
 * offerPort names candidates, portAnswer joins the first that accepts and flushes held messages,
 * and portPost and portDisconnect route between the ends through deliver_. Every lookup also
 * compares the context pointer, so calls naming another extension's entry are ignored.
 */
#include "webext/MessageRouter.h"

#include <vector>

namespace webext {

namespace {

std::string errorAnswer(const std::string& message) {
    return platform::compactJson({{"error", message}});
}

} // namespace

void MessageRouter::add(const WebExtensionContext& context, std::uint64_t identifier,
                        const std::vector<std::string>& instances, Answer answer) {
    // With no receivers the answer runs at once and nothing is stored; an empty answer is allowed.
    if (instances.empty()) {
        if (answer)
            answer(errorAnswer(noReceiverMessage));
        return;
    }
    Pending pending;
    pending.context = &context;
    pending.awaiting.insert(instances.begin(), instances.end());
    pending.answer = std::move(answer);
    // A repeated identifier replaces the earlier entry, and that entry's answer is dropped without
    // being called.
    pending_[identifier] = std::move(pending);
}

void MessageRouter::finish(std::map<std::uint64_t, Pending>::iterator found, const std::string& answer) {
    // The answer is moved out and the entry erased before the call, so a callback that re-enters
    // the router never sees this entry.
    Answer done = std::move(found->second.answer);
    pending_.erase(found);
    if (done)
        done(answer);
}

void MessageRouter::settleIfDone(std::map<std::uint64_t, Pending>::iterator found) {
    if (!found->second.awaiting.empty())
        return;
    // Listeners that kept no channel open: an answer without a value, which the caller
    // sees as undefined.
    if (found->second.listened)
        finish(found, "{}");
    else
        finish(found, errorAnswer(noReceiverMessage));
}

void MessageRouter::result(const WebExtensionContext& context, std::uint64_t identifier,
                           const std::string& instance, const platform::Json& outcome,
                           const std::string* response) {
    auto found = pending_.find(identifier);
    // Unknown identifiers, other contexts and instances not awaited are ignored, so a second
    // result from the same instance changes nothing.
    if (found == pending_.end() || found->second.context != &context ||
        !found->second.awaiting.contains(instance))
        return;
    found->second.awaiting.erase(instance);
    const platform::Json* handled =
        outcome.is_object() ? platform::json::optionalMember(outcome, "handled") : nullptr;
    // Anything other than a boolean "handled" of true counts as no listener.
    if (!handled || !handled->is_boolean() || !handled->get<bool>()) {
        settleIfDone(found);
        return;
    }
    // Marks that someone listened before the error check, so a later settlement with no responses
    // gives "{}" instead of the no-receiver error.
    found->second.listened = true;
    if (const platform::Json* error = platform::json::optionalMember(outcome, "error");
        error && error->is_string()) {
        // The first error or response ends the message for every receiver; later results find no
        // entry.
        finish(found, errorAnswer(error->get<std::string>()));
        return;
    }
    const platform::Json* hasResponse = platform::json::optionalMember(outcome, "hasResponse");
    if (hasResponse && hasResponse->is_boolean() && hasResponse->get<bool>()) {
        if (response) {
            // The already checked JSON text is spliced in without being parsed.
            finish(found, "{\"ok\":" + *response + "}");
            return;
        }
        const platform::Json* value = platform::json::optionalMember(outcome, "response");
        // "hasResponse" without a "response" member answers {"ok": null}.
        finish(found, platform::compactJson({{"ok", value ? *value : platform::Json(nullptr)}}));
        return;
    }
    settleIfDone(found);
}

bool MessageRouter::openPort(const WebExtensionContext& context, const std::string& port,
                             const std::string& opener) {
    // Ids that are empty, longer than 64 characters or already in use are refused.
    if (port.empty() || port.size() > 64 || ports_.contains(port))
        return false;
    Port record;
    record.context = &context;
    record.opener = opener;
    ports_.emplace(port, std::move(record));
    return true;
}

void MessageRouter::offerPort(const WebExtensionContext& context, const std::string& port,
                              const std::vector<std::string>& offered) {
    auto found = ports_.find(port);
    if (found == ports_.end() || found->second.context != &context)
        return;
    // Offers add to earlier ones. An empty offer ends the port at once and sends the opener the
    // no-receiver error.
    found->second.offered.insert(offered.begin(), offered.end());
    if (offered.empty())
        endPort(found, found->second.opener, noReceiverMessage);
}

void MessageRouter::portAnswer(const WebExtensionContext& context, const std::string& port,
                               const std::string& instance, bool accepted) {
    auto found = ports_.find(port);
    // Only an instance still on offer may answer; erase returns zero for a repeat, so a second
    // answer is ignored.
    if (found == ports_.end() || found->second.context != &context || !found->second.offered.erase(instance))
        return;
    Port& record = found->second;
    if (accepted && record.receiver.empty()) {
        record.receiver = instance;
        // The held messages go out in the order they were posted, and the queue is left empty.
        auto queued = std::move(record.queued);
        record.queued.clear();
        for (const auto& message : queued)
            if (deliver_)
                deliver_(context, instance, {{"type", "portMessage"}, {"port", port}, {"message", message}});
    } else if (accepted) {
        // Only the first document to accept is joined; any other learns at once.
        if (deliver_)
            deliver_(context, instance, {{"type", "portDisconnect"}, {"port", port}});
    }
    // When the last candidate declines and nobody has accepted, the opener gets the no-receiver
    // error.
    if (record.receiver.empty() && record.offered.empty())
        endPort(found, record.opener, noReceiverMessage);
}

void MessageRouter::portPost(const WebExtensionContext& context, const std::string& port,
                             const std::string& instance, const platform::Json& message) {
    auto found = ports_.find(port);
    if (found == ports_.end() || found->second.context != &context)
        return;
    Port& record = found->second;
    // Bounded like a bridge instance's queue: a port nobody accepts yet cannot grow forever.
    constexpr std::size_t maximumQueued = 1024;
    // The opener's posts before acceptance are held; past 1024 they are dropped silently.
    if (instance == record.opener && record.receiver.empty()) {
        if (record.queued.size() < maximumQueued)
            record.queued.push_back(message);
        return;
    }
    // Posts from an instance that is neither end are dropped.
    const std::string* other = instance == record.opener     ? &record.receiver
                               : instance == record.receiver ? &record.opener
                                                             : nullptr;
    if (other && deliver_)
        deliver_(context, *other, {{"type", "portMessage"}, {"port", port}, {"message", message}});
}

void MessageRouter::portDisconnect(const WebExtensionContext& context, const std::string& port,
                                   const std::string& instance) {
    auto found = ports_.find(port);
    if (found == ports_.end() || found->second.context != &context)
        return;
    Port& record = found->second;
    // The other end is told without an error. If no receiver has been joined yet, endPort skips
    // the delivery.
    if (instance == record.opener)
        endPort(found, record.receiver, std::nullopt);
    else if (instance == record.receiver)
        endPort(found, record.opener, std::nullopt);
}

void MessageRouter::endPort(std::map<std::string, Port>::iterator found, std::string notify,
                            const std::optional<std::string>& error) {
    // The context and event are taken before the erase, which invalidates found.
    const WebExtensionContext* context = found->second.context;
    platform::Json event = {{"type", "portDisconnect"}, {"port", found->first}};
    if (error)
        event["error"] = *error;
    ports_.erase(found);
    if (!notify.empty() && deliver_)
        deliver_(*context, notify, event);
}

int MessageRouter::frameIdentifier(const std::string& instance) {
    // Numbers are handed out from 1 in order of first sight and kept until instanceGone.
    // nextFrame_ only grows, so no two instances share one.
    auto [found, added] = frames_.try_emplace(instance, nextFrame_);
    if (added)
        ++nextFrame_;
    return found->second;
}

std::optional<std::string> MessageRouter::frameInstance(int frame) const {
    for (const auto& [instance, identifier] : frames_)
        if (identifier == frame)
            return instance;
    return std::nullopt;
}

void MessageRouter::instanceGone(const std::string& instance) {
    frames_.erase(instance);
    std::vector<std::string> ended;
    // Ids are collected first because endPort erases from ports_ during the second loop.
    for (auto& [port, record] : ports_)
        if (record.opener == instance || record.receiver == instance || record.offered.contains(instance))
            ended.push_back(port);
    for (const auto& port : ended) {
        auto found = ports_.find(port);
        if (found == ports_.end())
            continue;
        Port& record = found->second;
        // The instance leaves every offer. If it was the last candidate and nobody accepted, the
        // opener gets the no-receiver error.
        record.offered.erase(instance);
        if (record.opener == instance)
            endPort(found, record.receiver, std::nullopt);
        else if (record.receiver == instance)
            endPort(found, record.opener, std::nullopt);
        else if (record.receiver.empty() && record.offered.empty())
            endPort(found, record.opener, noReceiverMessage);
    }

    std::vector<std::uint64_t> affected;
    for (auto& [identifier, pending] : pending_)
        if (pending.awaiting.erase(instance))
            affected.push_back(identifier);
    for (auto identifier : affected)
        if (auto found = pending_.find(identifier); found != pending_.end())
            settleIfDone(found);
}

void MessageRouter::contextUnloaded(const WebExtensionContext& context) {
    std::vector<std::uint64_t> affected;
    for (auto& [identifier, pending] : pending_)
        if (pending.context == &context)
            affected.push_back(identifier);
    for (auto identifier : affected)
        if (auto found = pending_.find(identifier); found != pending_.end())
            finish(found, errorAnswer("The extension is not loaded."));
    // Ports of the context are erased without any portDisconnect being delivered, unlike the
    // pending messages answered above.
    std::erase_if(ports_, [&](const auto& entry) { return entry.second.context == &context; });
}

} // namespace webext
