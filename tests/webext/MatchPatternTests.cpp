/*
 * Tests MatchPattern parsing, URL matching, canonical text, equality and order, containment, and
 * translation into WebKit's pattern form. Most checks are case tables, and each failure names its
 * inputs. The two helpers record a parse failure as an expectation failure and carry on instead of
 * dereferencing an empty result.
 */
#include <gtest/gtest.h>

#include "webext/MatchPattern.h"

using webext::MatchPattern;

namespace {

// A pattern that fails to parse is reported with its text, then replaced by the all-URLs pattern
// so the calling test keeps running.
MatchPattern pattern(const std::string& text) {
    auto parsed = MatchPattern::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : MatchPattern::allURLs();
}

// An unparsable URL is reported and counts as no match; the pattern is parsed only after the URL
// parsed.
bool matches(const std::string& patternText, const std::string& url) {
    auto parsed = platform::Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    return parsed && pattern(patternText).matches(*parsed);
}

} // namespace

TEST(MatchPattern, MatchesAddresses) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    };
    // The host wildcard "*." matches the bare domain and any deeper subdomain, but not a host that
    // merely ends in the same letters ("badexample.com") or starts with the domain
    // ("example.com.evil.net"). Host case and one trailing dot are ignored on both sides, and an
    // explicit default port equals no port in the URL.
    const Case cases[] = {
        {"<all_urls>", "https://example.com/a", true},
        {"<all_urls>", "file:///home/user/a.html", true},
        {"<all_urls>", "wss://example.com/socket", true},
        {"<all_urls>", "chrome-extension://abc/page.html", false},
        {"<all_urls>", "about:blank", false},
        {"*://*/*", "http://example.com/", true},
        {"*://*/*", "https://example.com/x?y", true},
        {"*://*/*", "ws://example.com/", false},
        {"*://*/*", "file:///etc/passwd", false},
        {"http://example.com/*", "https://example.com/", false},
        {"https://*.example.com/*", "https://example.com/", true},
        {"https://*.example.com/*", "https://a.b.example.com/", true},
        {"https://*.example.com/*", "https://badexample.com/", false},
        {"https://*.example.com/*", "https://example.com.evil.net/", false},
        {"https://Example.COM./*", "https://example.com/", true},
        {"https://example.com/*", "https://EXAMPLE.com./x", true},
        {"https://example.com/", "https://example.com/", true},
        {"https://example.com/", "https://example.com/a", false},
        {"https://example.com/a*b", "https://example.com/a/x/b", true},
        {"https://example.com/a*b", "https://example.com/a/x/bc", false},
        // The query is part of the path; the fragment and user info are not.
        {"https://example.com/*?x=1", "https://example.com/p?x=1", true},
        {"https://example.com/p", "https://example.com/p?x=1", false},
        {"https://example.com/p", "https://example.com/p#frag", true},
        {"https://example.com/*", "https://user:pw@example.com/", true},
        // Without a port any port matches; with one only that port (default ports count).
        {"http://127.0.0.1/*", "http://127.0.0.1:8080/", true},
        {"http://127.0.0.1:8080/*", "http://127.0.0.1:8080/x", true},
        {"http://127.0.0.1:8080/*", "http://127.0.0.1:8081/x", false},
        {"http://127.0.0.1:80/*", "http://127.0.0.1/x", true},
        {"https://example.com:443/*", "https://example.com/", true},
        {"http://*:*/*", "http://example.com:9/", true},
        {"http://[::1]/*", "http://[::1]:8000/", true},
        {"http://[::1]:8000/*", "http://[::2]:8000/", false},
        {"file:///home/*", "file:///home/user/a", true},
        {"file:///home/*", "file:///etc/a", false},
        {"ws://example.com/*", "ws://example.com/chat", true},
    };
    // Each failure names the pattern and the URL it was tried against.
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.pattern, c.url), c.matches) << c.pattern << " against " << c.url;
}

TEST(MatchPattern, RefusesInvalidPatterns) {
    // '*' in a host is allowed only as a whole first label followed by a dot. A port must be
    // digits within 0 to 65535 and not empty, hosts must be ASCII without spaces or empty labels,
    // and file patterns need an empty host.
    const char* invalid[] = {
        "",
        "*",
        "<all_urls> ",
        "example.com/*",
        "http://example.com",  // no path
        "ftp://example.com/*", // no such scheme
        "chrome-extension://abc/*",
        "http:///*",             // no host
        "http://*example.com/*", // '*' only as a whole label prefix
        "http://a.*.com/*",
        "http://*./*",
        "http://exa mple.com/*",
        "http://example.com:/*",
        "http://example.com:65536/*",
        "http://example.com:-1/*",
        "http://example.com:8x/*",
        "http://[::1/*",
        "http://*.[::1]/*",
        "http://exämple.com/*",
        "file://host/path",
        "http://a..b/*",
        "http://example.com../*", // an empty label before the trailing dot
        "http://*.example.com../*",
    };
    // parse yields something that tests false when the text is refused.
    for (const char* text : invalid)
        EXPECT_FALSE(MatchPattern::parse(text)) << text;
}

TEST(MatchPattern, CanonicalTextAndOrder) {
    // Scheme and host are lowercased and the trailing dot is dropped, but the path keeps its case.
    EXPECT_EQ(pattern("HTTPS://Example.COM./Path").string(), "https://example.com/Path");
    // A port wildcard means any port, so it disappears from the text just as if no port were
    // given.
    EXPECT_EQ(pattern("http://example.com:*/*").string(), "http://example.com/*");
    // An explicit port is kept in the text even when it is the scheme's default.
    EXPECT_EQ(pattern("http://[::1]:80/*").string(), "http://[::1]:80/*");
    EXPECT_EQ(MatchPattern::allURLs().string(), "<all_urls>");
    // Equality follows the canonical form, so host case does not matter.
    EXPECT_EQ(pattern("https://a.com/*"), pattern("https://A.com/*"));
    EXPECT_LT(pattern("https://a.com/*"), pattern("https://b.com/*"));
}

TEST(MatchPattern, Contains) {
    struct Case {
        const char* outer;
        const char* inner;
        bool contains;
    };
    const Case cases[] = {
        {"<all_urls>", "file:///x", true},
        {"<all_urls>", "*://*/*", true},
        {"*://*/*", "<all_urls>", false},
        {"*://*/*", "https://example.com/*", true},
        {"*://*/*", "ws://example.com/*", false},
        {"https://*/*", "http://example.com/*", false},
        {"https://*.example.com/*", "https://a.example.com/x", true},
        {"https://*.example.com/*", "https://*.a.example.com/*", true},
        {"https://*.a.example.com/*", "https://*.example.com/*", false},
        {"https://example.com/*", "https://*.example.com/*", false},
        {"https://example.com/a*", "https://example.com/ab*", true},
        {"https://example.com/a*b", "https://example.com/a*", false},
        {"https://example.com/*", "https://example.com:8443/*", true},
        {"https://example.com:8443/*", "https://example.com/*", false},
        {"https://example.com:8443/*", "https://example.com:8443/x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern(c.outer).contains(pattern(c.inner)), c.contains) << c.outer << " ⊇ " << c.inner;
}

TEST(MatchPattern, WebKitTranslationFlagsWidenedPatterns) {
    struct Case {
        const char* pattern;
        std::vector<std::string> webKit;
        bool widened;
    };
    // WebKit's form carries no port, so a ported pattern becomes its port-less version and is
    // flagged widened, because it then matches more. "<all_urls>" becomes two WebKit patterns, one
    // for the web schemes and one for files, and is not flagged.
    const Case cases[] = {
        {"<all_urls>", {"*://*/*", "file:///*"}, false},
        {"*://*/*", {"*://*/*"}, false},
        {"https://*.example.com/a*", {"https://*.example.com/a*"}, false},
        {"http://127.0.0.1/*", {"http://127.0.0.1/*"}, false},
        {"http://127.0.0.1:8080/*", {"http://127.0.0.1/*"}, true},
        {"http://[::1]:8080/x", {"http://[::1]/x"}, true},
        {"file:///home/*", {"file:///home/*"}, false},
    };
    for (const auto& c : cases) {
        auto translated = pattern(c.pattern).webKitPatterns();
        // The translation is checked both for its pattern list and for its widened flag.
        EXPECT_EQ(translated.patterns, c.webKit) << c.pattern;
        EXPECT_EQ(translated.widened, c.widened) << c.pattern;
    }
}
