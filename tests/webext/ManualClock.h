/*
 * A test clock whose time starts at a fixed value and moves only through advance. The returned
 * handle is the only strong owner of a timer, since the list keeps weak references, so dropping
 * the handle cancels it. Advance fires one due timer per pass, the earliest first and the first
 * scheduled on a tie, then rescans, so a timer scheduled by a callback at or before the new time
 * fires in the same call.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "webext/Clock.h"

namespace fixtures {

// A clock that moves only when the test says so; due timers fire inside `advance`, in
// the order of their times.
class ManualClock : public webext::Clock {
public:
    platform::Date now() const override { return current_; }

    std::shared_ptr<void> schedule(platform::Date when, std::function<void()> fire) override {
        auto timer = std::make_shared<Timer>(Timer{when, std::move(fire)});
        timers_.push_back(timer);
        return timer;
    }

    void advance(double seconds) {
        current_ += seconds;
        for (;;) {
            std::erase_if(timers_, [](const std::weak_ptr<Timer>& timer) { return timer.expired(); });
            std::shared_ptr<Timer> due;
            for (const auto& held : timers_)
                if (auto timer = held.lock();
                    timer && timer->fire && timer->when <= current_ && (!due || timer->when < due->when))
                    due = timer;
            if (!due)
                return;
            // Clearing fire before calling it marks the timer as done, so later passes skip it
            // while its handle is still held.
            auto fire = std::move(due->fire);
            due->fire = nullptr;
            fire();
        }
    }

private:
    struct Timer {
        platform::Date when;
        std::function<void()> fire;
    };
    platform::Date current_ = 800000000.0;
    std::vector<std::weak_ptr<Timer>> timers_;
};

} // namespace fixtures
