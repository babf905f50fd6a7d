#include "platform/Error.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"
#include "webext/WebExtensionControllerDelegate.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

bool granted(const WebExtensionContext& context, const MatchPattern& origin) {
    for (const auto& pattern : context.grantedPermissionMatchPatterns())
        if (pattern.contains(origin))
            return true;
    return false;
}

bool containedInAny(const std::set<MatchPattern>& patterns, const MatchPattern& origin) {
    for (const auto& pattern : patterns)
        if (pattern.contains(origin))
            return true;
    return false;
}

platform::Json described(const std::set<std::string>& permissions, const std::set<MatchPattern>& origins) {
    platform::Json names = platform::Json::array(), patterns = platform::Json::array();
    for (const auto& permission : permissions)
        names.push_back(permission);
    for (const auto& origin : origins)
        patterns.push_back(origin.string());
    return {{"permissions", names}, {"origins", patterns}};
}

// Grants what the user allowed and tells the extension's pages.
void grant(WebExtensionContext& context, const std::set<std::string>& permissions,
           const std::set<MatchPattern>& origins) {
    if (permissions.empty() && origins.empty())
        return;
    for (const auto& permission : permissions)
        context.setPermissionStatus(PermissionStatus::grantedExplicitly, permission);
    for (const auto& origin : origins)
        context.setPermissionStatus(PermissionStatus::grantedExplicitly, origin);
    context.controller()->permissionsChanged(
        context, {{"type", "permissionsAdded"}, {"permissions", described(permissions, origins)}});
}

std::optional<platform::Json> request(WebExtensionContext& context, const Sender& sender,
                                      const platform::Json& value) {
    PermissionRequest asked = permissionRequest(value);
    // A page cannot ask on its own; only while the user acts on it.
    if (!sender.userActivation)
        throw apiError("This function must be called during a user gesture.");
    const WebExtension& extension = context.webExtension();
    std::set<std::string> optionalPermissions = extension.optionalPermissions();
    std::set<MatchPattern> optionalOrigins = extension.optionalPermissionMatchPatterns();
    std::set<std::string> permissions;
    std::set<MatchPattern> origins;
    for (const auto& permission : asked.permissions) {
        if (context.hasPermission(permission))
            continue;
        if (!optionalPermissions.contains(permission))
            throw apiError("Only permissions specified in the manifest may be requested.");
        permissions.insert(permission);
    }
    for (const auto& origin : asked.origins) {
        if (granted(context, origin))
            continue;
        if (!containedInAny(optionalOrigins, origin))
            throw apiError("Only permissions specified in the manifest may be requested.");
        origins.insert(origin);
    }
    if (permissions.empty() && origins.empty())
        return platform::Json(true);
    // Native messaging is never granted at run time.
    WebExtensionController& controller = *context.controller();
    WebExtensionControllerDelegate* delegate = controller.delegate();
    if (permissions.contains(std::string(permissionNativeMessaging)) || !delegate)
        return platform::Json(false);

    std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
    auto answer = sender.answerLater;
    auto tab = sender.tab;
    // Origins are asked after the permissions, and only when those were allowed.
    auto askOrigins = [weak, origins, tab, answer](std::set<std::string> allowed) {
        auto loaded = weak.lock();
        if (!loaded || !loaded->controller() || !loaded->controller()->delegate()) {
            answer({{"ok", false}});
            return;
        }
        WebExtensionController& owner = *loaded->controller();
        if (origins.empty()) {
            grant(*loaded, allowed, {});
            answer({{"ok", true}});
            return;
        }
        owner.delegate()->promptForPermissionMatchPatterns(
            owner, origins, tab, *loaded,
            [weak, origins, allowed, answer](const std::set<MatchPattern>& grantedOrigins) {
                auto done = weak.lock();
                if (!done || !done->controller()) {
                    answer({{"ok", false}});
                    return;
                }
                std::set<MatchPattern> kept;
                for (const auto& origin : grantedOrigins)
                    if (origins.contains(origin))
                        kept.insert(origin);
                grant(*done, allowed, kept);
                answer({{"ok", kept.size() == origins.size()}});
            });
    };
    if (permissions.empty()) {
        askOrigins({});
        return std::nullopt;
    }
    delegate->promptForPermissions(controller, permissions, tab, context,
                                   [permissions, askOrigins, answer](const std::set<std::string>& result) {
                                       std::set<std::string> allowed;
                                       for (const auto& permission : result)
                                           if (permissions.contains(permission))
                                               allowed.insert(permission);
                                       if (allowed.size() != permissions.size()) {
                                           answer({{"ok", false}});
                                           return;
                                       }
                                       askOrigins(allowed);
                                   });
    return std::nullopt;
}

platform::Json remove(WebExtensionContext& context, const platform::Json& value) {
    PermissionRequest asked = permissionRequest(value);
    const WebExtension& extension = context.webExtension();
    std::set<std::string> required = extension.requestedPermissions();
    std::set<MatchPattern> requiredOrigins = extension.allRequestedMatchPatterns();
    for (const auto& permission : asked.permissions)
        if (required.contains(permission))
            throw apiError("You cannot remove required permissions.");
    for (const auto& origin : asked.origins)
        if (containedInAny(requiredOrigins, origin))
            throw apiError("You cannot remove required permissions.");
    std::set<std::string> removed;
    std::set<MatchPattern> removedOrigins;
    for (const auto& permission : asked.permissions)
        if (context.hasPermission(permission)) {
            context.setPermissionStatus(PermissionStatus::unknown, permission);
            removed.insert(permission);
        }
    std::set<MatchPattern> optionalOrigins = extension.optionalPermissionMatchPatterns();
    for (const auto& pattern : context.grantedPermissionMatchPatterns())
        for (const auto& origin : asked.origins)
            if (origin.contains(pattern) && !requiredOrigins.contains(pattern)) {
                context.setPermissionStatus(PermissionStatus::unknown, pattern);
                removedOrigins.insert(pattern);
            }
    if (!removed.empty() || !removedOrigins.empty())
        context.controller()->permissionsChanged(
            context, {{"type", "permissionsRemoved"}, {"permissions", described(removed, removedOrigins)}});
    return true;
}

} // namespace

std::optional<platform::Json> permissions(WebExtensionContext& context, const Sender& sender,
                                          std::string_view method, const platform::Json& args) {
    if (!context.controller() || sender.kind != Sender::Kind::extensionPage)
        throw apiError("permissions." + std::string(method) + " is not supported.");
    const platform::Json& value = args.empty() ? platform::Json(nullptr) : args[0];
    if (method == "contains") {
        PermissionRequest asked = permissionRequest(value);
        for (const auto& permission : asked.permissions)
            if (!context.hasPermission(permission))
                return platform::Json(false);
        for (const auto& origin : asked.origins)
            if (!granted(context, origin))
                return platform::Json(false);
        return platform::Json(true);
    }
    if (method == "getAll") {
        std::set<std::string> named = context.webExtension().requestedPermissions();
        for (const auto& permission : context.webExtension().optionalPermissions())
            named.insert(permission);
        std::set<std::string> held;
        for (const auto& permission : named)
            if (context.hasPermission(permission))
                held.insert(permission);
        return described(held, context.grantedPermissionMatchPatterns());
    }
    if (method == "request")
        return request(context, sender, value);
    if (method == "remove")
        return remove(context, value);
    throw apiError("permissions." + std::string(method) + " is not supported.");
}

} // namespace webext::api
