#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gio/gio.h>

#include "platform/Error.h"
#include "webext/ExtensionResources.h"
#include "webext/Locales.h"
#include "webext/Manifest.h"
#include "webext/MatchPattern.h"

namespace webext {

enum class PermissionStatus {
    deniedExplicitly = -3,
    deniedImplicitly,
    requestedImplicitly,
    unknown,
    requestedExplicitly,
    grantedImplicitly,
    grantedExplicitly
};

inline constexpr std::string_view permissionNativeMessaging = "nativeMessaging";

// One extension as read from its package: manifest, locales and every file in memory.
// Immutable once made; shared by the contexts made for it.
class WebExtension {
public:
    using Made = std::variant<std::shared_ptr<WebExtension>, platform::Error>;

    // A folder or a ".zip" file. Reads everything on a worker thread and completes on the
    // main context (never inside the call). A failure to read the package completes with
    // its error; a package that reads but cannot run completes with an object whose
    // `errors` say why. A cancelled call completes with the cancellation error.
    static void make(const std::filesystem::path& resourceBase, GCancellable* cancellable,
                     std::function<void(Made)> completion);
    // The same on the calling thread, from resources already read.
    static std::shared_ptr<WebExtension> fromResources(ExtensionResources resources);

    // The localized name, or nullopt when the manifest could not be read.
    std::optional<std::string> displayName() const;
    std::optional<std::string> displayDescription() const;
    std::optional<std::string> version() const;
    // Only what must stop a load; the first one is the load's error.
    const std::vector<platform::Error>& errors() const { return errors_; }

    std::set<std::string> requestedPermissions() const;
    std::set<MatchPattern> requestedPermissionMatchPatterns() const;
    // The host permissions plus every content-script match pattern.
    std::set<MatchPattern> allRequestedMatchPatterns() const;
    std::set<std::string> optionalPermissions() const;
    std::set<MatchPattern> optionalPermissionMatchPatterns() const;

    // Valid only when `errors` is empty or its errors come after the manifest was read;
    // an extension whose manifest failed has a default one.
    const Manifest& manifest() const { return manifest_; }
    const ExtensionResources& resources() const { return resources_; }
    const Locales& locales() const { return locales_; }
    // The manifest with "__MSG_…__" replaced in name, description and action title, as
    // `runtime.getManifest()` returns it, in compact JSON text. Made once and kept (every
    // script the runtime builds carries it); main thread only.
    const std::string& localizedManifestText(const std::string& extensionID) const;

    // The policy of the generated background page, when the package has one; it admits
    // the package's own script files by hash.
    const std::optional<std::string>& generatedBackgroundPolicy() const { return generatedBackgroundPolicy_; }

    // Whether a page at `pageURL` may load the package file at `path` (web_accessible_resources).
    bool isWebAccessible(std::string_view path, const platform::Url& pageURL,
                         const std::string& extensionID) const;

private:
    WebExtension() = default;

    ExtensionResources resources_;
    Manifest manifest_;
    Locales locales_;
    std::vector<platform::Error> errors_;
    std::optional<std::string> generatedBackgroundPolicy_;
    mutable std::optional<std::pair<std::string, std::string>> localizedManifest_; // id, text
};

} // namespace webext
