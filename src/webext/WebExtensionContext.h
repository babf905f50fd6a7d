#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Url.h"
#include "webext/MatchPattern.h"
#include "webext/WebExtension.h"

namespace webext {

class ExtensionServices;
class WebExtensionAction;
class WebExtensionController;
class WebExtensionTab;

// One extension as it runs in one controller: its identity, base address and grants.
// Made by the host for each load; the controller holds the loaded ones.
class WebExtensionContext : public std::enable_shared_from_this<WebExtensionContext> {
public:
    explicit WebExtensionContext(std::shared_ptr<WebExtension> extension);
    ~WebExtensionContext();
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
    bool hasPermission(std::string_view permission) const;
    // Granted patterns only.
    std::set<MatchPattern> grantedPermissionMatchPatterns() const;
    // Host access to an address: a granted pattern matches it, or the tab has an activeTab
    // grant for its origin.
    bool hasAccess(const platform::Url& url, const WebExtensionTab* tab) const;

    // The user acted on the extension in this tab: with "activeTab", host access to the
    // tab's origin until its main frame commits another origin or it closes.
    void userGesturePerformedInTab(const std::shared_ptr<WebExtensionTab>& tab);
    // The user started the extension's action in a tab or with none: nothing while the
    // action is disabled there; else the activeTab grant, then the popup (through the
    // delegate's `presentPopup`) or, without one, `action.onClicked` in the extension's pages.
    void performActionForTab(const std::shared_ptr<WebExtensionTab>& tab);
    WebExtensionAction& action();

    bool isLoaded() const { return controller_ != nullptr; }
    WebExtensionController* controller() const { return controller_; }
    // What the API's namespaces reach while the context is loaded (null otherwise).
    ExtensionServices* services() const { return services_; }

private:
    friend class TabRegistry;
    friend class WebExtensionController;
    void setController(WebExtensionController* controller, ExtensionServices* services) {
        controller_ = controller;
        services_ = services;
    }
    void tabClosed(const WebExtensionTab* tab);
    // An activeTab grant: the origin, and the watch on the tab's view that ends it.
    struct ActiveTabGrant {
        WebExtensionContext* context = nullptr;
        const WebExtensionTab* tab = nullptr;
        std::string origin;
        platform::SignalConnection commits;
    };
    static void tabCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer grant);

    std::shared_ptr<WebExtension> extension_;
    std::string uniqueIdentifier_;
    mutable std::string baseHost_;
    std::map<std::string, PermissionStatus, std::less<>> permissions_;
    std::map<MatchPattern, PermissionStatus> matchPatterns_;
    std::map<const WebExtensionTab*, std::unique_ptr<ActiveTabGrant>> activeTabGrants_;
    std::unique_ptr<WebExtensionAction> action_;
    WebExtensionController* controller_ = nullptr;
    ExtensionServices* services_ = nullptr;
};

// 32 letters a–p from the first 16 bytes of the SHA-256 of the text (one per half-byte).
std::string extensionIDLetters(std::string_view text);
// Whether the text has the form of a store's extension identifier: 32 letters a–p, as
// `extensionIDLetters` makes them.
bool isStoreIdentifier(std::string_view text);

} // namespace webext
