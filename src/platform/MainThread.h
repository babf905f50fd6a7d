#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// The one way back to the main thread: runs `work` on the main thread, on a later turn of
// its main loop (the default context), never inside the caller. Safe to call from any
// thread; work posted from one thread runs in the order it was posted.
void postToMain(std::function<void()> work);

// A liveness token: owners hold the token, callbacks hold `weak()` and do nothing once
// the owner is gone. `guard` wraps a callback so: a guarded call after the owner is gone
// does nothing and returns a default value.
class LifeToken {
public:
    LifeToken() : token_(std::make_shared<char>(0)) {}
    std::weak_ptr<void> weak() const { return token_; }

    template <typename Work> auto guard(Work work) const {
        return [alive = weak(), work = std::move(work)](auto&&... arguments) {
            using Result = decltype(work(std::forward<decltype(arguments)>(arguments)...));
            if (alive.expired()) {
                if constexpr (std::is_void_v<Result>)
                    return;
                else
                    return Result{};
            }
            return work(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<void> token_;
};

} // namespace platform
