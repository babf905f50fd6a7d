#include <gtest/gtest.h>

#include "data/AddressParser.h"

namespace {

constexpr const char* search = "https://www.google.com/search?q=";

struct Case {
    const char* typed;
    // The web address, or with `searched` the expected query value; nullptr: nothing.
    const char* expected;
    bool searched = false;
};

const Case cases[] = {
    // Nothing to do.
    {"", nullptr},
    {" \t\n\u00A0\u3000", nullptr},
    // Addresses typed with their scheme are taken as typed.
    {"http://example.com", "http://example.com"},
    {"HTTPS://Example.com/A?b=1#c", "HTTPS://Example.com/A?b=1#c"},
    {"https://user:secret@example.com/", "https://user:secret@example.com/"},
    {"https://bücher.example/", "https://bücher.example/"},
    // Bare hosts become https addresses.
    {"example.com", "https://example.com"},
    {"\u2003 example.com/path?q=1#top \n", "https://example.com/path?q=1#top"},
    {"example.com:8080/path", "https://example.com:8080/path"},
    {"localhost", "https://localhost"},
    {"LocalHost:3000/x", "https://LocalHost:3000/x"},
    {"[::1]", "https://[::1]"},
    {"[::1]:8443/", "https://[::1]:8443/"},
    {"192.168.1.1", "https://192.168.1.1"},
    // Everything else is searched for, the whole trimmed text being the query.
    {"word", "word", true},
    {"localhostx", "localhostx", true},
    {"two words", "two%20words", true},
    {"example.com word", "example.com%20word", true},
    {" exa\u00A0mple.com ", "exa%C2%A0mple.com", true},
    {"C:\\Users\\me", "C:%5CUsers%5Cme", true},
    {"user@example.com", "user@example.com", true},
    {"user:pw@example.com/", "user:pw@example.com/", true},
    {"ftp://example.com", "ftp://example.com", true},
    {"example.com/x://y", "example.com/x://y", true},
    {"mailto:someone", "mailto:someone", true},
    {"https:/example.com", "https:/example.com", true},
    {"https://", "https://", true},
    {"//example.com", "//example.com", true},
    {"example.com:99999", "example.com:99999", true},
    // Never an address of another scheme, however it is dressed up.
    {"javascript:alert(document.cookie)", "javascript:alert(document.cookie)", true},
    {"javascript:a.b", "javascript:a.b", true},
    {"javascript://example.com/%0Aalert(1)", "javascript://example.com/%250Aalert(1)", true},
    {"data:text/html,<b>x</b>", "data:text/html,%3Cb%3Ex%3C/b%3E", true},
    {"data:text.html", "data:text.html", true},
    {"file:///etc/passwd", "file:///etc/passwd", true},
    // Hosts that decode to white space or control characters.
    {"https://exa%20mple.com/", "https://exa%2520mple.com/", true},
    {"https://a%01b.example/", "https://a%2501b.example/", true},
    {"a%C2%85b.example", "a%25C2%2585b.example", true},
    // The query encoding: one item "q", plus signs as %2B, "&" and "#" escaped.
    {"c++ and c#", "c%2B%2B%20and%20c%23", true},
    {"a&b=c+d", "a%26b=c%2Bd", true},
    {"100% ü", "100%25%20%C3%BC", true},
};

} // namespace

TEST(AddressParser, TypedTextBecomesAWebAddressOrASearch) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed: ") + c.typed);
        auto web = AddressParser::webURL(c.typed);
        auto address = AddressParser::url(c.typed, SearchEngine::google);
        if (!c.expected) {
            EXPECT_FALSE(web);
            EXPECT_FALSE(address);
        } else if (c.searched) {
            EXPECT_FALSE(web) << web->string();
            ASSERT_TRUE(address);
            EXPECT_EQ(address->string(), std::string(search) + c.expected);
            EXPECT_EQ(address->query(), std::string("q=") + c.expected);
        } else {
            ASSERT_TRUE(web);
            ASSERT_TRUE(address);
            EXPECT_EQ(web->string(), c.expected);
            EXPECT_EQ(address->string(), c.expected);
            EXPECT_TRUE(address->scheme() == "http" || address->scheme() == "https");
        }
    }
    // A non-ASCII host is looked up by its ASCII form, as the engine reports it.
    EXPECT_EQ(AddressParser::webURL("bücher.example")->host(), "xn--bcher-kva.example");
    EXPECT_EQ(AddressParser::webURL(BrowserPreferences{}.homepage)->string(), "https://duckduckgo.com/");
}

TEST(AddressParser, EachEngineSearchesWithItsOwnBase) {
    const std::pair<SearchEngine, const char*> engines[] = {
        {SearchEngine::duckDuckGo, "https://duckduckgo.com/?q=a%20%2B%20b"},
        {SearchEngine::google, "https://www.google.com/search?q=a%20%2B%20b"},
        {SearchEngine::bing, "https://www.bing.com/search?q=a%20%2B%20b"},
        {SearchEngine::brave, "https://search.brave.com/search?q=a%20%2B%20b"},
        {SearchEngine::ecosia, "https://www.ecosia.org/search?q=a%20%2B%20b"},
    };
    for (const auto& [engine, expected] : engines) {
        EXPECT_EQ(engine.url("a + b").string(), expected);
        EXPECT_EQ(AddressParser::url(" a + b ", engine)->string(), expected);
    }
}
