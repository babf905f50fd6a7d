/*
 * Provides the production clock: wall time from platform::now and one-shot GLib main-loop timers.
 * Each timer shares a Pending record with the returned token, while the callback holds only a weak
 * reference. Dropping the token therefore frees the record and removes the source.
 */
#include "webext/Clock.h"

#include <algorithm>
#include <cmath>

#include <glib.h>

namespace webext {

namespace {

class SystemClock : public Clock {
public:
    platform::Date now() const override { return platform::now(); }

    std::shared_ptr<void> schedule(platform::Date when, std::function<void()> fire) override {
        struct Pending {
            std::function<void()> fire;
            guint source = 0;
        };
        auto pending = std::make_shared<Pending>();
        pending->fire = std::move(fire);
        double delay = std::max(0.0, when - now());
        // A timeout's interval is an unsigned count of milliseconds.
        auto milliseconds = static_cast<guint>(std::min(std::ceil(delay * 1000.0), 4.0e9));
        std::weak_ptr<Pending> weak = pending;
        auto* holder = new std::weak_ptr<Pending>(weak);
        pending->source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, milliseconds,
            +[](gpointer data) -> gboolean {
                auto held = static_cast<std::weak_ptr<Pending>*>(data)->lock();
                if (held) {
                    // Cleared before firing so that dropping the token afterwards does not remove
                    // a source that GLib is already removing.
                    held->source = 0;
                    auto fire = std::move(held->fire);
                    if (fire)
                        fire();
                }
                return G_SOURCE_REMOVE;
            },
            holder, +[](gpointer data) { delete static_cast<std::weak_ptr<Pending>*>(data); });
        return std::shared_ptr<void>(pending.get(), [pending](void*) {
            if (pending->source)
                g_source_remove(pending->source);
        });
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    return std::make_shared<SystemClock>();
}

} // namespace webext
