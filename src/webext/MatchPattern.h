#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.h"

namespace webext {

// An extension match pattern: "<all_urls>" or "scheme://host[:port]/path". Schemes: "*"
// (http and https), http, https, ws, wss, file (empty host). Hosts: "*", "*.domain" (the
// domain and its subdomains) or one host. Without a port any port matches; "*" in the path
// matches any run of characters and the path is matched against path plus query.
class MatchPattern {
public:
    // Nullopt for anything that is not a valid pattern.
    static std::optional<MatchPattern> parse(std::string_view text);
    static MatchPattern allURLs();

    bool matches(const platform::Url& url) const;
    // Whether every address `other` matches is matched by this pattern too.
    bool contains(const MatchPattern& other) const;
    // Whether the pattern matches every host of its schemes ("<all_urls>" or host "*").
    bool matchesAllHosts() const;
    bool isAllURLs() const { return allURLs_; }

    // The canonical text: scheme and host lower-cased, trailing dot of the host dropped.
    const std::string& string() const { return text_; }

    // The pattern in the form WebKit's allow and block lists accept. `widened` is set when
    // they would match more than this pattern does (a port is dropped); such an entry has
    // to be checked precisely by the runtime instead.
    struct WebKitPatterns {
        std::vector<std::string> patterns;
        bool widened = false;
    };
    WebKitPatterns webKitPatterns() const;

    bool operator==(const MatchPattern& other) const { return text_ == other.text_; }
    std::strong_ordering operator<=>(const MatchPattern& other) const { return text_ <=> other.text_; }

private:
    MatchPattern() = default;

    bool allURLs_ = false;
    std::string scheme_; // "*", http, https, ws, wss, file
    std::string host_;   // "" for file and for "*"
    bool anyHost_ = false;
    bool subdomains_ = false;
    std::optional<int> port_; // nullopt: any port
    std::string path_;
    std::string text_;
};

// '*' in the glob matches any run of characters, everything else itself (match-pattern
// paths, web-accessible resource names).
bool starGlobMatches(std::string_view glob, std::string_view text);
// '*' matches any run of characters, '?' one character, anything else itself, over the
// whole text (content-script globs, tab titles).
bool wildcardMatches(std::string_view glob, std::string_view text);

} // namespace webext
