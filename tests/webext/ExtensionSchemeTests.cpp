#include <gtest/gtest.h>

#include "webext/ExtensionScheme.h"
#include "webext/WebExtensionContext.h"

using webext::ExtensionScheme;

namespace {

std::shared_ptr<webext::WebExtensionContext> context(const std::string& manifestExtra) {
    auto extension = webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles({
        {"manifest.json", R"({"manifest_version": 3, "name": "A", "version": "1")" + manifestExtra + "}"},
        {"page.html", "<p>page</p>"},
        {"secret.json", "{}"},
        {"images/a.png", "png"},
        {"js/a b.js", "js"},
    }));
    EXPECT_TRUE(extension->errors().empty());
    auto made = std::make_shared<webext::WebExtensionContext>(extension);
    made->setUniqueIdentifier("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E11");
    return made;
}

} // namespace

TEST(WebExtensionContext, BaseHostIsLowerCaseLettersAndStable) {
    auto unpacked = context("");
    std::string host = unpacked->baseHost();
    EXPECT_EQ(host.size(), 32u);
    EXPECT_EQ(host.find_first_not_of("abcdefghijklmnop"), std::string::npos);
    EXPECT_EQ(host, webext::WebExtensionContext::baseHostFor("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E11"));
    EXPECT_NE(host, webext::WebExtensionContext::baseHostFor("0F8A7C64-36A4-4D0C-9E7A-2D8A2B0F5E12"));
    EXPECT_EQ(unpacked->baseURL().string(), "chrome-extension://" + host + "/");
    // A store id is its own base host.
    EXPECT_EQ(webext::WebExtensionContext::baseHostFor("pejdijmoenmkgeppbflobdenhhabjlaj"),
              "pejdijmoenmkgeppbflobdenhhabjlaj");
}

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
    struct Case {
        const char* what;
        std::string url;
        std::optional<std::string> viewURL;
        std::optional<std::string> origin;
        int status;
    };
    const Case cases[] = {
        {"own page", base + "page.html", base + "page.html", std::nullopt, 200},
        {"own fetch", base + "secret.json", base + "page.html", origin, 200},
        {"escaped name", base + "js/a%20b.js", base + "page.html", std::nullopt, 200},
        {"missing file", base + "none.html", base + "page.html", std::nullopt, 404},
        {"traversal", base + "images/%2e%2e/secret.json", "http://127.0.0.1:8000/", std::nullopt, 404},
        {"traversal on own page", base + "js/..%2fsecret.json", base + "page.html", std::nullopt, 404},
        {"web page, accessible file", base + "images/a.png", "http://127.0.0.1:8000/x", std::nullopt, 200},
        {"web page fetch, accessible file", base + "images/a.png", "http://127.0.0.1:8000/x",
         "http://127.0.0.1:8000", 200},
        {"web page, other file", base + "secret.json", "http://127.0.0.1:8000/x", std::nullopt, 404},
        {"web page of another site", base + "images/a.png", "https://other.example/", std::nullopt, 404},
        {"foreign frame inside own page", base + "secret.json", base + "page.html", "https://other.example",
         404},
        {"no view", base + "images/a.png", std::nullopt, std::nullopt, 404},
        {"opaque origin", base + "images/a.png", "http://127.0.0.1:8000/x", "null", 404},
    };
    for (const auto& c : cases) {
        auto response = ExtensionScheme::respond(made.get(), {c.url, c.viewURL, c.origin});
        EXPECT_EQ(response.status, c.status) << c.what;
        if (response.status == 404) {
            EXPECT_TRUE(response.body.empty()) << c.what;
        }
    }
    auto page = ExtensionScheme::respond(made.get(), {base + "page.html", base + "page.html", std::nullopt});
    EXPECT_EQ(page.contentType, "text/html");
    EXPECT_EQ(page.body, "<p>page</p>");
    EXPECT_EQ(page.headers["Content-Security-Policy"], webext::defaultExtensionPagesPolicy);
    auto shared = ExtensionScheme::respond(
        made.get(), {base + "images/a.png", "http://127.0.0.1:8000/x", std::string("http://127.0.0.1:8000")});
    EXPECT_EQ(shared.headers["Access-Control-Allow-Origin"], "http://127.0.0.1:8000");
    EXPECT_EQ(
        ExtensionScheme::respond(nullptr, {base + "page.html", base + "page.html", std::nullopt}).status,
        404);
    auto other = context("");
    other->setUniqueIdentifier("pejdijmoenmkgeppbflobdenhhabjlaj");
    EXPECT_EQ(
        ExtensionScheme::respond(other.get(), {base + "page.html", base + "page.html", std::nullopt}).status,
        404);
}

TEST(ExtensionScheme, MimeTypes) {
    EXPECT_EQ(ExtensionScheme::mimeType("a/b.JS"), "text/javascript");
    EXPECT_EQ(ExtensionScheme::mimeType("popup.html"), "text/html");
    EXPECT_EQ(ExtensionScheme::mimeType("x.wasm"), "application/wasm");
    EXPECT_EQ(ExtensionScheme::mimeType("noextension"), "application/octet-stream");
    EXPECT_EQ(ExtensionScheme::mimeType("dir.d/file"), "application/octet-stream");
}

#include "webext/Bridge.h"

TEST(Bridge, ReadsOnlyWellFormedMessages) {
    struct Case {
        const char* json;
        bool valid;
    };
    const Case cases[] = {
        {R"({"op":"call","instance":"i","api":"runtime","method":"getPlatformInfo","args":[],"href":"https://a/","top":true})",
         true},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"https://a/","top":false})",
         true},
        {R"({"op":"match","instance":"i","entry":2,"href":"http://a/","top":true})", true},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true})", true},
        {R"([])", false},
        {R"("text")", false},
        {R"({"op":"eval","instance":"i","href":"http://a/","top":true})", false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","args":{},"href":"https://a/","top":true})",
         false},
        {R"({"op":"call","instance":"i","api":1,"method":"m","href":"https://a/","top":true})", false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"not a url","top":true})", false},
        {R"({"op":"call","instance":"i","api":"runtime","method":"m","href":"https://a/","top":"yes"})",
         false},
        {R"({"op":"match","instance":"i","entry":-1,"href":"http://a/","top":true})", false},
        {R"({"op":"match","instance":"i","entry":1.5,"href":"http://a/","top":true})", false},
        {R"({"op":"listen","href":"http://a/","top":true})", false},
        {R"({"op":"gone","instance":"i","href":"http://a/","top":true})", true},
        {R"({"op":"listen","instance":"","href":"http://a/","top":true})", false},
        {R"({"op":"listen","instance":"0123456789012345678901234567890123456789012345678901234567890123456789","href":"http://a/","top":true})",
         false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":false,"results":[[1,{"handled":false}]]})",
         true},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":"no"})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"results":{}})", false},
        {R"({"op":"listen","instance":"i","href":"http://a/","top":true,"results":[7]})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webext::Bridge::readMessage(c.json).has_value(), c.valid) << c.json;
    std::string huge = R"({"op":"listen","instance":")" +
                       std::string(webext::Bridge::maximumMessageSize, 'x') +
                       R"(","href":"http://a/","top":true})";
    EXPECT_FALSE(webext::Bridge::readMessage(huge));

    // A listen request says whether storage changes are wanted (yes unless it says no) and
    // carries the outcomes of the last batch's messages.
    auto plain =
        webext::Bridge::readMessage(R"({"op":"listen","instance":"i","href":"http://a/","top":true})");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->storageEvents);
    EXPECT_TRUE(plain->messageResults.empty());
    auto quiet = webext::Bridge::readMessage(
        R"({"op":"listen","instance":"i","href":"http://a/","top":true,"storage":false,"results":[[4,{"handled":true}],[5,{"handled":false}]]})");
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->storageEvents);
    ASSERT_EQ(quiet->messageResults.size(), 2u);
    EXPECT_EQ(quiet->messageResults[1][0], 5);
}
