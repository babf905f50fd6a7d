#pragma once

#include <string>

#include "platform/Uuid.h"

namespace chrome {

// One tab as the tab strip shows it. Chips are matched to items by `id`, so the ids in
// one list are unique.
struct TabItem {
    platform::Uuid id;
    std::string title;      // plain text, shown on the chip and as its tool tip
    bool isLoading = false; // a spinner instead of the site icon
    // Loading, but the engine has not begun the load yet (its web process is still
    // starting): the spinner shows without turning, as turning repaints the window.
    bool isWaiting = false;
    bool isBlank = false;   // the blank-page icon instead of the site icon
    bool isStopped = false; // the page's web process ended: a warning icon instead
};

} // namespace chrome
