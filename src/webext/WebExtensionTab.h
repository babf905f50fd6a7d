#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit/webkit.h>

#include "platform/Error.h"
#include "platform/Url.h"
#include "webext/ErrorDomain.h"

namespace webext {

class WebExtensionContext;
class WebExtensionWindow;

// A browser tab as the runtime sees it. The browser implements it for every tab that is not
// private; the controller holds adapters weakly and forgets one at `didCloseTab`. Calls come
// on the main thread. What is not overridden takes the defaults below.
class WebExtensionTab {
public:
    using Completion = std::function<void(const std::optional<platform::Error>&)>;

    virtual ~WebExtensionTab() = default;

    virtual std::shared_ptr<WebExtensionWindow> window(const WebExtensionContext&) const { return nullptr; }
    virtual std::size_t indexInWindow(const WebExtensionContext&) const { return 0; }
    virtual WebKitWebView* webView(const WebExtensionContext&) const { return nullptr; }
    virtual std::optional<std::string> title(const WebExtensionContext&) const { return std::nullopt; }
    virtual std::optional<platform::Url> url(const WebExtensionContext&) const { return std::nullopt; }
    virtual bool isLoadingComplete(const WebExtensionContext&) const { return true; }
    virtual bool isPinned(const WebExtensionContext&) const { return false; }
    virtual bool isMuted(const WebExtensionContext&) const { return false; }
    virtual bool isPrivate(const WebExtensionContext&) const { return false; }

    virtual void activate(const WebExtensionContext&, Completion completion) {
        completion(platform::Error(errorDomain, "Activating tabs is not supported."));
    }
    virtual void close(const WebExtensionContext&, Completion completion) {
        completion(platform::Error(errorDomain, "Closing tabs is not supported."));
    }
    virtual void loadURL(const platform::Url&, const WebExtensionContext&, Completion completion) {
        completion(platform::Error(errorDomain, "Loading addresses in tabs is not supported."));
    }
    // Moves the tab to `index` among its window's tabs (past the end: the last place). The
    // browser reports the move with `didMoveTab`.
    virtual void moveInWindow(std::size_t, const WebExtensionContext&, Completion completion) {
        completion(platform::Error(errorDomain, "Moving tabs is not supported."));
    }
};

} // namespace webext
