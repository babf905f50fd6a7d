#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <glib.h>

namespace webprocess {

// What the web process enforces for one page before its requests leave. Hosts are
// lower-case, as the engine writes them in addresses.
struct PageRules {
    bool httpsOnly = false;
    // Hosts whose plain-HTTP pages load while HTTPS-only mode is on.
    std::set<std::string> allowHTTPHosts;
    // The JavaScript preference, and the hosts whose own rule overrides it.
    bool javaScriptDefault = true;
    std::map<std::string, bool> javaScriptHosts;
    // Whether the page's view runs JavaScript now.
    bool javaScriptInForce = true;

    bool operator==(const PageRules&) const = default;
};

// The GVariant form, "(basba{sb}b)" (floating).
GVariant* toVariant(const PageRules& rules);
// nullopt for a variant of another type.
std::optional<PageRules> pageRulesFromVariant(GVariant* variant);

// The rules of every guarded page by page identifier, and of the views' expected
// navigations by address (fragment dropped).
struct RulesTable {
    std::map<std::uint64_t, PageRules> pages;
    std::map<std::string, PageRules> navigations;

    bool operator==(const RulesTable&) const = default;
};

// The GVariant form, "(a{t(basba{sb}b)}a{s(basba{sb}b)})" (floating).
GVariant* toVariant(const RulesTable& table);
// nullopt for a variant of another type; entries that do not read are left out.
std::optional<RulesTable> rulesTableFromVariant(GVariant* variant);
// The serialized form a web process reads from the browser's rules file.
std::string serialized(const RulesTable& table);
std::optional<RulesTable> rulesTableFromBytes(std::string_view bytes);

// A request as the web process sees it before it is sent.
struct OutgoingRequest {
    std::string url;
    std::string method = "GET";
    // The address whose response redirected here, for a redirect.
    std::optional<std::string> redirectedFrom;
    // The address the page's main frame is loading or showing.
    std::string pageURL;
    // The browser announced a navigation to this address (fragment dropped): a request
    // that is not the main frame's document is then another frame's.
    bool announcedNavigation = false;
};

enum class RequestVerdict { send, blockInsecure, holdForScriptRule };

struct RequestDecision {
    bool mainFrameDocument = false;
    // The document of a frame inside the page.
    bool subFrameDocument = false;
    RequestVerdict verdict = RequestVerdict::send;
    // The JavaScript rule of the address's host.
    bool javaScript = true;
};

// The main frame's document request is the one for the address the main frame has just
// started to load (or, for a redirect, the one whose response redirected); another request
// for an announced navigation is a sub-frame's document, and every other request a
// sub-resource. Under HTTPS-only mode a plain-HTTP document of any frame is refused unless
// its own host is excepted (the page's exception does not carry over to its frames), and
// so is every plain-HTTP request of an extension's page ("chrome-extension:"); a
// main-frame GET over HTTP(S) whose host has another JavaScript rule than the one in force
// is held back, so the browser can apply the rule first.
RequestDecision decideRequest(const PageRules& rules, const OutgoingRequest& request);

// The address without its fragment: how an expected navigation is looked up.
std::string navigationKey(std::string_view url);

// "scheme://host[:port]" of an http(s) address, lower-case, the default port left out;
// "null" for any other address (opaque origins).
std::string originOf(std::string_view url);

} // namespace webprocess
