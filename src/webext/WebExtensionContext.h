#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/Url.h"
#include "webext/MatchPattern.h"
#include "webext/WebExtension.h"

namespace webext {

class WebExtensionController;
class WebExtensionTab;

// One extension as it runs in one controller: its identity, base address and grants.
// Made by the host for each load; the controller holds the loaded ones.
class WebExtensionContext : public std::enable_shared_from_this<WebExtensionContext> {
public:
    explicit WebExtensionContext(std::shared_ptr<WebExtension> extension);
    WebExtensionContext(const WebExtensionContext&) = delete;
    WebExtensionContext& operator=(const WebExtensionContext&) = delete;

    const WebExtension& webExtension() const { return *extension_; }
    const std::shared_ptr<WebExtension>& sharedWebExtension() const { return extension_; }

    // The host's entry id: a 32-letter store id or an upper-case UUID. Set before loading;
    // a change while loaded is ignored.
    void setUniqueIdentifier(std::string identifier);
    const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }

    // The host of the base address and the extension's `runtime.id`: 32 lower-case letters
    // a–p. A store id is its own; any other identifier gets letters from its SHA-256, since
    // the engine lower-cases an origin but not `location.host`.
    std::string baseHost() const;
    static std::string baseHostFor(std::string_view uniqueIdentifier);
    // "chrome-extension://<baseHost>/"
    platform::Url baseURL() const;
    // Whether the address lies under the base address.
    bool isURLForThisExtension(const platform::Url& url) const;

    void setPermissionStatus(PermissionStatus status, const std::string& permission);
    void setPermissionStatus(PermissionStatus status, const MatchPattern& pattern);
    PermissionStatus permissionStatus(const std::string& permission) const;
    bool hasPermission(std::string_view permission) const;
    // Granted patterns only.
    std::set<MatchPattern> grantedPermissionMatchPatterns() const;
    // Host access to an address: a granted pattern matches it, or the tab has an activeTab
    // grant for its origin.
    bool hasAccess(const platform::Url& url, const WebExtensionTab* tab) const;

    // The user acted on the extension in this tab (activeTab).
    void userGesturePerformedInTab(const std::shared_ptr<WebExtensionTab>& tab);
    // The user started the extension's action in a tab or with none.
    void performActionForTab(const std::shared_ptr<WebExtensionTab>& tab);

    bool isLoaded() const { return controller_ != nullptr; }
    WebExtensionController* controller() const { return controller_; }

private:
    friend class WebExtensionController;
    void setController(WebExtensionController* controller) { controller_ = controller; }
    void tabClosed(const WebExtensionTab* tab) { activeTabOrigins_.erase(tab); }

    std::shared_ptr<WebExtension> extension_;
    std::string uniqueIdentifier_;
    mutable std::string baseHost_;
    std::map<std::string, PermissionStatus, std::less<>> permissions_;
    std::map<MatchPattern, PermissionStatus> matchPatterns_;
    std::map<const WebExtensionTab*, std::string> activeTabOrigins_;
    WebExtensionController* controller_ = nullptr;
};

// 32 letters a–p from the first 16 bytes of the SHA-256 of the text (one per half-byte).
std::string extensionIDLetters(std::string_view text);

} // namespace webext
