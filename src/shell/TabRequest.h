#pragma once

#include <optional>
#include <string>

#include "platform/Url.h"
#include "platform/Uuid.h"
#include "platform/toolkit/WebViews.h"
#include "shell/TabModes.h"

// What opening one tab asks for. The defaults are those of a new blank tab.
struct TabRequest {
    std::optional<platform::Url> address;
    platform::Uuid id = platform::Uuid::random();
    std::string title = "New Tab";
    TabSelection selection = TabSelection::yes;
    TabPrivacy privacy = TabPrivacy::normal;
    TabLoading loading = TabLoading::now;
    TabPlacement placement = TabPlacement::byPreference;
    // A pop-up's view configuration, carrying its opener; none for every other tab.
    std::optional<platform::WebViewConfiguration> popup;
    // The extensions' content for the view; the shell sets it for tabs that are not private.
    WebKitUserContentManager* userContentManager = nullptr;

    // A selected tab with `address` (none: a blank tab).
    static TabRequest page(std::optional<platform::Url> address) {
        TabRequest request;
        request.address = std::move(address);
        return request;
    }
};
