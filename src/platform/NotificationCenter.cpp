/*
 * Keeps observers in one shared registry keyed by a number that only grows, so delivery follows
 * the order observations began. Each Observation holds only a weak reference to that registry plus
 * its key, so cancelling after the centre is gone erases nothing and does no harm. Posting first
 * collects the matching handlers and only then calls them.
 */
#include "platform/NotificationCenter.h"

#include <utility>
#include <vector>

namespace platform {

struct NotificationCenter::Observers {
    struct Entry {
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    // std::map iterates keys in ascending order, and keys are never reused, so iteration order is
    // observation order.
    std::map<unsigned long, Entry> entries;
    unsigned long next = 0;
};

// The moved-from side is left with no registry and key 0, so its destructor's cancel erases
// nothing.
NotificationCenter::Observation::Observation(Observation&& other) noexcept
    : observers_(std::move(other.observers_)), key_(std::exchange(other.key_, 0)) {
    other.observers_.reset();
}

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        // Drops this observation's own entry before it takes over the other's.
        cancel();
        observers_ = std::move(other.observers_);
        other.observers_.reset();
        key_ = std::exchange(other.key_, 0);
    }
    return *this;
}

void NotificationCenter::Observation::cancel() {
    if (auto observers = observers_.lock())
        observers->entries.erase(key_);
    observers_.reset();
    key_ = 0;
}

NotificationCenter::NotificationCenter() : observers_(std::make_shared<Observers>()) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observation NotificationCenter::observe(const std::string& name, Handler handler) {
    // Pre-increment makes the first key 1, so key 0 is never issued and can mark an empty
    // Observation.
    unsigned long key = ++observers_->next;
    observers_->entries[key] = Observers::Entry{name, std::make_shared<Handler>(std::move(handler))};
    Observation observation;
    observation.observers_ = observers_;
    observation.key_ = key;
    return observation;
}

void NotificationCenter::post(const std::string& name, const void* object) {
    // A handler may start or stop observations: deliver to the observers present at the
    // post that still observe when their turn comes.
    std::vector<std::pair<unsigned long, std::shared_ptr<Handler>>> targets;
    for (const auto& [key, entry] : observers_->entries)
        if (entry.name == name)
            targets.emplace_back(key, entry.handler);
    // Each handler is held by shared_ptr, so it stays alive even if its entry is erased during
    // delivery. The count check skips observers cancelled before their turn, and observers added
    // during the post are not in the snapshot.
    for (const auto& [key, handler] : targets)
        if (observers_->entries.count(key))
            (*handler)(object);
}

} // namespace platform
