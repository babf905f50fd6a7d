/*
 * Parses extension match-pattern text into scheme, host, port and path fields, and turns those
 * fields back into one canonical text that equality and ordering compare. Apart from allURLs,
 * parse is the only way to fill the fields; matches, contains and webKitPatterns only read them.
 * Hosts are stored lower-cased, without one trailing dot and with IPv6 brackets removed, and
 * normalizedHost brings a URL's host to the same form before comparing. Paths are compared with
 * starGlobMatches, against a URL's path plus "?query" or against another pattern's path.
 */
#include "webext/MatchPattern.h"

#include <charconv>

#include "platform/Text.h"

namespace webext {

namespace {

// "*" is accepted as a scheme here; matches and contains then limit it to http and https.
bool isKnownScheme(std::string_view scheme) {
    return scheme == "*" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "file";
}

// A URL without an explicit port is compared under its scheme's default. Any other scheme gets -1,
// which no parsed port (0 to 65535) can equal.
int defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}

// Only lower-case letters appear here because callers lower-case first. '*' is not a host
// character, so a wildcard survives only as the leading "*." that parse strips.
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIPv6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

// Gives a URL host the form parse stores: "Example.COM." becomes "example.com" and "[::1]" becomes
// "::1". Only one trailing dot goes, so "a.b.." stays "a.b.", which never equals a stored host.
std::string normalizedHost(std::string_view host) {
    std::string lowered = platform::asciiLowercased(host);
    if (!lowered.empty() && lowered.back() == '.')
        lowered.pop_back();
    if (lowered.size() >= 2 && lowered.front() == '[' && lowered.back() == ']')
        lowered = lowered.substr(1, lowered.size() - 2);
    return lowered;
}

} // namespace

namespace {
// Chooses whether '?' in the glob matches any single character or only a literal '?'.
enum class QuestionMark { literal, anyCharacter };

// `*` is any run of characters; `?` one character or itself.
bool globMatches(std::string_view glob, std::string_view text, QuestionMark questionMark) {
    // Greedy matching with backtracking: starG is the last '*' seen, and starT is the text
    // position that star has absorbed up to. For glob "a*c" and text "abbc", the star first
    // absorbs nothing, then fails on 'b' twice and retries from t=2 and t=3, and 'c' matches at
    // t=3.
    std::size_t g = 0, t = 0, starG = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (g < glob.size() && glob[g] == '*') {
            starG = g++;
            starT = t;
        } else if (g < glob.size() &&
                   (glob[g] == text[t] || (glob[g] == '?' && questionMark == QuestionMark::anyCharacter))) {
            ++g;
            ++t;
        } else if (starG != std::string_view::npos) {
            // On a mismatch, the latest star takes one more character and matching restarts just
            // after it. Retrying only the latest star is enough when the only wildcard is '*'.
            g = starG + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "a*" matches "a".
    while (g < glob.size() && glob[g] == '*')
        ++g;
    return g == glob.size();
}
} // namespace

bool starGlobMatches(std::string_view glob, std::string_view text) {
    return globMatches(glob, text, QuestionMark::literal);
}

bool wildcardMatches(std::string_view glob, std::string_view text) {
    return globMatches(glob, text, QuestionMark::anyCharacter);
}

MatchPattern MatchPattern::allURLs() {
    MatchPattern pattern;
    pattern.allURLs_ = true;
    pattern.anyHost_ = true;
    pattern.scheme_ = "*";
    pattern.path_ = "/*";
    pattern.text_ = "<all_urls>";
    return pattern;
}

std::optional<MatchPattern> MatchPattern::parse(std::string_view text) {
    if (text == "<all_urls>")
        return allURLs();
    // Control characters, space, DEL and non-ASCII bytes are refused anywhere, the path included.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F)
            return std::nullopt;
    auto separator = text.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    MatchPattern pattern;
    pattern.scheme_ = platform::asciiLowercased(text.substr(0, separator));
    if (!isKnownScheme(pattern.scheme_))
        return std::nullopt;
    std::string_view rest = text.substr(separator + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view authority = rest.substr(0, slash);
    pattern.path_ = std::string(rest.substr(slash));

    if (pattern.scheme_ == "file") {
        if (!authority.empty())
            return std::nullopt;
        pattern.text_ = "file://" + pattern.path_;
        return pattern;
    }
    if (authority.empty())
        return std::nullopt;

    std::string_view hostPart = authority;
    std::string_view portPart;
    bool hasPort = false;
    // For a bracketed IPv6 host, the port colon is searched for only after ']', because the
    // address itself contains colons. "[::1]:8080" gives host "[::1]" and port "8080".
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        hostPart = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portPart = after.substr(1);
            hasPort = true;
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
        hasPort = true;
    }
    if (hasPort) {
        if (portPart.empty())
            return std::nullopt;
        if (portPart != "*") {
            int port = -1;
            auto [end, error] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
            // from_chars takes a leading '-', which the range check refuses. A '+' sign, trailing
            // text such as "80x" and overflow are refused through error or end.
            if (error != std::errc() || end != portPart.data() + portPart.size() || port < 0 || port > 65535)
                return std::nullopt;
            pattern.port_ = port;
        }
    }

    std::string host = platform::asciiLowercased(hostPart);
    if (host == "*") {
        pattern.anyHost_ = true;
    } else {
        // Only a leading "*." is stripped and marks subdomains; a '*' anywhere else fails the
        // character check below.
        if (host.starts_with("*.")) {
            pattern.subdomains_ = true;
            host = host.substr(2);
        }
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            std::string inner = host.substr(1, host.size() - 2);
            if (pattern.subdomains_ || inner.empty() || inner.find(':') == std::string::npos)
                return std::nullopt;
            for (char c : inner)
                if (!isIPv6Character(c))
                    return std::nullopt;
            pattern.host_ = inner;
        } else {
            // An empty label is refused before the one trailing dot a host may have goes,
            // so "example.com.." is not kept as "example.com." (which would read back as
            // "example.com").
            if (host.find("..") != std::string::npos)
                return std::nullopt;
            if (!host.empty() && host.back() == '.')
                host.pop_back();
            // "." becomes empty after the dot is dropped, and "*." becomes empty after the strip;
            // both are refused here.
            if (host.empty() || host.front() == '.')
                return std::nullopt;
            for (char c : host)
                if (!isHostCharacter(c))
                    return std::nullopt;
            pattern.host_ = host;
        }
    }

    std::string canonicalHost = pattern.anyHost_ ? "*"
                                : pattern.host_.find(':') != std::string::npos
                                    ? "[" + pattern.host_ + "]"
                                    : (pattern.subdomains_ ? "*." : "") + pattern.host_;
    pattern.text_ = pattern.scheme_ + "://" + canonicalHost +
                    (pattern.port_ ? ":" + std::to_string(*pattern.port_) : std::string()) + pattern.path_;
    return pattern;
}

bool MatchPattern::matches(const platform::Url& url) const {
    const std::string& scheme = url.scheme();
    if (allURLs_) {
        // "<all_urls>" covers five schemes, while the scheme "*" covers only http and https.
        if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "file")
            return false;
    } else if (scheme_ == "*") {
        if (scheme != "http" && scheme != "https")
            return false;
    } else if (scheme != scheme_) {
        return false;
    }

    if (scheme != "file") {
        if (!url.host() || url.host()->empty())
            return false;
        if (!anyHost_) {
            std::string host = normalizedHost(*url.host());
            // A subdomain match needs a dot right before the tail and at least one character
            // before that dot. So "*.example.com" matches "a.example.com" but not
            // "badexample.com".
            bool hostMatches =
                host == host_ || (subdomains_ && host.size() > host_.size() + 1 && host.ends_with(host_) &&
                                  host[host.size() - host_.size() - 1] == '.');
            if (!hostMatches)
                return false;
        }
        if (port_) {
            int port = url.port() >= 0 ? url.port() : defaultPort(scheme);
            if (port != *port_)
                return false;
        }
    }

    // An empty path counts as "/", and the query is appended after '?', so a pattern path can
    // reach into the query. The fragment never takes part.
    std::string pathAndQuery = url.path().empty() ? "/" : url.path();
    if (url.query())
        pathAndQuery += "?" + *url.query();
    return starGlobMatches(path_, pathAndQuery);
}

bool MatchPattern::contains(const MatchPattern& other) const {
    // "<all_urls>" contains every pattern, itself included, and is contained only by "<all_urls>".
    if (allURLs_)
        return true;
    if (other.allURLs_)
        return false;
    if (scheme_ == "*") {
        if (other.scheme_ != "*" && other.scheme_ != "http" && other.scheme_ != "https")
            return false;
    } else if (scheme_ != other.scheme_) {
        return false;
    }
    // File patterns and any-host patterns skip the host test.
    if (!anyHost_ && scheme_ != "file") {
        if (other.anyHost_)
            return false;
        if (subdomains_) {
            // host_ is stored without "*.", so "*.a.example.com" counts as under "*.example.com".
            bool under = other.host_ == host_ ||
                         (other.host_.size() > host_.size() + 1 && other.host_.ends_with(host_) &&
                          other.host_[other.host_.size() - host_.size() - 1] == '.');
            if (!under)
                return false;
        } else if (other.subdomains_ || other.host_ != host_) {
            return false;
        }
    }
    // A pattern without a port contains any port. A pattern with a port contains only that port,
    // not a pattern that allows any.
    if (port_ && other.port_ != port_)
        return false;
    // A '*' of the other path can only be absorbed by a '*' of this one, so matching the
    // other path as literal text is a sound containment test.
    return starGlobMatches(path_, other.path_);
}

bool MatchPattern::matchesAllHosts() const {
    return allURLs_ || anyHost_;
}

MatchPattern::WebKitPatterns MatchPattern::webKitPatterns() const {
    WebKitPatterns result;
    if (allURLs_) {
        // The engine refuses "<all_urls>" outright.
        result.patterns = {"*://*/*", "file:///*"};
        return result;
    }
    if (scheme_ == "file") {
        result.patterns = {"file://" + path_};
        return result;
    }
    // The same host text that parse builds for the canonical form.
    std::string host = anyHost_                               ? "*"
                       : host_.find(':') != std::string::npos ? "[" + host_ + "]"
                                                              : (subdomains_ ? "*." : "") + host_;
    // The engine ignores ports (it matches any) and refuses a pattern that names one.
    result.patterns = {scheme_ + "://" + host + path_};
    result.widened = port_.has_value();
    return result;
}

} // namespace webext
