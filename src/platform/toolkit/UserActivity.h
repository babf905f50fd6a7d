#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"

namespace platform {

// A published "browsing the web" activity. The desktop has no hand-over between
// devices, so the activity only lives here: the current one is kept for code (and
// tests) to read, and nothing leaves the process.
struct UserActivity {
    static constexpr const char* browsingWeb = "NSUserActivityTypeBrowsingWeb";

    std::string activityType = browsingWeb;
    std::string title;
    std::optional<Url> webpageURL;
    bool eligibleForHandoff = false;
    bool valid = true;

    // Makes this the current activity.
    static void becomeCurrent(const std::shared_ptr<UserActivity>& activity);
    // Ends the activity; it is no longer current.
    static void invalidate(const std::shared_ptr<UserActivity>& activity);
    static std::shared_ptr<UserActivity> current();
};

} // namespace platform
