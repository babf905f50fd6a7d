#pragma once

#include <functional>
#include <memory>

namespace platform {

// Runs `work` on the main context: at once when the caller already runs it, else as
// soon as the main loop gets to it. Safe to call from any thread.
void invokeOnMain(std::function<void()> work);

// Runs `work` on a later turn of the main loop, never inside the caller.
void postToMain(std::function<void()> work);

// A liveness token: owners hold the token, callbacks hold `weak()` and do nothing once
// the owner is gone.
class LifeToken {
public:
    LifeToken() : token_(std::make_shared<char>(0)) {}
    std::weak_ptr<void> weak() const { return token_; }

private:
    std::shared_ptr<void> token_;
};

} // namespace platform
