/*
 * Keeps one extension's identity and grants. It turns the host's identifier into a base host,
 * cached until the identifier changes, and answers host access from granted match patterns plus
 * per-tab activeTab grants. A grant is made on a user gesture and watched through its tab view's
 * load-changed signal. It is dropped when that view commits another origin or the tab closes.
 * performActionForTab ties these to the lazily made action: it grants first, then either shows the
 * popup or queues an actionClicked event for the background.
 */
#include "webext/WebExtensionContext.h"

#include <openssl/sha.h>

#include "platform/Log.h"
#include "webext/BrowserRequests.h"
#include "webext/ExtensionServices.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionTab.h"
#include "webext/api/Api.h"

namespace webext {

// Any other length, an upper-case letter or a letter past p fails the check, so a UUID with digits
// and dashes goes to the hash instead.
bool isStoreIdentifier(std::string_view text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (c < 'a' || c > 'p')
            return false;
    return true;
}

std::string extensionIDLetters(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string letters;
    // Each of the first 16 digest bytes gives two letters, high half first, by adding the 0–15
    // nibble to 'a': the byte 0x3F gives 'd' then 'p'.
    for (int i = 0; i < 16; ++i) {
        letters += static_cast<char>('a' + (digest[i] >> 4));
        letters += static_cast<char>('a' + (digest[i] & 0x0F));
    }
    return letters;
}

WebExtensionContext::WebExtensionContext(std::shared_ptr<WebExtension> extension)
    : extension_(std::move(extension)) {}

WebExtensionContext::~WebExtensionContext() = default;

WebExtensionAction& WebExtensionContext::action() {
    // Made on first use and kept for as long as the context lives.
    if (!action_)
        action_ = std::make_unique<WebExtensionAction>(*this);
    return *action_;
}

void WebExtensionContext::tabClosed(const WebExtensionTab* tab) {
    activeTabGrants_.erase(tab);
    // Both the tab's activeTab grant and its action overrides end here; the action is not made
    // just to be told of the close.
    if (action_)
        action_->tabClosed(tab);
}

void WebExtensionContext::setUniqueIdentifier(std::string identifier) {
    // The base address is the extension's origin for as long as it is loaded.
    if (controller_)
        return;
    uniqueIdentifier_ = std::move(identifier);
    // Clearing the cache makes the next baseHost() derive the host again from the new identifier.
    baseHost_.clear();
}

std::string WebExtensionContext::baseHostFor(std::string_view uniqueIdentifier) {
    return isStoreIdentifier(uniqueIdentifier) ? std::string(uniqueIdentifier)
                                               : extensionIDLetters(uniqueIdentifier);
}

std::string WebExtensionContext::baseHost() const {
    // Derived on the first call and cached in the mutable field; an empty cache means not yet
    // derived.
    if (baseHost_.empty())
        baseHost_ = baseHostFor(uniqueIdentifier_);
    return baseHost_;
}

platform::Url WebExtensionContext::baseURL() const {
    return *platform::Url::parse("chrome-extension://" + baseHost() + "/");
}

bool WebExtensionContext::isURLForThisExtension(const platform::Url& url) const {
    return url.scheme() == "chrome-extension" && url.host() && *url.host() == baseHost();
}

void WebExtensionContext::setPermissionStatus(PermissionStatus status, const std::string& permission) {
    // Unknown is kept as no entry, so an absent name and an unknown one read the same.
    if (status == PermissionStatus::unknown)
        permissions_.erase(permission);
    else
        permissions_[permission] = status;
}

void WebExtensionContext::setPermissionStatus(PermissionStatus status, const MatchPattern& pattern) {
    if (status == PermissionStatus::unknown)
        matchPatterns_.erase(pattern);
    else
        matchPatterns_[pattern] = status;
}

bool WebExtensionContext::hasPermission(std::string_view permission) const {
    auto found = permissions_.find(permission);
    // Statuses ordered at or above grantedImplicitly count as granted; a denied or absent
    // permission does not.
    return found != permissions_.end() && found->second >= PermissionStatus::grantedImplicitly;
}

std::set<MatchPattern> WebExtensionContext::grantedPermissionMatchPatterns() const {
    std::set<MatchPattern> granted;
    for (const auto& [pattern, status] : matchPatterns_)
        if (status >= PermissionStatus::grantedImplicitly)
            granted.insert(pattern);
    return granted;
}

bool WebExtensionContext::hasAccess(const platform::Url& url, const WebExtensionTab* tab) const {
    // Granted patterns are tried first; the tab's grant is only consulted when none matches.
    for (const auto& [pattern, status] : matchPatterns_)
        if (status >= PermissionStatus::grantedImplicitly && pattern.matches(url))
            return true;
    if (tab) {
        // The grant is for the origin the tab showed at the gesture, while it still does.
        auto grant = activeTabGrants_.find(tab);
        // The tab's current address is read through this context; a tab with no address gives no
        // access through its grant.
        auto current = tab->url(*this);
        if (grant != activeTabGrants_.end() && grant->second->origin == url.origin() && current &&
            current->origin() == grant->second->origin)
            return true;
    }
    return false;
}

void WebExtensionContext::userGesturePerformedInTab(const std::shared_ptr<WebExtensionTab>& tab) {
    // No grant is made without the activeTab permission, without a tab, or when the tab has no
    // address.
    if (!tab || !hasPermission("activeTab"))
        return;
    auto url = tab->url(*this);
    if (!url)
        return;
    // The grant lives on the heap so its address stays fixed, since that address is the data
    // pointer handed to the signal handler.
    auto grant = std::make_unique<ActiveTabGrant>();
    grant->context = this;
    grant->tab = tab.get();
    grant->origin = url->origin();
    if (WebKitWebView* view = tab->webView(*this))
        grant->commits = platform::SignalConnection(
            view, g_signal_connect(view, "load-changed", G_CALLBACK(&WebExtensionContext::tabCommitted),
                                   grant.get()));
    // Assigning replaces any earlier grant for the tab, so a second gesture takes the origin shown
    // now.
    activeTabGrants_[tab.get()] = std::move(grant);
}

void WebExtensionContext::tabCommitted(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only a committed load can change the page's origin; started, redirected and finished events
    // are ignored.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* grant = static_cast<ActiveTabGrant*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    // Another origin ends the grant for good: coming back later needs a new gesture.
    if (!url || url->origin() != grant->origin)
        grant->context->activeTabGrants_.erase(grant->tab);
}

void WebExtensionContext::performActionForTab(const std::shared_ptr<WebExtensionTab>& tab) {
    WebExtensionAction& state = action();
    // A disabled action does nothing at all, not even the activeTab grant.
    if (!state.isEnabled(tab.get()))
        return;
    // Starting the action is a user gesture in that tab.
    userGesturePerformedInTab(tab);
    ExtensionServices* services = services_;
    // Without services the context is not loaded; the grant made above still stands.
    if (!services)
        return;
    if (state.popupPath(tab.get())) {
        BrowserRequests& browser = services->browser();
        if (!browser.available())
            return;
        // The presenting tab is set before presentPopup, so the popover built for it shows that
        // tab's popup.
        state.setPresentingTab(tab);
        browser.presentPopup(state, *this, [](const std::optional<platform::Error>& error) {
            if (error)
                platform::logLine("An extension popup could not be shown: " + error->message());
        });
        return;
    }
    // With no popup, an extension whose manifest declares no action hears no click event.
    if (!state.isDeclared())
        return;
    platform::Json event = {{"type", "actionClicked"}};
    if (tab)
        event["tab"] = api::tabObject(*this, *tab);
    // The event waits for the background; the weak pointer and the services check drop it when the
    // context is gone or unloaded by then.
    std::weak_ptr<WebExtensionContext> weak = weak_from_this();
    services->whenBackgroundReady(*this, [weak, event] {
        auto loaded = weak.lock();
        if (!loaded || !loaded->services())
            return;
        EventTarget target;
        target.documents = EventTarget::Documents::extensionPages;
        loaded->services()->dispatchEvent(*loaded, event, target);
    });
}

} // namespace webext
