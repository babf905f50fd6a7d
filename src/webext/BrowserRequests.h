#pragma once

#include <memory>
#include <set>
#include <vector>

#include "webext/WebExtensionControllerDelegate.h"

namespace webext {

class WebExtensionController;

// The browser's answers for the runtime's objects, which name no controller: each call goes
// to the controller's delegate of the moment with the controller, and without a delegate
// is declined as the delegate's defaults decline it. Main thread only.
class BrowserRequests {
public:
    explicit BrowserRequests(WebExtensionController& controller) : controller_(controller) {}
    BrowserRequests(const BrowserRequests&) = delete;
    BrowserRequests& operator=(const BrowserRequests&) = delete;

    // Whether a delegate answers (else every request is declined).
    bool available() const;

    // The browser's windows (none reported as null) and the one in front.
    std::vector<std::shared_ptr<WebExtensionWindow>> openWindows(WebExtensionContext& context);
    std::shared_ptr<WebExtensionWindow> focusedWindow(WebExtensionContext& context);

    void openNewTab(const WebExtensionTabConfiguration& configuration, WebExtensionContext& context,
                    WebExtensionControllerDelegate::TabCompletion completion);
    void presentPopup(WebExtensionAction& action, WebExtensionContext& context,
                      WebExtensionControllerDelegate::Completion completion);
    void promptForPermissions(const std::set<std::string>& permissions,
                              const std::shared_ptr<WebExtensionTab>& tab, WebExtensionContext& context,
                              WebExtensionControllerDelegate::PermissionsCompletion completion);
    void promptForPermissionMatchPatterns(const std::set<MatchPattern>& patterns,
                                          const std::shared_ptr<WebExtensionTab>& tab,
                                          WebExtensionContext& context,
                                          WebExtensionControllerDelegate::MatchPatternsCompletion completion);
    void connectUsingMessagePort(const std::shared_ptr<WebExtensionMessagePort>& port,
                                 WebExtensionContext& context,
                                 WebExtensionControllerDelegate::Completion completion);

private:
    // The delegate, or one that declines everything.
    WebExtensionControllerDelegate& delegate() const;

    WebExtensionController& controller_;
};

} // namespace webext
