/*
 * Checks how an extension context turns its identifier into a host and its granted patterns into
 * access. ExtensionScheme::respond is checked on how it chooses between serving a file and sending
 * a bodiless 404, given the requested URL, the origins of the documents in the view that might
 * have asked, and the request's Origin header; its content policy and MIME types are checked too.
 * PageDocuments supplies those possible origins, and the test walks the order in which main-load
 * starts, commits, aboutToShow calls for each frame and restores of a kept record change its set.
 * Bridge::readMessage reads a header object line and an optional argument-array line. The test
 * fixes which texts it accepts, which entries it drops and which values it keeps as raw text.
 */
#include <gtest/gtest.h>

#include "webext/ExtensionScheme.h"
#include "webext/PageDocuments.h"
#include "webext/WebExtensionContext.h"

using webext::ExtensionScheme;

namespace {

// Builds a context from in-memory files. manifestExtra is spliced in before the closing brace, so
// it must be empty or begin with a comma.
std::shared_ptr<webext::WebExtensionContext> context(const std::string& manifestExtra) {
    auto extension = webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles({
        {"manifest.json", R"({"manifest_version": 3, "name": "A", "version": "1")" + manifestExtra + "}"},
        {"page.html", "<p>page</p>"},
        {"secret.json", "{}"},
        {"images/a.png", "png"},
        {"js/a b.js", "js"},
    }));
    // A manifest error would make later failures misleading, so it is reported here as a failure
    // of its own.
    EXPECT_TRUE(extension->errors().empty());
    auto made = std::make_shared<webext::WebExtensionContext>(extension);
    // A fixed identifier keeps the base host the same on every run, and several tests compare
    // against it.
    made->setUniqueIdentifier("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E11");
    return made;
}

} // namespace

TEST(WebExtensionContext, BaseHostIsLowerCaseLettersAndStable) {
    auto unpacked = context("");
    std::string host = unpacked->baseHost();
    // The host is 32 characters drawn only from the letters a to p and depends only on the
    // identifier. baseHostFor gives the same host for that identifier, and a change in its last
    // character gives a different host.
    EXPECT_EQ(host.size(), 32u);
    EXPECT_EQ(host.find_first_not_of("abcdefghijklmnop"), std::string::npos);
    EXPECT_EQ(host, webext::WebExtensionContext::baseHostFor("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E11"));
    EXPECT_NE(host, webext::WebExtensionContext::baseHostFor("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E12"));
    // The base URL is the chrome-extension scheme with that host and a trailing slash, and the
    // scheme tests append file paths to it.
    EXPECT_EQ(unpacked->baseURL().string(), "chrome-extension://" + host + "/");
    // A store id is its own base host.
    EXPECT_EQ(webext::WebExtensionContext::baseHostFor("pejdijmoenmkgeppbflobdenhhabjlaj"),
              "pejdijmoenmkgeppbflobdenhhabjlaj");
}

// Host access starts denied. Granting a pattern covers a host under it, and a later explicit
// denial of the same pattern takes access away again, so the last status set for a pattern is the
// one that counts. Named permissions are held apart from patterns: granting storage does not grant
// tabs.
TEST(WebExtensionContext, HostAccessFollowsGrantedPatterns) {
    auto made = context("");
    auto url = *platform::Url::parse("https://a.example/page");
    EXPECT_FALSE(made->hasAccess(url, nullptr));
    made->setPermissionStatus(webext::PermissionStatus::grantedExplicitly,
                              *webext::MatchPattern::parse("https://*.example/*"));
    EXPECT_TRUE(made->hasAccess(url, nullptr));
    made->setPermissionStatus(webext::PermissionStatus::deniedExplicitly,
                              *webext::MatchPattern::parse("https://*.example/*"));
    EXPECT_FALSE(made->hasAccess(url, nullptr));
    made->setPermissionStatus(webext::PermissionStatus::grantedExplicitly, std::string("storage"));
    EXPECT_TRUE(made->hasPermission("storage"));
    EXPECT_FALSE(made->hasPermission("tabs"));
}

TEST(ExtensionScheme, ServesOwnPagesAndOnlyWebAccessibleFilesToOthers) {
    auto made = context(
        R"(, "web_accessible_resources": [{"resources": ["images/*"], "matches": ["http://127.0.0.1/*"]}])");
    std::string base = made->baseURL().string();
    std::string origin = "chrome-extension://" + made->baseHost();
    const std::string site = "http://127.0.0.1:8000";
    // possibleOrigins holds the origins of every document in the view that could have made the
    // request, and origin holds the request's Origin header if it had one.
    struct Case {
        const char* what;
        std::string url;
        std::set<std::string> possibleOrigins;
        std::optional<std::string> origin;
        int status;
    };
    const Case cases[] = {
        {"own page", base + "page.html", {origin}, std::nullopt, 200},
        {"own fetch", base + "secret.json", {origin}, origin, 200},
        {"own fetch from a frame inside a site", base + "secret.json", {origin, site}, origin, 200},
        {"escaped name", base + "js/a%20b.js", {origin}, std::nullopt, 200},
        {"missing file", base + "none.html", {origin}, std::nullopt, 404},
        {"traversal", base + "images/%2e%2e/secret.json", {site}, std::nullopt, 404},
        {"traversal on own page", base + "js/..%2fsecret.json", {origin}, std::nullopt, 404},
        {"web page, accessible file", base + "images/a.png", {site}, std::nullopt, 200},
        {"web page fetch, accessible file", base + "images/a.png", {site}, site, 200},
        {"web page, other file", base + "secret.json", {site}, std::nullopt, 404},
        {"web page of another site", base + "images/a.png", {"https://other.example"}, std::nullopt, 404},
        {"foreign frame fetch inside own page", base + "secret.json", {origin}, "https://other.example", 404},
        // Without an Origin header any document of the page may have asked.
        {"own page with a web frame, other file", base + "secret.json", {origin, site}, std::nullopt, 404},
        {"own page with a web frame, accessible file",
         base + "images/a.png",
         {origin, site},
         std::nullopt,
         200},
        {"site with a frame of another site",
         base + "images/a.png",
         {site, "https://other.example"},
         std::nullopt,
         404},
        {"site with a frame of another site, that site's fetch",
         base + "images/a.png",
         {site, "https://other.example"},
         site,
         200},
        {"unknown document in own page", base + "secret.json", {origin, "about:blank"}, std::nullopt, 404},
        {"no view", base + "images/a.png", {}, std::nullopt, 404},
        {"opaque origin", base + "images/a.png", {site}, "null", 404},
    };
    for (const auto& c : cases) {
        auto response = ExtensionScheme::respond(made.get(), {c.url, c.possibleOrigins, c.origin});
        EXPECT_EQ(response.status, c.status) << c.what;
        // A refusal never carries content: every 404 has an empty body, whether the file is
        // missing or forbidden, so the two cannot be told apart.
        if (response.status == 404) {
            EXPECT_TRUE(response.body.empty()) << c.what;
        }
    }
    auto page = ExtensionScheme::respond(made.get(), {base + "page.html", {origin}, std::nullopt});
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_EQ(page.body, "<p>page</p>");
    // The manifest sets no policy, so the page's policy is the default. The served header joins
    // it, after a comma, with a limit that here equals the default as well.
    EXPECT_EQ(page.headers["Content-Security-Policy"],
              std::string(webext::defaultExtensionPagesPolicy) + ", " + webext::defaultExtensionPagesPolicy);
    auto shared = ExtensionScheme::respond(made.get(), {base + "images/a.png", {site}, site});
    // A web-accessible fetch from a site is answered with that site as
    // Access-Control-Allow-Origin.
    EXPECT_EQ(shared.headers["Access-Control-Allow-Origin"], site);
    // Without a context there is nothing to serve, so the answer is 404.
    EXPECT_EQ(ExtensionScheme::respond(nullptr, {base + "page.html", {origin}, std::nullopt}).status, 404);
    auto other = context("");
    // With another identifier the context's base host changes, so URLs under the first context's
    // base no longer reach it.
    other->setUniqueIdentifier("pejdijmoenmkgeppbflobdenhhabjlaj");
    EXPECT_EQ(ExtensionScheme::respond(other.get(), {base + "page.html", {origin}, std::nullopt}).status,
              404);
}

TEST(ExtensionScheme, DocumentsGetTheRuntimesLimitAndUnderHttpsOnlyNoPlainWebSockets) {
    // servedPolicy appends extensionPagesPolicyLimit for the given number after the manifest's own
    // policy, separated by a comma, so both apply. When a set of hosts is given, a connect-src
    // directive follows that allows wss:, but plain ws: only to the listed names at any port, in
    // sorted order. ::1 and names holding ; or , are dropped, since those characters separate
    // directives and policies in the header.
    EXPECT_EQ(ExtensionScheme::servedPolicy("script-src 'self' 'unsafe-eval'", 2, std::nullopt),
              "script-src 'self' 'unsafe-eval', " + webext::extensionPagesPolicyLimit("", 2));
    // Only host names become sources; nothing else reaches the header.
    EXPECT_EQ(
        ExtensionScheme::servedPolicy("script-src 'self'", 3,
                                      std::set<std::string>{"localhost", "a.example", "::1", "x;y", "b,c"}),
        "script-src 'self', " + std::string(webext::defaultExtensionPagesPolicy) +
            ", connect-src 'self' chrome-extension: http: https: wss: blob: data: ws://a.example:* "
            "ws://localhost:*");
}

TEST(PageDocuments, HoldTheOriginsOfEveryFrameShownSinceTheMainDocument) {
    using webext::PageDocuments;
    auto url = [](const char* text) { return *platform::Url::parse(text); };
    const std::string unknown = PageDocuments::unknownOrigin;
    // A new page starts with only the unknown origin, before any main document is known.
    PageDocuments page;
    EXPECT_EQ(page.origins(), std::set<std::string>{unknown});
    EXPECT_FALSE(page.awaitingMainDocument());

    // Starting a main load only marks the page as waiting. The origins change at the commit, not
    // when the new main document is about to be shown.
    page.mainLoadStarted();
    EXPECT_TRUE(page.awaitingMainDocument());
    page.aboutToShow(url("chrome-extension://abc/page.html"), PageDocuments::Frame::main);
    // The old page runs on until the new document replaces it.
    EXPECT_EQ(page.origins(), std::set<std::string>{unknown});
    page.mainCommitted();
    EXPECT_FALSE(page.awaitingMainDocument());
    EXPECT_EQ(page.origins(), std::set<std::string>{"chrome-extension://abc"});

    // A subframe adds its scheme, host and port, with path, query and fragment dropped; a data:
    // URL adds the unknown origin instead.
    page.aboutToShow(url("http://127.0.0.1:8000/framed?x#y"), PageDocuments::Frame::sub);
    page.aboutToShow(url("data:text/html,hello"), PageDocuments::Frame::sub);
    EXPECT_EQ(page.origins(),
              (std::set<std::string>{"chrome-extension://abc", "http://127.0.0.1:8000", unknown}));

    // A new document empties the page of its frames; one shown without the engine asking
    // (restored from the back-forward cache) may hold any.
    page.mainLoadStarted();
    page.aboutToShow(url("https://Site.example/"), PageDocuments::Frame::main);
    page.mainCommitted();
    EXPECT_EQ(page.origins(), std::set<std::string>{"https://site.example"});
    // record returns the set the page keeps, as a pointer shared with the page, so frames shown
    // later on that document still add to it.
    auto siteRecord = page.record();
    // A commit with no aboutToShow before it marks the document as shown without asking and
    // reduces the origins to the unknown one.
    page.mainLoadStarted();
    page.mainCommitted();
    EXPECT_TRUE(page.shownWithoutAsking());
    EXPECT_EQ(page.origins(), std::set<std::string>{unknown});
    // Back from the back-forward cache with the record its history entry kept; the page
    // left keeps its own.
    page.restore(siteRecord);
    EXPECT_FALSE(page.shownWithoutAsking());
    EXPECT_EQ(page.origins(), std::set<std::string>{"https://site.example"});
    // After a restore, the page writes into the restored record itself, which is why the ads frame
    // appears in siteRecord.
    page.aboutToShow(url("https://ads.example/"), PageDocuments::Frame::sub);
    EXPECT_EQ(*siteRecord, (std::set<std::string>{"https://ads.example", "https://site.example"}));
    page.mainLoadStarted();
    page.aboutToShow(url("https://next.example/"), PageDocuments::Frame::main);
    page.mainCommitted();
    // A restore after a document that was announced through aboutToShow leaves both the page's
    // origins and the record unchanged.
    page.restore(siteRecord);
    EXPECT_EQ(page.origins(), std::set<std::string>{"https://next.example"});
    EXPECT_EQ(siteRecord->size(), 2u);

    // Past the bound, further origins count as unknown.
    page.mainLoadStarted();
    page.aboutToShow(url("https://site.example/"), PageDocuments::Frame::main);
    page.mainCommitted();
    // This shows keptOrigins + 5 subframes on top of the main origin. The set stops at keptOrigins
    // named origins plus the unknown one, and the main document's origin survives the overflow.
    for (std::size_t i = 0; i < PageDocuments::keptOrigins + 5; ++i)
        page.aboutToShow(url(("https://frame" + std::to_string(i) + ".example/").c_str()),
                         PageDocuments::Frame::sub);
    auto origins = page.origins();
    EXPECT_EQ(origins.size(), PageDocuments::keptOrigins + 1);
    EXPECT_TRUE(origins.count(unknown));
    EXPECT_TRUE(origins.count("https://site.example"));
}

TEST(ExtensionScheme, MimeTypes) {
    // The extension is matched regardless of case and is read only from the file name, so
    // dir.d/file has none and gets application/octet-stream.
    EXPECT_EQ(ExtensionScheme::mimeType("a/b.JS"), "text/javascript");
    EXPECT_EQ(ExtensionScheme::mimeType("popup.html"), "text/html");
    EXPECT_EQ(ExtensionScheme::mimeType("x.wasm"), "application/wasm");
    EXPECT_EQ(ExtensionScheme::mimeType("noextension"), "application/octet-stream");
    EXPECT_EQ(ExtensionScheme::mimeType("dir.d/file"), "application/octet-stream");
}

#include "webext/Bridge.h"

// Each case is a whole message text; valid means readMessage returns a value.
TEST(Bridge, ReadsOnlyWellFormedMessages) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The header on the first line; a call's arguments and a listen request's outcomes after it.
    const std::string call =
        R"({"op":"call","instance":"i","api":"runtime","method":"getPlatformInfo","href":"https://a/","top":true})";
    // A minimal listen header with no argument line, reused below with lines appended.
    const std::string listen = R"({"op":"listen","instance":"i","href":"http://a/","top":true})";
    // Rows fix the header rules. It must be one JSON object of a known op, with a string api, a
    // non-empty instance that is not too long (the 70-character one is refused), an href that
    // parses as a URL and a boolean top. entry must be a non-negative integer written plainly,
    // with no leading zero, exponent or fraction, and below 2^64. A match takes no argument line,
    // and a call's or listen's argument line must be one array. Trailing text, invalid UTF-8, or
    // an array nested maximumJsonDepth levels inside the header object refuses the whole message.
    const Case cases[] = {
        {call + "\n[]", true},
        {call, true},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"https://a/","top":false})"
         "\n[1, {\"a\": [2]}]",
         true},
        {R"({"op":"match","instance":"i","entry":2,"href":"http://a/","top":true})", true},
        {listen, true},
        {R"([])", false},
        {R"("text")", false},
        {R"({"op":"eval","instance":"i","href":"http://a/","top":true})", false},
        {call + "\n{}", false},
        {call + "\n[1,", false},
        {call + "\n[1] [2]", false},
        {R"({"op":"call","instance":"i","api":1,"method":"m","href":"https://a/","top":true})", false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"not a url","top":true})", false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"https://a/","top":"yes"})",
         false},
        {R"({"op":"match","instance":"i","entry":-1,"href":"http://a/","top":true})", false},
        {R"({"op":"match","instance":"i","entry":1.5,"href":"http://a/","top":true})", false},
        {R"({"op":"match","instance":"i","entry":1,"href":"http://a/","top":true})"
         "\n[]",
         false},
        {R"({"op":"listen","href":"http://a/","top":true})", false},
        {R"({"op":"gone","instance":"i","href":"http://a/","top":true})", true},
        {R"({"op":"listen","instance":"","href":"http://a/","top":true})", false},
        {R"({"op":"listen","instance":"0123456789012345678901234567890123456789012345678901234567890123456789","href":"http://a/","top":true})",
         false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":false})"
         "\n[[1,{\"handled\":false}]]",
         true},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":"no"})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"tabs":"no"})", false},
        {listen + "\n{}", false},
        {listen + "\n[7, [1]]", true},
        // Members the reader does not know may hold anything; those it reads keep their types,
        // the last of two alike counts, and the header is one object within the nesting limit.
        {R"({"op":"listen","instance":"i","extra":{"a":[1,{"op":"eval"}]},"href":"http://a/","top":true})",
         true},
        {R"({"op":"listen","instance":{"i":1},"href":"http://a/","top":true})", false},
        {R"({"op":"listen","instance":["i"],"href":"http://a/","top":true})", false},
        {R"({"op":"eval","op":"listen","instance":"i","href":"http://a/","top":true})", true},
        {R"({"op":"listen","op":"eval","instance":"i","href":"http://a/","top":true})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true} {})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"origin":null,"activation":null})",
         true},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"activation":1})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":null})", false},
        // Escapes, other characters and other spacing read the same as the plain form.
        {R"( { "op" : "listen" , "instance" : "\u0069" , "href" : "http:\/\/a\/" , "top" : true } )", true},
        {"{\"op\":\"listen\",\"instance\":\"i\",\"href\":\"http://a/\",\"top\":true,\"origin\":\"http://"
         "\xc3\xa9.example\"}",
         true},
        {"{\"op\":\"listen\",\"instance\":\"i\",\"href\":\"http://a/\",\"top\":true,\"origin\":\"\xff\"}",
         false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":truex})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true)", false},
        {R"({})", false},
        {R"({"op":"match","instance":"i","entry":01,"href":"http://a/","top":true})", false},
        {R"({"op":"match","instance":"i","entry":1e0,"href":"http://a/","top":true})", false},
        {R"({"op":"match","instance":"i","entry":18446744073709551616,"href":"http://a/","top":true})",
         false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"x":)" +
             std::string(platform::maximumJsonDepth, '[') + std::string(platform::maximumJsonDepth, ']') +
             "}",
         false},
        // A message's value is handed on, checked but unread: it must be JSON all the same.
        {R"({"op":"call","instance":"i","api":"runtime","method":"sendMessage","href":"https://a/","top":true})"
         "\n[{\"a\":1]",
         false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"sendMessage","href":"https://a/","top":true})"
         "\n[" +
             std::string(platform::maximumJsonDepth + 1, '[') +
             std::string(platform::maximumJsonDepth + 1, ']') + "]",
         false},
    };
    // Only whether a message is returned is checked here; its fields are checked below.
    for (const auto& c : cases)
        EXPECT_EQ(webext::Bridge::readMessage(c.text).has_value(), c.valid) << c.text;
    // An instance of maximumMessageSize characters alone puts the text past the size limit, so the
    // message is refused whatever it says.
    std::string huge = R"({"op":"listen","instance":")" +
                       std::string(webext::Bridge::maximumMessageSize, 'x') +
                       R"(","href":"http://a/","top":true})";
    EXPECT_FALSE(webext::Bridge::readMessage(huge));

    // A listen request says whether storage changes and tab events are wanted (yes unless it
    // says no) and carries the outcomes of the last batch's messages; entries of another shape
    // are left out.
    auto plain = webext::Bridge::readMessage(listen);
    // With no storage or tabs members, both kinds of event are wanted.
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->storageEvents);
    EXPECT_TRUE(plain->tabEvents);
    EXPECT_TRUE(plain->messageResults.empty());
    // Of this batch only [4, ...] and [5, ..., response] are kept. Negative, fractional, exponent
    // and 2^64 identifiers, a bare number, an object and an entry without an outcome are each left
    // out without refusing the message.
    auto quiet = webext::Bridge::readMessage(
        R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":false})"
        "\n[[4,{\"handled\":true}], [5, {\"handled\":true,\"hasResponse\":true}, {\"a\" : [1, \"]\\\",\", "
        "2]}], [-1, "
        "{}], 3, [1.0, {}], [1e2, {}], [18446744073709551616, {}], {\"0\": 1}, [6]]");
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->storageEvents);
    EXPECT_TRUE(quiet->tabEvents);
    auto noTabs = webext::Bridge::readMessage(
        R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":true,"tabs":false})");
    ASSERT_TRUE(noTabs);
    EXPECT_TRUE(noTabs->storageEvents);
    EXPECT_FALSE(noTabs->tabEvents);
    // The response is kept as its exact text, spacing included; the escaped quote and the bracket
    // inside the string do not end it early.
    ASSERT_EQ(quiet->messageResults.size(), 2u);
    EXPECT_EQ(quiet->messageResults[0].identifier, 4u);
    EXPECT_FALSE(quiet->messageResults[0].response);
    EXPECT_EQ(quiet->messageResults[1].identifier, 5u);
    EXPECT_EQ(quiet->messageResults[1].response, R"({"a" : [1, "]\",", 2]})");

    auto escaped = webext::Bridge::readMessage(
        R"({"op":"match","instance":"\u0069","entry":3,"href":"http:\/\/a\/","top":false,"origin":"\"o\""})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->instance, "i");
    EXPECT_EQ(escaped->href.string(), "http://a/");
    EXPECT_EQ(escaped->origin, "\"o\"");
    EXPECT_EQ(escaped->entry, 3u);
    EXPECT_FALSE(escaped->top);

    // The value a message hands on is kept as its text, the other arguments read.
    auto sent = webext::Bridge::readMessage(
        R"({"op":"call","instance":"i","api":"tabs","method":"sendMessage","href":"https://a/","top":true})"
        "\n[ 3 , \"a,b\" , {\"frameId\":0} ]");
    // For sendMessage, the value being sent, which is the second argument, is replaced by null in
    // args and kept as its raw JSON text in payload. The comma inside the string does not split
    // it.
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->args, platform::parseJson(R"([3, null, {"frameId": 0}])"));
    EXPECT_EQ(sent->payload, R"("a,b")");

    // A response nested past the limit, on its own or with a "listen" request, is read as its
    // sender's error; the request stands and its other outcomes count. A message nested as
    // deeply is still refused: its sender learns so at once.
    const std::string tooDeep =
        std::string(platform::maximumJsonDepth + 1, '[') + std::string(platform::maximumJsonDepth + 1, ']');
    // deepest sits exactly at the nesting limit, while tooDeep goes one level past it.
    const std::string deepest =
        std::string(platform::maximumJsonDepth, '[') + std::string(platform::maximumJsonDepth, ']');
    // This is the outcome put in place of a response too deep to read: handled, with an error
    // naming the limit, and with hasResponse dropped.
    const platform::Json unreadable = {
        {"handled", true},
        {"error",
         "The response is nested more than " + std::to_string(platform::maximumJsonDepth) + " levels deep."}};
    const platform::Json answered = {{"handled", true}, {"hasResponse", true}};
    const std::string result =
        R"({"op":"call","instance":"i","api":"runtime","method":"messageResult","href":"https://a/","top":true})";
    // A messageResult call with a too-deep response is accepted. Its response becomes null in
    // args, the outcome is replaced by the error, and there is no payload.
    auto alone = webext::Bridge::readMessage(result + "\n[8, {\"handled\":true,\"hasResponse\":true}, " +
                                             tooDeep + "]");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->args, platform::Json::array({8, unreadable, nullptr}));
    EXPECT_FALSE(alone->payload);
    // At the limit, the response is kept as payload and the outcome stands unchanged.
    auto kept = webext::Bridge::readMessage(result + "\n[8, {\"handled\":true,\"hasResponse\":true}, " +
                                            deepest + "]");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->args, platform::Json::array({8, answered, nullptr}));
    EXPECT_EQ(kept->payload, deepest);
    // In a listen batch each entry is judged alone: the too-deep one becomes an error outcome, and
    // the other keeps its response.
    auto batch =
        webext::Bridge::readMessage(listen + "\n[[4, {\"handled\":true,\"hasResponse\":true}, " + tooDeep +
                                    "], [5, {\"handled\":true,\"hasResponse\":true}, " + deepest + "]]");
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->messageResults.size(), 2u);
    EXPECT_EQ(batch->messageResults[0].identifier, 4u);
    EXPECT_EQ(batch->messageResults[0].outcome, unreadable);
    EXPECT_FALSE(batch->messageResults[0].response);
    EXPECT_EQ(batch->messageResults[1].identifier, 5u);
    EXPECT_EQ(batch->messageResults[1].outcome, answered);
    EXPECT_EQ(batch->messageResults[1].response, deepest);
    // A sendMessage value nested past the limit refuses the whole message, so the sending page
    // learns of it at once, instead of a receiver getting an error later.
    EXPECT_FALSE(webext::Bridge::readMessage(
        R"({"op":"call","instance":"i","api":"tabs","method":"sendMessage","href":"https://a/","top":true})"
        "\n[3, " +
        tooDeep + "]"));
    // A response that is not JSON at all refuses the message; only excess depth is turned into an
    // error outcome.
    EXPECT_FALSE(webext::Bridge::readMessage(result + "\n[8, {\"handled\":true}, [1,]]"));
}
