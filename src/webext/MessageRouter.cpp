#include "webext/MessageRouter.h"

#include <vector>

namespace webext {

void MessageRouter::add(const WebExtensionContext& context, std::uint64_t identifier,
                        const std::vector<std::string>& instances, Answer answer) {
    if (instances.empty()) {
        if (answer)
            answer({{"error", noReceiverMessage}});
        return;
    }
    Pending pending;
    pending.context = &context;
    pending.awaiting.insert(instances.begin(), instances.end());
    pending.answer = std::move(answer);
    pending_[identifier] = std::move(pending);
}

void MessageRouter::finish(std::map<std::uint64_t, Pending>::iterator found, const platform::Json& answer) {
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
        finish(found, platform::Json::object());
    else
        finish(found, {{"error", noReceiverMessage}});
}

void MessageRouter::result(const WebExtensionContext& context, std::uint64_t identifier,
                           const std::string& instance, const platform::Json& outcome) {
    auto found = pending_.find(identifier);
    if (found == pending_.end() || found->second.context != &context ||
        !found->second.awaiting.contains(instance))
        return;
    found->second.awaiting.erase(instance);
    const platform::Json* handled =
        outcome.is_object() ? platform::json::optionalMember(outcome, "handled") : nullptr;
    if (!handled || !handled->is_boolean() || !handled->get<bool>()) {
        settleIfDone(found);
        return;
    }
    found->second.listened = true;
    if (const platform::Json* error = platform::json::optionalMember(outcome, "error");
        error && error->is_string()) {
        finish(found, {{"error", error->get<std::string>()}});
        return;
    }
    const platform::Json* hasResponse = platform::json::optionalMember(outcome, "hasResponse");
    if (hasResponse && hasResponse->is_boolean() && hasResponse->get<bool>()) {
        const platform::Json* response = platform::json::optionalMember(outcome, "response");
        finish(found, {{"ok", response ? *response : platform::Json(nullptr)}});
        return;
    }
    settleIfDone(found);
}

void MessageRouter::instanceGone(const std::string& instance) {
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
            finish(found, {{"error", "The extension is not loaded."}});
}

} // namespace webext
