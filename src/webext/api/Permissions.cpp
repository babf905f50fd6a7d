/*
 * Serves the permissions namespace to extension pages: checking, listing, requesting and removing
 * API permissions and origin match patterns. A request is first cut to what is not yet held and
 * checked against the manifest. Then it is prompted for in two steps, permissions before origins,
 * through the browser's prompts. The prompt callbacks hold only a weak context reference, so a
 * context gone meanwhile answers not ok. Grants and removals set each status on the context, then
 * tell its pages through `permissionsChanged`, but only when the sets passed are not empty.
 */
#include <map>

#include "platform/Error.h"
#include "webext/BrowserRequests.h"
#include "webext/ExtensionServices.h"
#include "webext/OfferedFeatures.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

// An origin counts as held when any granted pattern contains it, not only when it equals one.
bool granted(const WebExtensionContext& context, const MatchPattern& origin) {
    for (const auto& pattern : context.grantedPermissionMatchPatterns())
        if (pattern.contains(origin))
            return true;
    return false;
}

// The same containment test over a given set; an empty set contains nothing, so every origin
// fails.
bool containedInAny(const std::set<MatchPattern>& patterns, const MatchPattern& origin) {
    for (const auto& pattern : patterns)
        if (pattern.contains(origin))
            return true;
    return false;
}

// Both arrays come from ordered sets, so they are sorted and hold no duplicates.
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
    // With nothing to grant, no event goes out, so listeners never hear of an empty change.
    if (permissions.empty() && origins.empty())
        return;
    for (const auto& permission : permissions)
        context.setPermissionStatus(PermissionStatus::grantedExplicitly, permission);
    for (const auto& origin : origins)
        context.setPermissionStatus(PermissionStatus::grantedExplicitly, origin);
    // Statuses are set before the event is sent, so a listener that checks right away sees the new
    // grants.
    context.services()->permissionsChanged(
        context, {{"type", "permissionsAdded"}, {"permissions", described(permissions, origins)}});
}

// The part of the request not granted yet; an error when it names something the manifest
// does not list as optional.
PermissionRequest ungranted(const WebExtensionContext& context, const PermissionRequest& asked) {
    const WebExtension& extension = context.webExtension();
    std::set<std::string> optionalPermissions = extension.optionalPermissions();
    std::set<MatchPattern> optionalOrigins = extension.optionalPermissionMatchPatterns();
    PermissionRequest result;
    // What the manifest does not list is refused as such first, whether the browser offers
    // it or not; of what it lists, what the browser does not offer is named.
    std::vector<std::string> unoffered;
    // This first pass only validates. An unlisted, unheld permission throws at once; unoffered
    // ones are collected so that one error can name them all.
    for (const auto& permission : asked.permissions) {
        // A permission already held passes even when the manifest does not list it as optional.
        if (!context.hasPermission(permission) && !optionalPermissions.contains(permission))
            throw apiError("Only permissions specified in the manifest may be requested.");
        if (!isOfferedPermission(permission))
            unoffered.push_back(permission);
    }
    if (!unoffered.empty())
        throw apiError(unofferedSentence(unoffered));
    // The second pass keeps only what is not held yet, so a request for held permissions comes
    // back with no permissions.
    for (const auto& permission : asked.permissions) {
        if (context.hasPermission(permission))
            continue;
        result.permissions.insert(permission);
    }
    for (const auto& origin : asked.origins) {
        // An origin a grant already covers is skipped before the manifest check, so it can never
        // throw.
        if (granted(context, origin))
            continue;
        // An origin must lie inside some optional pattern of the manifest; otherwise the whole
        // request fails.
        if (!containedInAny(optionalOrigins, origin))
            throw apiError("Only permissions specified in the manifest may be requested.");
        result.origins.insert(origin);
    }
    return result;
}

// Asks for the origins once the permissions were allowed, grants what the user allowed and
// answers whether it was all.
void askOrigins(const std::weak_ptr<WebExtensionContext>& weak, const std::set<MatchPattern>& origins,
                const std::shared_ptr<WebExtensionTab>& tab,
                const std::function<void(const platform::Json&)>& answer,
                const std::set<std::string>& allowed) {
    // The context may have been unloaded, or the browser become unavailable, while the permission
    // prompt was open. Either way nothing is granted and the answer is not ok.
    auto loaded = weak.lock();
    if (!loaded || !loaded->services() || !loaded->services()->browser().available()) {
        answer({{"ok", false}});
        return;
    }
    // With no origins to ask about, the allowed permissions are granted at once and the answer is
    // ok.
    if (origins.empty()) {
        grant(*loaded, allowed, {});
        answer({{"ok", true}});
        return;
    }
    loaded->services()->browser().promptForPermissionMatchPatterns(
        origins, tab, *loaded,
        [weak, origins, allowed, answer](const std::set<MatchPattern>& grantedOrigins) {
            auto done = weak.lock();
            if (!done || !done->services()) {
                answer({{"ok", false}});
                return;
            }
            // Origins the prompt returns that were not asked for are dropped, so the prompt cannot
            // grant more than was requested.
            std::set<MatchPattern> kept;
            for (const auto& origin : grantedOrigins)
                if (origins.contains(origin))
                    kept.insert(origin);
            // The allowed permissions and kept origins are granted even when only some origins
            // were allowed; only the answer then says not ok.
            grant(*done, allowed, kept);
            answer({{"ok", kept.size() == origins.size()}});
        });
}

std::optional<platform::Json> request(WebExtensionContext& context, const Sender& sender,
                                      const platform::Json& value) {
    PermissionRequest asked = permissionRequest(value);
    // A page cannot ask on its own; only while the user acts on it.
    if (!sender.userActivation)
        throw apiError("This function must be called during a user gesture.");
    // Manifest errors are raised here, before any prompt is shown.
    PermissionRequest wanted = ungranted(context, asked);
    const std::set<std::string>& permissions = wanted.permissions;
    // When everything is already held, the call answers true with no prompt and no event.
    if (permissions.empty() && wanted.origins.empty())
        return platform::Json(true);
    // Native messaging is never granted at run time.
    BrowserRequests& browser = context.services()->browser();
    // An unavailable browser also answers false rather than throwing.
    if (permissions.contains(std::string(permissionNativeMessaging)) || !browser.available())
        return platform::Json(false);

    // The callbacks keep only a weak reference, so a pending prompt does not keep an unloaded
    // context alive.
    std::weak_ptr<WebExtensionContext> weak = context.shared_from_this();
    auto answer = sender.answerLater;
    auto tab = sender.tab;
    // Origins are asked after the permissions, and only when those were allowed.
    auto thenOrigins = [weak, origins = wanted.origins, tab, answer](const std::set<std::string>& allowed) {
        askOrigins(weak, origins, tab, answer, allowed);
    };
    // With only origins to ask about, the origin prompt starts now. The nullopt tells the
    // dispatcher that the answer comes later through answerLater.
    if (permissions.empty()) {
        thenOrigins({});
        return std::nullopt;
    }
    browser.promptForPermissions(permissions, tab, context,
                                 [permissions, thenOrigins, answer](const std::set<std::string>& result) {
                                     // Names the prompt returns beyond those asked are ignored.
                                     std::set<std::string> allowed;
                                     for (const auto& permission : result)
                                         if (permissions.contains(permission))
                                             allowed.insert(permission);
                                     // Origins are asked about only when every permission was
                                     // allowed. A partial yes grants nothing and answers not ok.
                                     if (allowed.size() != permissions.size()) {
                                         answer({{"ok", false}});
                                         return;
                                     }
                                     thenOrigins(allowed);
                                 });
    return std::nullopt;
}

// Removes optional permissions and origins. If any asked item is required, the call throws before
// any status changes. An origin counts as required when any requested pattern contains it.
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
    // Only held permissions are reset and reported; asking to remove one not held is accepted
    // without effect.
    for (const auto& permission : asked.permissions)
        if (context.hasPermission(permission)) {
            context.setPermissionStatus(PermissionStatus::unknown, permission);
            removed.insert(permission);
        }
    std::set<MatchPattern> optionalOrigins = extension.optionalPermissionMatchPatterns();
    // A granted pattern is removed when an asked origin contains it, so asking for a broad pattern
    // drops every narrower grant under it. A pattern that is itself requested, by exact match,
    // stays.
    for (const auto& pattern : context.grantedPermissionMatchPatterns())
        for (const auto& origin : asked.origins)
            if (origin.contains(pattern) && !requiredOrigins.contains(pattern)) {
                context.setPermissionStatus(PermissionStatus::unknown, pattern);
                removedOrigins.insert(pattern);
            }
    if (!removed.empty() || !removedOrigins.empty())
        context.services()->permissionsChanged(
            context, {{"type", "permissionsRemoved"}, {"permissions", described(removed, removedOrigins)}});
    // Once the checks pass, the answer is true even when nothing was removed.
    return true;
}

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

// Answers false at the first permission that is not offered or not held, or the first origin no
// grant covers; an empty request answers true.
std::optional<platform::Json> contains(WebExtensionContext& context, const Sender&,
                                       const platform::Json& value) {
    PermissionRequest asked = permissionRequest(value);
    for (const auto& permission : asked.permissions)
        if (!isOfferedPermission(permission) || !context.hasPermission(permission))
            return platform::Json(false);
    for (const auto& origin : asked.origins)
        if (!granted(context, origin))
            return platform::Json(false);
    return platform::Json(true);
}

// Reports only names the manifest lists that are offered and held, and every granted pattern as it
// stands.
std::optional<platform::Json> getAll(WebExtensionContext& context, const Sender&, const platform::Json&) {
    std::set<std::string> named = context.webExtension().requestedPermissions();
    for (const auto& permission : context.webExtension().optionalPermissions())
        named.insert(permission);
    std::set<std::string> held;
    for (const auto& permission : named)
        if (isOfferedPermission(permission) && context.hasPermission(permission))
            held.insert(permission);
    return described(held, context.grantedPermissionMatchPatterns());
}

// Adapts remove, which takes no sender, to the table's handler type.
std::optional<platform::Json> removeHandler(WebExtensionContext& context, const Sender&,
                                            const platform::Json& value) {
    return remove(context, value);
}

const std::map<std::string_view, Handler>& handlers() {
    static const std::map<std::string_view, Handler> table = {
        {"contains", &contains},
        {"getAll", &getAll},
        {"remove", &removeHandler},
        {"request", &request},
    };
    return table;
}

} // namespace

std::optional<platform::Json> permissions(WebExtensionContext& context, const Sender& sender,
                                          std::string_view method, const platform::Json& args) {
    auto handler = handlers().find(method);
    // Services must exist and the caller must be an extension page, or the call gets the same
    // unsupported error as an unknown method.
    if (!context.services() || sender.kind != Sender::Kind::extensionPage || handler == handlers().end())
        throw apiError("permissions." + std::string(method) + " is not supported.");
    // Each handler sees only the first argument, or null when there are none.
    return handler->second(context, sender, args.empty() ? platform::Json(nullptr) : args[0]);
}

} // namespace webext::api
