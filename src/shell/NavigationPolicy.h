#pragma once

// The browser's navigation policy as plain decisions: what the engine's policy and
// permission callbacks answer, given the facts of one request. No engine objects here,
// so every rule can be checked without a display.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/BrowserPreferences.h"
#include "data/Models.h"
#include "platform/Date.h"
#include "platform/Url.h"
#include "shell/TabModes.h"
#include "webprocess/PageRules.h"

namespace navigation {

// Schemes the browser loads itself; every other scheme is handed to the desktop.
inline constexpr std::array<std::string_view, 6> keptSchemes{"http", "https", "about",
                                                             "blob", "data",  "file"};
// Compared case-insensitively: "FILE" counts as "file".
bool isKeptScheme(std::string_view scheme);
// Schemes that a Ctrl-click opens in a new tab and that history records.
bool isWebScheme(std::string_view scheme);
// The scheme of the extensions' own pages, served inside the browser.
bool isExtensionScheme(std::string_view scheme);

// The facts of a request that the rules read, each its own type so that a table of cases
// names what it sets.
enum class KnownMainFrame { no, yes };
enum class UserGesture { no, yes };
enum class LinkActivated { no, yes };
enum class ControlHeld { no, yes };
enum class ShiftHeld { no, yes };
// Whether the view asking is a tab's (not a view no tab owns).
enum class HasTab { no, yes };
// For an extension's address: whether the extensions let the navigation go ahead.
enum class ExtensionAllows { no, yes };
// Whether the engine asks for a new window.
enum class NewWindow { no, yes };
// What asked for a new window: a link or a form the user used, or a page's script.
enum class WindowOpener { script, linkOrForm };

// A link opened in a new tab comes to the front when the preference says so; Shift
// reverses that choice.
inline TabSelection selectsNewTab(ShiftHeld shift, bool activateLinkTabs) {
    return (shift == ShiftHeld::yes) != activateLinkTabs ? TabSelection::yes : TabSelection::no;
}

// Whether a "Content-Disposition" value asks for a download: its first non-empty
// ";"-separated piece, trimmed and lower-cased, is "attachment". Parameters are not read.
bool isAttachment(std::optional<std::string_view> contentDisposition);

// One navigation request as the engine reports it. The engine does not say which frame a
// navigation is for, so only requests that are certainly for a main frame say so: the
// shell's own loads (the tab's last address is the request's) and new windows.
struct NavigationAction {
    std::optional<platform::Url> url;
    KnownMainFrame knownMainFrame = KnownMainFrame::no;
    UserGesture userGesture = UserGesture::no;
    LinkActivated linkActivated = LinkActivated::no;
    ControlHeld control = ControlHeld::no;
    ShiftHeld shift = ShiftHeld::no;
    HasTab hasTab = HasTab::no;
    ExtensionAllows extensionAllows = ExtensionAllows::no;
};

enum class ActionOutcome {
    allow,
    // Refused by the HTTPS-only mode: cancel and explain.
    blockInsecure,
    // A scheme the browser does not keep, asked for by the user: hand it to the desktop.
    openOutside,
    // A scheme the browser does not keep without the user's action: just cancel.
    cancel,
    // Ctrl-click on a web link: cancel here and open the address in a new tab.
    openInNewTab,
};

struct ActionDecision {
    ActionOutcome outcome = ActionOutcome::allow;
    // For openInNewTab: whether the new tab is selected.
    TabSelection selectNewTab = TabSelection::no;
    bool operator==(const ActionDecision&) const = default;
};

ActionDecision decideAction(const NavigationAction& action, const BrowserPreferences& values);

// One response as the engine reports it.
struct NavigationResponse {
    std::optional<platform::Url> url;
    bool mainFrame = false;
    std::optional<std::string> contentDisposition = std::nullopt;
    bool canShowMIMEType = true;
};

enum class ResponseOutcome { allow, blockInsecure, download };

ResponseOutcome decideResponse(const NavigationResponse& response, const BrowserPreferences& values);

// The HTTPS-only refusal of `url`, with hosts compared as `pageRules` names them.
bool blocksInsecureNavigation(const BrowserPreferences& values, const platform::Url& url);

// Whether pages of a host may run their own scripts (hosts compared as `pageRules` names them).
bool allowsJavaScript(const BrowserPreferences& values, const std::optional<std::string>& host);

// What a tab's web process enforces before a page's requests leave: the HTTPS-only mode
// and its excepted hosts, and the JavaScript preference with each host's own rule. Hosts
// are matched as the engine writes them, so they are given in lower-case ASCII (a host
// stored in Unicode as its punycode form); one that has no such form is left out.
webprocess::PageRules pageRules(const BrowserPreferences& values);

// Whether the window a link or a form asks for is the user's: the user acted (a gesture)
// and has not yet had a window from that input to the page. A link or form a script uses
// on its own, or every window after the first from one click, is the script's.
enum class InputSpent { no, yes };
WindowOpener windowOpener(WindowOpener reported, UserGesture gesture, InputSpent spent);

// Whether a page of `openerHost` gets the new window it asks for. Windows opened by a
// link or a form are never blocked; a script's window follows the pop-up rule.
bool allowsNewWindow(const BrowserPreferences& values, WindowOpener opener,
                     const std::optional<std::string>& openerHost);

// Permission answers; the rules' positions map to them (inherited, allow, block).
enum class PermissionDecision { prompt, grant, deny };
PermissionDecision permissionDecision(SiteRule rule);

enum class CaptureType { camera, microphone, cameraAndMicrophone, other };
// The host's own camera and microphone rules unless inherited, else the preferences'.
PermissionDecision mediaCaptureDecision(const BrowserPreferences& values,
                                        const std::optional<std::string>& host, CaptureType type);
PermissionDecision locationDecision(const BrowserPreferences& values, const std::optional<std::string>& host);

// The longest address history keeps, in bytes, as for imported history: a page can send
// itself through any number of addresses of megabytes, and every save writes them all.
inline constexpr std::size_t historyAddressLimit = 16384;
// Whether a finished page is recorded in history: a web page of a normal tab, with an
// address of at most `historyAddressLimit` bytes, while history is kept.
bool recordsHistory(TabPrivacy privacy, HistoryRetention retention, const std::optional<platform::Url>& url);
// Puts a visit at the front of history, newest first with one entry per address, then
// prunes by the retention and cuts the list to `historyLimit` entries.
void recordVisit(std::vector<PageRecord>& history, PageRecord visit, HistoryRetention retention,
                 platform::Date now);

} // namespace navigation
