#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "webext/ErrorDomain.h"
#include "webext/MatchPattern.h"

namespace webext {

class WebExtensionAction;
class WebExtensionContext;
class WebExtensionController;
class WebExtensionMessagePort;
class WebExtensionTab;
class WebExtensionWindow;

// What a new tab opened for an extension should show.
struct WebExtensionTabConfiguration {
    std::optional<platform::Url> url;
    bool shouldBeActive = true;
};

// The browser's answers to the runtime's questions. Every method has a default that
// declines; the browser overrides what it supports. Called on the main thread; every
// completion must be called exactly once (it may be called at once).
class WebExtensionControllerDelegate {
public:
    using Completion = std::function<void(const std::optional<platform::Error>&)>;
    using TabCompletion =
        std::function<void(const std::shared_ptr<WebExtensionTab>&, const std::optional<platform::Error>&)>;
    using PermissionsCompletion = std::function<void(const std::set<std::string>& granted)>;
    using MatchPatternsCompletion = std::function<void(const std::set<MatchPattern>& granted)>;
    using URLsCompletion = std::function<void(const std::vector<platform::Url>& granted)>;

    virtual ~WebExtensionControllerDelegate() = default;

    virtual std::vector<std::shared_ptr<WebExtensionWindow>> openWindows(WebExtensionController&,
                                                                         WebExtensionContext&) {
        return {};
    }
    virtual std::shared_ptr<WebExtensionWindow> focusedWindow(WebExtensionController&, WebExtensionContext&) {
        return nullptr;
    }
    virtual void openNewTab(WebExtensionController&, const WebExtensionTabConfiguration&,
                            WebExtensionContext&, TabCompletion completion) {
        completion(nullptr, std::nullopt);
    }
    virtual void presentPopup(WebExtensionController&, WebExtensionAction&, WebExtensionContext&,
                              Completion completion) {
        completion(platform::Error(errorDomain, "Extension popup unavailable"));
    }

    // Permission prompts: complete with the granted part of the request (no expiry).
    virtual void promptForPermissions(WebExtensionController&, const std::set<std::string>&,
                                      const std::shared_ptr<WebExtensionTab>&, WebExtensionContext&,
                                      PermissionsCompletion completion) {
        completion({});
    }
    virtual void promptForPermissionMatchPatterns(WebExtensionController&, const std::set<MatchPattern>&,
                                                  const std::shared_ptr<WebExtensionTab>&,
                                                  WebExtensionContext&, MatchPatternsCompletion completion) {
        completion({});
    }
    virtual void promptForPermissionToAccess(WebExtensionController&, const std::vector<platform::Url>&,
                                             const std::shared_ptr<WebExtensionTab>&, WebExtensionContext&,
                                             URLsCompletion completion) {
        completion({});
    }

    // A native-messaging port the extension opened; complete with an error to refuse it.
    virtual void connectUsingMessagePort(WebExtensionController&,
                                         const std::shared_ptr<WebExtensionMessagePort>&,
                                         WebExtensionContext&, Completion completion) {
        completion(platform::Error(errorDomain, "Native messaging is not available."));
    }
};

} // namespace webext
