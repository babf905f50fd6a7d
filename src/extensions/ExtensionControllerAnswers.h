/*
 * Declares the delegate a profile hands to its extension controller, and the Parts bundle of hooks
 * and shared helpers it forwards to. The controller calls the overrides, and each override calls
 * one member of the bundle, which is held by value and set once at construction.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Url.h"
#include "webext/WebExtensionControllerDelegate.h"

// Forward declarations suffice, since these types appear here only through shared_ptr members and
// function results.
class ExtensionPermissionPrompts;
class ExtensionPopupPresenter;
class ExtensionTab;
class ExtensionWindow;
class NativeMessagingBroker;

// A profile's answers to its extension controller's questions, each handed to the part of
// the host it concerns: the window and new tabs to the shell's hooks, popups to the
// presenter, access to the prompts, native ports to the broker. Main thread only.
class ExtensionControllerAnswers : public webext::WebExtensionControllerDelegate {
public:
    // The hooks are std::function objects, and the three helpers are shared pointers, so the same
    // presenter, prompts and broker may also be held elsewhere in the host.
    struct Parts {
        // The browser's one window adapter; opening a selected new tab (null when none opens).
        std::function<std::shared_ptr<ExtensionWindow>()> window;
        std::function<std::shared_ptr<ExtensionTab>(const std::optional<platform::Url>&)> openTab;
        // Each helper must be non-null by the time its question arrives, since the answers
        // dereference it without a check.
        std::shared_ptr<ExtensionPopupPresenter> popups;
        std::shared_ptr<ExtensionPermissionPrompts> prompts;
        std::shared_ptr<NativeMessagingBroker> nativeMessaging;
    };

    // Takes the parts by value and moves them in, so a caller may build a Parts inline without
    // copying its hooks.
    explicit ExtensionControllerAnswers(Parts parts) : parts_(std::move(parts)) {}

    std::vector<std::shared_ptr<webext::WebExtensionWindow>>
    openWindows(webext::WebExtensionController&, webext::WebExtensionContext&) override;
    std::shared_ptr<webext::WebExtensionWindow> focusedWindow(webext::WebExtensionController&,
                                                              webext::WebExtensionContext&) override;
    // Only the configuration's url is read; it is passed to the openTab hook, and the rest of the
    // configuration goes unused.
    void openNewTab(webext::WebExtensionController&,
                    const webext::WebExtensionTabConfiguration& configuration, webext::WebExtensionContext&,
                    TabCompletion completion) override;
    void presentPopup(webext::WebExtensionController&, webext::WebExtensionAction& action,
                      webext::WebExtensionContext& context, Completion completion) override;
    void promptForPermissions(webext::WebExtensionController&, const std::set<std::string>& permissions,
                              const std::shared_ptr<webext::WebExtensionTab>&,
                              webext::WebExtensionContext& context,
                              PermissionsCompletion completion) override;
    void promptForPermissionMatchPatterns(webext::WebExtensionController&,
                                          const std::set<webext::MatchPattern>& patterns,
                                          const std::shared_ptr<webext::WebExtensionTab>&,
                                          webext::WebExtensionContext& context,
                                          MatchPatternsCompletion completion) override;
    void promptForPermissionToAccess(webext::WebExtensionController&, const std::vector<platform::Url>& urls,
                                     const std::shared_ptr<webext::WebExtensionTab>&,
                                     webext::WebExtensionContext& context,
                                     URLsCompletion completion) override;
    void connectUsingMessagePort(webext::WebExtensionController&,
                                 const std::shared_ptr<webext::WebExtensionMessagePort>& port,
                                 webext::WebExtensionContext& context, Completion completion) override;

private:
    // The only state of the answers; every override reads it and none changes it.
    Parts parts_;
};
