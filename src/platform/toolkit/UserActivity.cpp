/*
 * Keeps one current activity for the whole process: becomeCurrent stores a valid activity,
 * invalidate marks one invalid and clears it when it is current, and current reads it.
 */
#include "platform/toolkit/UserActivity.h"

namespace platform {

namespace {
std::shared_ptr<UserActivity>& currentActivity() {
    static std::shared_ptr<UserActivity> activity;
    return activity;
}
} // namespace

void UserActivity::becomeCurrent(const std::shared_ptr<UserActivity>& activity) {
    // An activity that was invalidated can never become current again.
    if (activity && activity->valid)
        currentActivity() = activity;
}

void UserActivity::invalidate(const std::shared_ptr<UserActivity>& activity) {
    if (!activity)
        return;
    activity->valid = false;
    if (currentActivity() == activity)
        currentActivity().reset();
}

std::shared_ptr<UserActivity> UserActivity::current() {
    return currentActivity();
}

} // namespace platform
