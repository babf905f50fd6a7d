/*
 * Turns one request's facts and the browser preferences into answers for the engine's navigation,
 * response, new-window and permission callbacks, and keeps the history list. Scheme checks compare
 * lower-cased ASCII. Host checks pass each host through g_hostname_to_ascii and lower-casing, so
 * they match the keys pageRules builds for the web process. blocksInsecureNavigation and
 * allowsJavaScript rebuild those rules on every call to stay in step with it. decideAction tries
 * its rules in a fixed order, and the first that applies wins.
 */
#include "shell/NavigationPolicy.h"

#include <algorithm>

#include <glib.h>

#include "platform/Text.h"

namespace navigation {

namespace {
// Only ASCII A–Z change; every other byte, including UTF-8 sequences, passes through as it is.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}
} // namespace

bool isKeptScheme(std::string_view scheme) {
    std::string lower = lowered(scheme);
    return std::find(keptSchemes.begin(), keptSchemes.end(), lower) != keptSchemes.end();
}

bool isWebScheme(std::string_view scheme) {
    std::string lower = lowered(scheme);
    return lower == "http" || lower == "https";
}

bool isExtensionScheme(std::string_view scheme) {
    return lowered(scheme) == "chrome-extension";
}

bool isAttachment(std::optional<std::string_view> contentDisposition) {
    if (!contentDisposition)
        return false;
    std::string_view rest = *contentDisposition;
    // Empty pieces from leading or doubled separators are skipped, and the first non-empty piece
    // decides. So ";attachment" is an attachment and "inline; attachment" is not. A
    // whitespace-only piece is not skipped and trims to "", so it answers false.
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (piece.empty())
            continue;
        return lowered(platform::trimmedWhitespaceAndNewlines(std::string(piece))) == "attachment";
    }
    return false;
}

ActionDecision decideAction(const NavigationAction& action, const BrowserPreferences& values) {
    // With no parsed address there is nothing to judge, so the default allow is returned.
    if (!action.url)
        return {};
    const platform::Url& url = *action.url;
    // Only requests known to be for a main frame are refused here. Others can still be refused by
    // decideResponse once a main-frame response arrives.
    if (action.knownMainFrame == KnownMainFrame::yes && blocksInsecureNavigation(values, url))
        return {ActionOutcome::blockInsecure};
    // Extension pages stay in the browser when the extensions allow them, and are never
    // handed to another application.
    if (isExtensionScheme(url.scheme()))
        return {action.extensionAllows == ExtensionAllows::yes ? ActionOutcome::allow
                                                               : ActionOutcome::cancel};
    // Any frame may ask for an outside scheme; only the user's own action may launch an
    // application for it.
    if (!url.scheme().empty() && !isKeptScheme(url.scheme()))
        return {action.userGesture == UserGesture::yes ? ActionOutcome::openOutside : ActionOutcome::cancel};
    // Anything but a Ctrl-activated link to an http or https address in a tab goes ahead as is; a
    // Ctrl-click on a file address loads in place.
    if (action.linkActivated == LinkActivated::no || action.control == ControlHeld::no ||
        action.hasTab == HasTab::no || !isWebScheme(url.scheme()))
        return {};
    // The new tab's page is a main frame for certain.
    if (blocksInsecureNavigation(values, url))
        return {ActionOutcome::blockInsecure};
    // With activateLinkTabs false, Shift gives TabSelection::yes and no Shift gives no; with it
    // true, the reverse.
    return {ActionOutcome::openInNewTab, selectsNewTab(action.shift, values.activateLinkTabs)};
}

ResponseOutcome decideResponse(const NavigationResponse& response, const BrowserPreferences& values) {
    // Subframe responses are never blocked or downloaded here.
    if (!response.mainFrame)
        return ResponseOutcome::allow;
    if (response.url && blocksInsecureNavigation(values, *response.url))
        return ResponseOutcome::blockInsecure;
    // An attachment header downloads even a showable type, and a type the engine can't show
    // downloads even without the header.
    if (isAttachment(response.contentDisposition) || !response.canShowMIMEType)
        return ResponseOutcome::download;
    return ResponseOutcome::allow;
}

namespace {
std::optional<std::string> asciiHost(const std::string& host) {
    // A name with no ASCII form yields null; otherwise the lowered copy is taken before the GLib
    // string is freed.
    gchar* ascii = g_hostname_to_ascii(host.c_str());
    if (!ascii)
        return std::nullopt;
    std::string result = lowered(ascii);
    g_free(ascii);
    // An empty host gives no key, so it is treated like an unconvertible one.
    if (result.empty())
        return std::nullopt;
    return result;
}
} // namespace

webprocess::PageRules pageRules(const BrowserPreferences& values) {
    webprocess::PageRules rules;
    rules.httpsOnly = values.httpsOnly;
    rules.javaScriptDefault = values.javaScript;
    // Hosts that fail conversion are dropped. Unicode and punycode spellings of one host land on
    // the same key, and for javaScriptHosts the one met later in iteration overwrites the earlier.
    for (const auto& [host, site] : values.websites) {
        auto ascii = asciiHost(host);
        if (!ascii)
            continue;
        if (site.allowHTTP)
            rules.allowHTTPHosts.insert(*ascii);
        if (site.javaScript != SiteRule::inherited)
            rules.javaScriptHosts[*ascii] = site.javaScript == SiteRule::allow;
    }
    return rules;
}

bool blocksInsecureNavigation(const BrowserPreferences& values, const platform::Url& url) {
    // The preferences' own check decides first; an excepted host can only lift a refusal, never
    // cause one.
    if (!values.blocksInsecureNavigation(url))
        return false;
    // An exception stored under the host's Unicode form holds for its page too, as it
    // does in the web process.
    auto ascii = url.host() ? asciiHost(*url.host()) : std::nullopt;
    // A URL with no host, or with a host that has no ASCII form, can match no exception, so it
    // stays blocked.
    return !ascii || !pageRules(values).allowHTTPHosts.contains(*ascii);
}

bool allowsJavaScript(const BrowserPreferences& values, const std::optional<std::string>& host) {
    // By the same hosts the web process holds requests by, so the two never disagree.
    if (!host)
        return values.javaScript;
    auto ascii = asciiHost(*host);
    if (!ascii)
        return values.javaScript;
    const webprocess::PageRules rules = pageRules(values);
    auto found = rules.javaScriptHosts.find(*ascii);
    return found != rules.javaScriptHosts.end() ? found->second : values.javaScript;
}

WindowOpener windowOpener(WindowOpener reported, UserGesture gesture, InputSpent spent) {
    // All three must hold; a second window from one click has spent set to yes, so it counts as
    // the script's.
    return reported == WindowOpener::linkOrForm && gesture == UserGesture::yes && spent == InputSpent::no
               ? WindowOpener::linkOrForm
               : WindowOpener::script;
}

bool allowsNewWindow(const BrowserPreferences& values, WindowOpener opener,
                     const std::optional<std::string>& openerHost) {
    // Script windows are allowed as BrowserPreferences::resolved decides from the opener host's
    // pop-up rule and the global pop-up value.
    return opener == WindowOpener::linkOrForm ||
           BrowserPreferences::resolved(values.rules(openerHost).popups, values.popups);
}

PermissionDecision permissionDecision(SiteRule rule) {
    switch (rule) {
    case SiteRule::inherited:
        return PermissionDecision::prompt;
    case SiteRule::allow:
        return PermissionDecision::grant;
    case SiteRule::block:
        return PermissionDecision::deny;
    }
    // Reached only for a value outside the enum's three.
    return PermissionDecision::prompt;
}

namespace {
SiteRule effective(SiteRule site, SiteRule global) {
    return site == SiteRule::inherited ? global : site;
}
} // namespace

PermissionDecision mediaCaptureDecision(const BrowserPreferences& values,
                                        const std::optional<std::string>& host, CaptureType type) {
    WebsiteRules rules = values.rules(host);
    // For each device separately, a site rule other than inherited overrides the global value.
    SiteRule camera = effective(rules.camera, values.camera);
    SiteRule microphone = effective(rules.microphone, values.microphone);
    switch (type) {
    case CaptureType::camera:
        return permissionDecision(camera);
    case CaptureType::microphone:
        return permissionDecision(microphone);
    case CaptureType::cameraAndMicrophone:
        // For both devices, a block on either denies, both allowed grants, and any other mix
        // prompts. Camera allow with microphone still inherited after resolving therefore prompts.
        if (camera == SiteRule::block || microphone == SiteRule::block)
            return PermissionDecision::deny;
        if (camera == SiteRule::allow && microphone == SiteRule::allow)
            return PermissionDecision::grant;
        return PermissionDecision::prompt;
    case CaptureType::other:
        return PermissionDecision::prompt;
    }
    return PermissionDecision::prompt;
}

PermissionDecision locationDecision(const BrowserPreferences& values,
                                    const std::optional<std::string>& host) {
    return permissionDecision(effective(values.rules(host).location, values.location));
}

bool recordsHistory(TabPrivacy privacy, HistoryRetention retention, const std::optional<platform::Url>& url) {
    // The limit counts bytes of the whole address string, so an address of exactly 16384 bytes is
    // still recorded.
    return privacy == TabPrivacy::normal && retention != HistoryRetention::never && url &&
           isWebScheme(url->scheme()) && url->string().size() <= historyAddressLimit;
}

void recordVisit(std::vector<PageRecord>& history, PageRecord visit, HistoryRetention retention,
                 platform::Date now) {
    // Old entries match on exact url equality and are dropped rather than merged with the new
    // visit.
    history.erase(std::remove_if(history.begin(), history.end(),
                                 [&](const PageRecord& record) { return record.url == visit.url; }),
                  history.end());
    history.insert(history.begin(), std::move(visit));
    retention.prune(history, now);
    // The size cut comes after pruning and drops from the end, the oldest side of a newest-first
    // list.
    if (history.size() > historyLimit)
        history.resize(historyLimit);
}

} // namespace navigation
