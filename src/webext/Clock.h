#pragma once

#include <functional>
#include <memory>

#include "platform/Date.h"

namespace webext {

// The time source of the runtime's timers (alarms), injectable so that tests can move
// time on by hand. Main thread only.
class Clock {
public:
    virtual ~Clock() = default;

    virtual platform::Date now() const = 0;
    // Runs `fire` once on the main context at or after `when`. Dropping the returned
    // token before then cancels it.
    virtual std::shared_ptr<void> schedule(platform::Date when, std::function<void()> fire) = 0;

    // The wall clock with main-loop timeouts.
    static std::shared_ptr<Clock> system();
};

} // namespace webext
