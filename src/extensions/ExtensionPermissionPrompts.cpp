/*
 * Asks the user, through one allow/deny alert on the scope's window per request, whether an
 * extension may have more access. Each ask method turns its request into text and goes through
 * `approve`, which sorts and joins the text and shows the alert. The yes-or-no answer is then
 * mapped to all of the request or none of it.
 */
#include "extensions/ExtensionPermissionPrompts.h"

#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionReview.h"
#include "platform/toolkit/Alerts.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"

ExtensionPermissionPrompts::ExtensionPermissionPrompts(std::shared_ptr<ExtensionHostScope> scope)
    : scope_(std::move(scope)) {}

void ExtensionPermissionPrompts::approve(const webext::WebExtensionContext& context,
                                         const std::vector<std::string>& details,
                                         std::function<void(bool)> done) const {
    std::string text;
    // The details are joined in `ExtensionReview::sorted` order, separated by ", "; for example,
    // two details read "a, b".
    for (const auto& detail : ExtensionReview::sorted(details))
        text += (text.empty() ? "" : ", ") + detail;
    // Only the "Allow" response approves; any other response value counts as a denial.
    constexpr int allow = 1;
    constexpr int deny = 2;
    platform::showAlert(scope_->window(),
                        {"Allow additional extension access?",
                         context.webExtension().displayName().value_or("Extension") + " requests: " + text,
                         {{"Allow", allow}, {"Deny", deny}},
                         false},
                        [done = std::move(done)](int response) { done(response == allow); });
}

void ExtensionPermissionPrompts::askForPermissions(
    const webext::WebExtensionContext& context, const std::set<std::string>& permissions,
    std::function<void(const std::set<std::string>& granted)> completion) const {
    // Any request that includes native messaging gets an empty grant without an alert, so the
    // other permissions in the same request are denied as well.
    if (permissions.count(std::string(webext::permissionNativeMessaging))) {
        completion({});
        return;
    }
    // Copies the request so that an approval grants exactly the set that was asked for.
    approve(context, {permissions.begin(), permissions.end()}, [permissions, completion](bool allowed) {
        completion(allowed ? permissions : std::set<std::string>{});
    });
}

void ExtensionPermissionPrompts::askForMatchPatterns(
    const webext::WebExtensionContext& context, const std::set<webext::MatchPattern>& patterns,
    std::function<void(const std::set<webext::MatchPattern>& granted)> completion) const {
    std::vector<std::string> details;
    // Patterns are shown by their text form, in the set's order before `approve` sorts them.
    for (const auto& pattern : patterns)
        details.push_back(pattern.string());
    approve(context, details, [patterns, completion](bool allowed) {
        completion(allowed ? patterns : std::set<webext::MatchPattern>{});
    });
}

void ExtensionPermissionPrompts::askForAccess(
    const webext::WebExtensionContext& context, const std::vector<platform::Url>& urls,
    std::function<void(const std::vector<platform::Url>& granted)> completion) const {
    std::vector<std::string> details;
    // URLs are shown by their text form; an approval grants the whole list, with no URL dropped.
    for (const auto& url : urls)
        details.push_back(url.string());
    approve(context, details,
            [urls, completion](bool allowed) { completion(allowed ? urls : std::vector<platform::Url>{}); });
}
