/*
 * Forwards the runtime's browser requests to the delegate the controller holds at the moment of
 * each call, passing the controller along. Nothing is cached, so a delegate set or cleared later
 * takes effect on the next call. The window queries check available() first and answer empty or
 * null when there is no delegate. The other requests always go through delegate(), which falls
 * back to a stand-by delegate whose default behaviour answers them.
 */
#include "webext/BrowserRequests.h"

#include "webext/WebExtensionController.h"

namespace webext {

bool BrowserRequests::available() const {
    return controller_.delegate() != nullptr;
}

WebExtensionControllerDelegate& BrowserRequests::delegate() const {
    // Built once and shared by every instance. Being default-constructed, it carries only the base
    // class's default answers.
    static WebExtensionControllerDelegate declining;
    WebExtensionControllerDelegate* delegate = controller_.delegate();
    return delegate ? *delegate : declining;
}

std::vector<std::shared_ptr<WebExtensionWindow>> BrowserRequests::openWindows(WebExtensionContext& context) {
    if (!available())
        return {};
    auto windows = delegate().openWindows(controller_, context);
    // Null entries from the delegate are dropped so callers can use each window without checking.
    // An empty result means either no windows or no delegate.
    std::erase(windows, nullptr);
    return windows;
}

std::shared_ptr<WebExtensionWindow> BrowserRequests::focusedWindow(WebExtensionContext& context) {
    return available() ? delegate().focusedWindow(controller_, context) : nullptr;
}

void BrowserRequests::openNewTab(const WebExtensionTabConfiguration& configuration,
                                 WebExtensionContext& context,
                                 WebExtensionControllerDelegate::TabCompletion completion) {
    // There is no availability check here: without a delegate, the completion goes to the fallback
    // delegate's default method.
    delegate().openNewTab(controller_, configuration, context, std::move(completion));
}

void BrowserRequests::presentPopup(WebExtensionAction& action, WebExtensionContext& context,
                                   WebExtensionControllerDelegate::Completion completion) {
    delegate().presentPopup(controller_, action, context, std::move(completion));
}

void BrowserRequests::promptForPermissions(const std::set<std::string>& permissions,
                                           const std::shared_ptr<WebExtensionTab>& tab,
                                           WebExtensionContext& context,
                                           WebExtensionControllerDelegate::PermissionsCompletion completion) {
    delegate().promptForPermissions(controller_, permissions, tab, context, std::move(completion));
}

void BrowserRequests::promptForPermissionMatchPatterns(
    const std::set<MatchPattern>& patterns, const std::shared_ptr<WebExtensionTab>& tab,
    WebExtensionContext& context, WebExtensionControllerDelegate::MatchPatternsCompletion completion) {
    delegate().promptForPermissionMatchPatterns(controller_, patterns, tab, context, std::move(completion));
}

void BrowserRequests::connectUsingMessagePort(const std::shared_ptr<WebExtensionMessagePort>& port,
                                              WebExtensionContext& context,
                                              WebExtensionControllerDelegate::Completion completion) {
    delegate().connectUsingMessagePort(controller_, port, context, std::move(completion));
}

} // namespace webext
