/*
 * Implements each controller question by handing it to one member of the Parts given at
 * construction. No method keeps state of its own, so each answer is whatever that hook or helper
 * gives. The completions of popups, prompts and native ports are passed on unrun; only openNewTab
 * runs its own completion.
 */
#include "extensions/ExtensionControllerAnswers.h"

#include "extensions/ExtensionPermissionPrompts.h"
#include "extensions/ExtensionPopupPresenter.h"
#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/NativeMessagingBroker.h"

std::vector<std::shared_ptr<webext::WebExtensionWindow>>
ExtensionControllerAnswers::openWindows(webext::WebExtensionController&, webext::WebExtensionContext&) {
    // The list always has exactly one element, the result of the window hook, even when that
    // result is null.
    return {parts_.window()};
}

std::shared_ptr<webext::WebExtensionWindow>
ExtensionControllerAnswers::focusedWindow(webext::WebExtensionController&, webext::WebExtensionContext&) {
    return parts_.window();
}

void ExtensionControllerAnswers::openNewTab(webext::WebExtensionController&,
                                            const webext::WebExtensionTabConfiguration& configuration,
                                            webext::WebExtensionContext&, TabCompletion completion) {
    // When no openTab hook is set, or the hook opens no tab, the completion still runs at once
    // with a null tab and no error.
    std::shared_ptr<ExtensionTab> tab = parts_.openTab ? parts_.openTab(configuration.url) : nullptr;
    completion(tab, std::nullopt);
}

void ExtensionControllerAnswers::presentPopup(webext::WebExtensionController&,
                                              webext::WebExtensionAction& action,
                                              webext::WebExtensionContext& context, Completion completion) {
    // popups is dereferenced without a check, so it must be set before any action asks for a
    // popup; the presenter decides when the completion runs.
    parts_.popups->present(action, context, completion);
}

void ExtensionControllerAnswers::promptForPermissions(webext::WebExtensionController&,
                                                      const std::set<std::string>& permissions,
                                                      const std::shared_ptr<webext::WebExtensionTab>&,
                                                      webext::WebExtensionContext& context,
                                                      PermissionsCompletion completion) {
    // All three prompt questions go to the same prompts object, and the moved-in completion is
    // answered only by that object.
    parts_.prompts->askForPermissions(context, permissions, std::move(completion));
}

void ExtensionControllerAnswers::promptForPermissionMatchPatterns(
    webext::WebExtensionController&, const std::set<webext::MatchPattern>& patterns,
    const std::shared_ptr<webext::WebExtensionTab>&, webext::WebExtensionContext& context,
    MatchPatternsCompletion completion) {
    parts_.prompts->askForMatchPatterns(context, patterns, std::move(completion));
}

void ExtensionControllerAnswers::promptForPermissionToAccess(webext::WebExtensionController&,
                                                             const std::vector<platform::Url>& urls,
                                                             const std::shared_ptr<webext::WebExtensionTab>&,
                                                             webext::WebExtensionContext& context,
                                                             URLsCompletion completion) {
    parts_.prompts->askForAccess(context, urls, std::move(completion));
}

void ExtensionControllerAnswers::connectUsingMessagePort(
    webext::WebExtensionController&, const std::shared_ptr<webext::WebExtensionMessagePort>& port,
    webext::WebExtensionContext& context, Completion completion) {
    // The broker receives the port, the context and the completion, and the completion's timing is
    // up to the broker.
    parts_.nativeMessaging->connect(port, context, completion);
}
