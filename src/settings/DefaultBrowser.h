#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ApplicationID.h"

// Whether this browser is the desktop's web browser, and registering it as such. The two
// desktop operations are hooks, so the order of the steps is tested on its own; system()
// gives the real ones on GIO. Main thread only.
struct DefaultBrowser {
    inline static const std::string desktopID = std::string(platform::applicationID) + ".desktop";

    // Whether addresses of `scheme` ("http", "https") open in this browser.
    std::function<bool(const std::string& scheme)> opensScheme;
    // Makes this browser the handler of `scheme`; the sentence to show when that fails.
    std::function<std::optional<std::string>(const std::string& scheme)> registerScheme;

    // The desktop's answers for the installed desktop file `id`: an application counts as
    // this browser only when both desktop ids are known and equal. Registering https also
    // makes the browser the handler of HTML files.
    static DefaultBrowser system(const std::string& id = desktopID);

    // True when both http and https open here; https is asked only when http does.
    bool isDefault() const;
    // Registers https, then http unless http already opens here. A failure of https ends
    // it before http. Returns the first failure's sentence.
    std::optional<std::string> makeDefault() const;
};
