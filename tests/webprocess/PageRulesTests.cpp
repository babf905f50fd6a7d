/*
 * Tests for the page rules that travel to the web process: their GVariant round trip, the
 * serialized rules table, decideRequest's verdicts for documents and sub-resources under
 * HTTPS-only mode and per-host JavaScript rules, and originOf. Each decision test is a table of
 * cases checked one by one, with the case name attached to any failure. Malformed input is
 * expected to decode as empty rather than fail.
 */
#include <gtest/gtest.h>

#include "webprocess/PageRules.h"

using webprocess::OutgoingRequest;
using webprocess::PageRules;
using webprocess::RequestVerdict;

TEST(PageRules, TravelAsAVariantUnchanged) {
    PageRules rules;
    rules.httpsOnly = true;
    rules.allowHTTPHosts = {"plain.example", "127.0.0.1"};
    rules.javaScriptDefault = false;
    rules.javaScriptHosts = {{"on.example", true}, {"off.example", false}};
    rules.javaScriptInForce = false;
    // g_variant_ref_sink takes ownership of a possibly floating reference, so the variant can be
    // unreferenced once it has been read.
    GVariant* variant = g_variant_ref_sink(webprocess::toVariant(rules));
    EXPECT_EQ(webprocess::pageRulesFromVariant(variant), rules);
    g_variant_unref(variant);
    // Default rules must round-trip too.
    EXPECT_EQ(webprocess::pageRulesFromVariant(webprocess::toVariant(PageRules{})), PageRules{});

    // A variant of the wrong shape, and a null one, both decode to an empty result.
    GVariant* other = g_variant_ref_sink(g_variant_new("(bas)", TRUE, nullptr));
    EXPECT_FALSE(webprocess::pageRulesFromVariant(other));
    EXPECT_FALSE(webprocess::pageRulesFromVariant(nullptr));
    g_variant_unref(other);
}

TEST(PageRules, TheTableSurvivesTheRulesFile) {
    webprocess::RulesTable table;
    PageRules strict;
    strict.httpsOnly = true;
    strict.allowHTTPHosts = {"127.0.0.1"};
    PageRules quiet;
    quiet.javaScriptHosts = {{"localhost", false}};
    // Rules are kept both by page number and by navigation address; both maps must survive
    // serialization.
    table.pages = {{7, strict}, {14, quiet}};
    table.navigations = {{"http://127.0.0.1:1/start", strict}, {"http://localhost:2/form", quiet}};
    EXPECT_EQ(webprocess::rulesTableFromBytes(webprocess::serialized(table)), table);
    // An empty table round-trips to an empty table.
    EXPECT_EQ(webprocess::rulesTableFromBytes(webprocess::serialized({})), webprocess::RulesTable{});
    // Bytes that are not a table (a damaged or foreign file) read as an empty table, never
    // as a crash.
    EXPECT_EQ(webprocess::rulesTableFromBytes("garbage"), webprocess::RulesTable{});
}

// HTTPS-only except plain.example, JavaScript on by default but off for quiet.example, and
// JavaScript currently in force in the page. Going by the cases, each request holds its address,
// method, the address of a redirect if any, and the document address; a request is a main-frame
// document when its address or redirect source equals the document address.
TEST(PageRules, DecideFrameDocumentsAndExtensionPages) {
    PageRules rules;
    rules.httpsOnly = true;
    rules.allowHTTPHosts = {"plain.example"};
    rules.javaScriptDefault = true;
    rules.javaScriptHosts = {{"quiet.example", false}};
    rules.javaScriptInForce = true;
    const std::string page = "http://a.example/start";
    struct Case {
        const char* name;
        OutgoingRequest request;
        bool mainFrame;
        RequestVerdict verdict;
        // A sub-frame document is recognised only when the request was announced as a navigation;
        // an unannounced redirect in a sub-frame counts as neither main- nor sub-frame.
        bool subFrame = false;
    };
    auto announced = [](OutgoingRequest request) {
        request.announcedNavigation = true;
        return request;
    };
    // Plain HTTP is blocked for main- and sub-frame documents and for extension pages'
    // sub-resources, but not for web pages' sub-resources; host exceptions compare
    // case-insensitively. holdForScriptRule applies only to a main-frame GET of a web address
    // whose host rule differs from the JavaScript in force; POSTs, sub-frames and data: addresses
    // are sent.
    const Case cases[] = {
        {"main-frame HTTP document",
         {"http://a.example/start", "GET", std::nullopt, page},
         true,
         RequestVerdict::blockInsecure},
        {"excepted host",
         {"http://plain.example/", "GET", std::nullopt, "http://plain.example/"},
         true,
         RequestVerdict::send},
        {"upper-case host of an excepted one",
         {"http://PLAIN.example/", "GET", std::nullopt, "http://PLAIN.example/"},
         true,
         RequestVerdict::send},
        {"a form's POST",
         {"http://b.example/form", "POST", std::nullopt, "http://b.example/form"},
         true,
         RequestVerdict::blockInsecure},
        {"HTTPS document",
         {"https://b.example/", "GET", std::nullopt, "https://b.example/"},
         true,
         RequestVerdict::send},
        {"redirect to HTTP",
         {"http://b.example/", "GET", std::string("https://b.example/go"), "https://b.example/go"},
         true,
         RequestVerdict::blockInsecure},
        {"sub-resource over HTTP",
         {"http://cdn.example/x.js", "GET", std::nullopt, "https://b.example/"},
         false,
         RequestVerdict::send},
        {"sub-frame redirect, not announced",
         {"http://c.example/", "GET", std::string("https://c.example/"), "https://b.example/"},
         false,
         RequestVerdict::send},
        {"sub-frame HTTP document",
         announced({"http://c.example/inner", "GET", std::nullopt, "http://plain.example/"}), false,
         RequestVerdict::blockInsecure, true},
        {"sub-frame redirected to HTTP",
         announced({"http://c.example/", "GET", std::string("https://c.example/"), "https://b.example/"}),
         false, RequestVerdict::blockInsecure, true},
        {"sub-frame of an excepted host",
         announced({"http://plain.example/inner", "GET", std::nullopt, "https://b.example/"}), false,
         RequestVerdict::send, true},
        {"sub-frame over HTTPS",
         announced({"https://c.example/inner", "GET", std::nullopt, "http://plain.example/"}), false,
         RequestVerdict::send, true},
        {"another script rule, announced sub-frame",
         announced({"https://quiet.example/", "GET", std::nullopt, "https://b.example/"}), false,
         RequestVerdict::send, true},
        {"extension page's HTTP script",
         {"http://cdn.example/x.js", "GET", std::nullopt, "chrome-extension://abcdefghijklmnop/page.html"},
         false,
         RequestVerdict::blockInsecure},
        {"extension page's script of an excepted host",
         {"http://plain.example/x.js", "GET", std::nullopt, "chrome-extension://abcdefghijklmnop/page.html"},
         false,
         RequestVerdict::send},
        {"extension page's HTTPS script",
         {"https://cdn.example/x.js", "GET", std::nullopt, "chrome-extension://abcdefghijklmnop/page.html"},
         false,
         RequestVerdict::send},
        {"host with another script rule",
         {"https://quiet.example/", "GET", std::nullopt, "https://quiet.example/"},
         true,
         RequestVerdict::holdForScriptRule},
        {"another script rule, POST",
         {"https://quiet.example/", "POST", std::nullopt, "https://quiet.example/"},
         true,
         RequestVerdict::send},
        {"another script rule, sub-frame",
         {"https://quiet.example/", "GET", std::nullopt, "https://b.example/"},
         false,
         RequestVerdict::send},
        {"another script rule, not the web",
         {"data:text/html,x", "GET", std::nullopt, "data:text/html,x"},
         true,
         RequestVerdict::send},
    };
    for (const Case& c : cases) {
        auto decision = webprocess::decideRequest(rules, c.request);
        EXPECT_EQ(decision.mainFrameDocument, c.mainFrame) << c.name;
        EXPECT_EQ(decision.subFrameDocument, c.subFrame) << c.name;
        EXPECT_EQ(decision.verdict, c.verdict) << c.name;
    }
    PageRules off = rules;
    // With HTTPS-only off, the plain-HTTP main document on a.example is sent, since that host's
    // default JavaScript matches what is in force.
    off.httpsOnly = false;
    EXPECT_EQ(webprocess::decideRequest(off, {page, "GET", std::nullopt, page}).verdict,
              RequestVerdict::send);
    // Once JavaScript is no longer in force, the same request is held and the decision carries the
    // rule to apply: JavaScript on, the default for a.example.
    off.javaScriptInForce = false;
    auto back = webprocess::decideRequest(off, {page, "GET", std::nullopt, page});
    EXPECT_EQ(back.verdict, RequestVerdict::holdForScriptRule);
    EXPECT_TRUE(back.javaScript);
}

TEST(PageRules, OriginsOfAddresses) {
    // Hosts are lowercased, default ports 80 and 443 are dropped while others stay, IPv6 keeps its
    // brackets, and about:, data:, file:, empty and unparsable addresses all give "null".
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.COM/path?q#f", "https://example.com"},
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
        {"http://[::1]:81/", "http://[::1]:81"},
        {"about:blank", "null"},
        {"data:text/html,hi", "null"},
        {"file:///tmp/x", "null"},
        {"", "null"},
        {"not an address", "null"},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(webprocess::originOf(url), origin) << url;
}
