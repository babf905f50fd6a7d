/*
 * Checks how extension manifests and packages are read and checked, with each input built as JSON
 * text in the test itself. Text parsed directly by Manifest::parse fails with platform::Error,
 * which parseError turns into its message. Whole packages come from an in-memory path-to-content
 * map through extension(), and their problems are read from errors() instead of being thrown. The
 * tests also cover localized messages, which features the browser does not offer, the content
 * security policy helpers and the cross-origin allow list built from granted host permissions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Error.h"
#include "webext/CrossOriginAccess.h"
#include "webext/ExtensionResources.h"
#include "webext/Locales.h"
#include "webext/Manifest.h"
#include "webext/OfferedFeatures.h"
#include "webext/WebExtension.h"
#include "webext/WebExtensionContext.h"

using webext::ExtensionResources;
using webext::Manifest;

namespace {

// An empty result means the text parsed; any refusal comes back as its message for exact
// comparison.
std::string parseError(const std::string& json) {
    try {
        Manifest::parse(json);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

// The map is the whole package, so any file the manifest names but the map lacks counts as
// missing.
std::shared_ptr<webext::WebExtension> extension(std::map<std::string, std::string> files) {
    return webext::WebExtension::fromResources(ExtensionResources::fromFiles(std::move(files)));
}

} // namespace

// Every entry must be refused with some message: bad JSON, a missing, string or out-of-range
// manifest_version, a missing or blank name, versions with five parts, letters, a leading zero, an
// empty part or a part of 65536, bad match patterns, malformed content scripts, paths leaving the
// package, unsafe policies and a non-numeric icon size.
TEST(Manifest, ManifestsThatMustFail) {
    const char* invalid[] = {
        "",
        "{",
        "[]",
        R"({"name": "A", "version": "1"})",
        R"({"manifest_version": 1, "name": "A", "version": "1"})",
        R"({"manifest_version": 4, "name": "A", "version": "1"})",
        R"({"manifest_version": "3", "name": "A", "version": "1"})",
        R"({"manifest_version": 3, "version": "1"})",
        R"({"manifest_version": 3, "name": "  ", "version": "1"})",
        R"({"manifest_version": 3, "name": 5, "version": "1"})",
        R"({"manifest_version": 3, "name": "A"})",
        R"({"manifest_version": 3, "name": "A", "version": "1.2.3.4.5"})",
        R"({"manifest_version": 3, "name": "A", "version": "1.a"})",
        R"({"manifest_version": 3, "name": "A", "version": "01"})",
        R"({"manifest_version": 3, "name": "A", "version": "1..2"})",
        R"({"manifest_version": 3, "name": "A", "version": "65536"})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "host_permissions": ["https://*example.com/*"]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "host_permissions": "<all_urls>"})",
        R"({"manifest_version": 2, "name": "A", "version": "1", "permissions": ["http://"]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "permissions": [1]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"js": ["a.js"]}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"matches": ["foo"], "js": ["a.js"]}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"matches": ["<all_urls>"]}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"matches": ["<all_urls>"], "js": ["../a.js"]}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"matches": ["<all_urls>"], "js": ["a.js"], "run_at": "later"}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": [{"matches": ["<all_urls>"], "js": ["a.js"], "world": "USER_SCRIPT"}]})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_scripts": {"matches": ["<all_urls>"]}})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "background": {"service_worker": "../bg.js"}})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_security_policy": {"extension_pages": "script-src 'self' https://cdn.example.com"}})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_security_policy": {"extension_pages": "script-src 'self' 'unsafe-eval'"}})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "content_security_policy": {"extension_pages": "default-src 'self' 'unsafe-inline'"}})",
        R"({"manifest_version": 2, "name": "A", "version": "1", "content_security_policy": "script-src *"})",
        R"({"manifest_version": 3, "name": "A", "version": "1", "icons": {"big": "a.png"}})",
    };
    for (const char* json : invalid)
        EXPECT_FALSE(parseError(json).empty()) << json;
    // Only these two messages are pinned exactly; the loop above checks only that a message
    // exists.
    EXPECT_EQ(parseError("{"), "The manifest is not valid JSON.");
    // The 100000 brackets are balanced, so the text is valid JSON, yet the depth message is
    // expected rather than the JSON one.
    EXPECT_EQ(parseError(R"({"manifest_version": 3, "name": "A", "version": "1", "deep": )" +
                         std::string(100000, '[') + std::string(100000, ']') + "}"),
              "The manifest is nested more than 512 levels deep.");
}

TEST(Manifest, CommentsOutsideStringsAreSkipped) {
    // manifest.json may carry `//` and `/* */` comments; what looks like one inside a string
    // is the string's.
    struct Case {
        const char* json;
        const char* name; // empty: refused
    };
    // The accepted cases cover line and block comments, comment-like text inside strings (even
    // after an escaped quote), and CRLF line ends with a quote inside a comment; an unclosed block
    // comment and a lone slash must be refused.
    const Case cases[] = {
        {"// Required\n{\"manifest_version\": 3, // the version\n \"name\": \"A\", \"version\": \"1\"}", "A"},
        {"{\"manifest_version\": 3, /* a\n block */ \"name\": \"B\", \"version\": \"1\"} // last line", "B"},
        {"{\"manifest_version\": 3, \"name\": \"http://c.example/ /* kept */\", \"version\": \"1\"}",
         "http://c.example/ /* kept */"},
        {"{\"manifest_version\": 3, \"name\": \"q\\\" // kept\", \"version\": \"1\"}", "q\" // kept"},
        {"{\"manifest_version\": 3,\r\n// a comment with \" a quote\r\n\"name\": \"D\", \"version\": \"1\"}",
         "D"},
        {"{\"manifest_version\": 3, \"name\": \"E\", \"version\": \"1\"} /* never closed", ""},
        {"{\"manifest_version\": 3, \"name\": \"F\" / \"version\": \"1\"}", ""},
    };
    for (const auto& item : cases) {
        // The refused cases must fail as invalid JSON, not with some other message.
        if (!*item.name) {
            EXPECT_EQ(parseError(item.json), "The manifest is not valid JSON.") << item.json;
            continue;
        }
        EXPECT_EQ(parseError(item.json), "") << item.json;
        // Manifest::parse throws on failure, so it runs only after parseError found none, keeping
        // a bad case to the one failed expectation above.
        if (parseError(item.json).empty()) {
            EXPECT_EQ(Manifest::parse(item.json).name, item.name) << item.json;
        }
    }
    // A comment hides nothing from the depth limit, and a quote in one opens no string.
    EXPECT_EQ(parseError("{\"manifest_version\": 3, \"name\": \"A\", \"version\": \"1\", // \"\n \"deep\": " +
                         std::string(1000, '[') + std::string(1000, ']') + "}"),
              "The manifest is nested more than 512 levels deep.");

    // The same in the localized messages.
    auto made = extension({
        {"manifest.json", "{\"manifest_version\": 3, \"name\": \"__MSG_appName__\", \"version\": \"1\",\n"
                          "  // the messages' folder\n  \"default_locale\": \"en\"}"},
        {"_locales/en/messages.json", "{\n  // Shown in the Extensions menu.\n"
                                      "  \"appName\": {\"message\": \"Commented\" /* short */}\n}"},
    });
    // The streamed message is built only when the assertion fails, so front() runs only on a
    // non-empty list.
    ASSERT_TRUE(made->errors().empty()) << made->errors().front().message();
    EXPECT_EQ(made->displayName(), "Commented");
}

TEST(Manifest, PackageLimitsForTheManifestAndEachScript) {
    const std::string head = R"({"manifest_version": 3, "name": "A", "version": "1")";
    auto firstError = [](const std::shared_ptr<webext::WebExtension>& made) {
        return made->errors().empty() ? std::string() : made->errors().front().message();
    };
    // A manifest just within the limit loads; one byte more does not.
    std::string padded = head + R"(, "description": ")";
    // The closing quote and brace add 2 bytes, so padded, filler and `"}` come to exactly
    // maximumManifestSize.
    std::string fits = padded + std::string(webext::maximumManifestSize - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(fits.size(), webext::maximumManifestSize);
    EXPECT_EQ(firstError(extension({{"manifest.json", fits}})), "");
    // A filler as long as the whole limit puts the text well past it; the message names the limit
    // as 1 MB.
    EXPECT_EQ(firstError(extension(
                  {{"manifest.json", padded + std::string(webext::maximumManifestSize, 'x') + "\"}"}})),
              "The manifest is larger than 1 MB.");

    // The service worker and both content scripts are subject to the per-script limit; each of the
    // next two cases puts one file at maximumScriptSize + 1 bytes.
    const std::string scripts = head + R"(, "background": {"service_worker": "bg.js"},
        "content_scripts": [{"matches": ["<all_urls>"], "js": ["small.js", "big.js"]}]})";
    std::string big(webext::maximumScriptSize + 1, ';');
    EXPECT_EQ(
        firstError(extension({{"manifest.json", scripts}, {"bg.js", ""}, {"small.js", ""}, {"big.js", big}})),
        "The script “big.js” is larger than 16 MB.");
    EXPECT_EQ(
        firstError(extension({{"manifest.json", scripts}, {"bg.js", big}, {"small.js", ""}, {"big.js", ""}})),
        "The script “bg.js” is larger than 16 MB.");
    // Back to exactly maximumScriptSize: two files of that size load together, so the limit
    // applies to each script, not to their sum.
    big.pop_back();
    EXPECT_EQ(firstError(
                  extension({{"manifest.json", scripts}, {"bg.js", big}, {"small.js", ""}, {"big.js", big}})),
              "");
}

TEST(Manifest, ReadsTheKeysTheRuntimeUses) {
    auto manifest = Manifest::parse(R"({
        "manifest_version": 2, "name": "__MSG_name__", "version": "1.0.2",
        "permissions": ["storage", "https://*.example.com/*", "tabs"],
        "optional_permissions": ["http://opt.example/*", "alarms"],
        "content_scripts": [{"matches": ["<all_urls>"], "exclude_matches": ["https://skip.example/*"],
                             "js": ["/js/a.js"], "css": ["./b.css"], "run_at": "document_start", "all_frames": true,
                             "match_about_blank": true},
                            {"matches": ["<all_urls>"], "js": ["page.js"], "world": "MAIN"}],
        "web_accessible_resources": ["images/*"],
        "background": {"scripts": ["bg.js"]},
        "browser_action": {"default_popup": "popup.html", "default_title": "T", "default_icon": "i.png"},
        "unknown_key": {"anything": true},
        "content_security_policy": "script-src 'self'; object-src 'self'"
    })");
    EXPECT_EQ(manifest.manifestVersion, 2);
    // In version 2, site patterns among permissions go to hostPermissions, and only API names stay
    // in permissions.
    EXPECT_EQ(manifest.permissions, (std::set<std::string>{"storage", "tabs"}));
    ASSERT_EQ(manifest.hostPermissions.size(), 1u);
    EXPECT_EQ(manifest.hostPermissions[0].string(), "https://*.example.com/*");
    EXPECT_EQ(manifest.optionalPermissions, (std::set<std::string>{"alarms"}));
    ASSERT_EQ(manifest.contentScripts.size(), 2u);
    const auto& script = manifest.contentScripts[0];
    // The leading "/" and "./" are dropped from script and style paths.
    EXPECT_EQ(script.js, (std::vector<std::string>{"js/a.js"}));
    EXPECT_EQ(script.css, (std::vector<std::string>{"b.css"}));
    EXPECT_EQ(script.runAt, webext::ContentScript::RunAt::documentStart);
    EXPECT_TRUE(script.allFrames);
    EXPECT_TRUE(script.matchAboutBlank);
    EXPECT_FALSE(script.matchOriginAsFallback);
    // Without "world" a script runs in the isolated world; "MAIN" selects the main world.
    EXPECT_EQ(script.world, webext::ContentScript::World::isolated);
    EXPECT_EQ(manifest.contentScripts[1].world, webext::ContentScript::World::main);
    ASSERT_EQ(manifest.webAccessibleResources.size(), 1u);
    // A version 2 bare list of paths makes resources reachable from any page.
    EXPECT_TRUE(manifest.webAccessibleResources[0].anyPage);
    ASSERT_TRUE(manifest.action);
    EXPECT_EQ(manifest.action->defaultPopup, "popup.html");
    // A single string default_icon is kept under the key 0.
    EXPECT_EQ(manifest.action->defaultIcon.at(0), "i.png");
    // A version 2 policy given as a plain string is kept as written; the unknown key above is
    // ignored without error.
    EXPECT_EQ(manifest.extensionPagesPolicy, "script-src 'self'; object-src 'self'");

    // Manifest version 3 keeps sites out of "permissions".
    auto v3 = Manifest::parse(
        R"({"manifest_version": 3, "name": "A", "version": "1", "permissions": ["<all_urls>", "storage"]})");
    EXPECT_TRUE(v3.hostPermissions.empty());
    EXPECT_EQ(v3.permissions, (std::set<std::string>{"storage"}));
}

// The result is compared as an ordered vector, so both which names are reported and their order
// matter.
TEST(Manifest, WhatTheBrowserDoesNotOfferIsNamed) {
    struct Case {
        const char* keys;
        std::vector<std::string> unoffered;
    } cases[] = {
        {R"("permissions": ["storage", "tabs", "alarms", "scripting", "activeTab", "unlimitedStorage"])", {}},
        // Required and optional alike; sites among an old manifest's permissions are no API.
        {R"("permissions": ["notifications", "storage", "<all_urls>"], "optional_permissions": ["topSites"])",
         {"notifications", "topSites"}},
        {R"("chrome_url_overrides": {"newtab": "new.html"}, "commands": {}, "author": "A",
            "homepage_url": "https://example.com/", "minimum_chrome_version": "110")",
         {"chrome_url_overrides", "commands"}},
    };
    for (const auto& c : cases) {
        auto manifest = Manifest::parse(
            std::string(R"({"manifest_version": 3, "name": "N", "version": "1", )") + c.keys + "}");
        EXPECT_EQ(webext::unofferedFeatures(manifest), c.unoffered) << c.keys;
    }
    // The names are joined with commas after a fixed lead-in and the sentence ends with a full
    // stop.
    EXPECT_EQ(webext::unofferedSentence({"notifications", "topSites"}),
              "This browser does not offer: notifications, topSites.");
}

TEST(Manifest, ExtensionPagePolicies) {
    struct Case {
        const char* policy;
        bool version3;
        bool version2;
    };
    // Each case gives the verdict for version 3, then version 2. Version 2 also accepts
    // 'unsafe-eval' in any case, hashes, https hosts whose only wildcard is a whole leading label,
    // http localhost with a port, and blob:; nonces, 'strict-dynamic', data:, bare schemes and
    // 'unsafe-inline' fail for both. A repeated script-src counts only once, and a script-src
    // overrides default-src for scripts.
    const Case cases[] = {
        {"script-src 'self'; object-src 'self'", true, true},
        {"script-src 'self' 'wasm-unsafe-eval'", true, true},
        {"default-src 'self'", true, true},
        {"default-src *; script-src 'self'", true, true},
        {"script-src 'self'; default-src *", true, true},
        {"SCRIPT-SRC 'SELF'", true, true},
        {"script-src 'none'; script-src *", true, true},
        {"object-src 'self'", false, false},
        {"script-src 'self' 'unsafe-inline'", false, false},
        {"script-src 'self' 'UNSAFE-EVAL'", false, true},
        {"script-src 'self' 'sha256-abc='", false, true},
        {"script-src 'self' https://cdn.example.com", false, true},
        {"script-src 'self' https://*.example.com", false, true},
        {"script-src 'self' http://localhost:8080", false, true},
        {"script-src 'self' http://cdn.example.com", false, false},
        {"script-src 'self' https://*", false, false},
        {"script-src 'self' https://*.com", false, false},
        // A wildcard is allowed only as a whole leading label.
        {"script-src 'self' https://*.*.example.com", false, false},
        {"script-src 'self' https://cdn*.example.com", false, false},
        {"script-src 'self' https://*cdn.example.com", false, false},
        {"script-src 'self' https://cdn.*.example.com", false, false},
        {"script-src 'self' https://cdn.example.*", false, false},
        {"script-src 'self' https://**.example.com", false, false},
        {"script-src 'self' https:", false, false},
        {"script-src 'self' data:", false, false},
        {"script-src 'self' blob:", false, true},
        {"script-src *", false, false},
        {"script-src 'self' 'strict-dynamic'", false, false},
        {"script-src 'self' 'nonce-abc'", false, false},
        // Every directive that governs scripts counts, whatever script-src says.
        {"script-src 'self'; script-src-elem 'self' 'unsafe-inline' http://host", false, false},
        {"script-src 'self'; script-src-attr 'unsafe-inline'", false, false},
        {"script-src 'self'; script-src-elem 'self' https://cdn.example.com", false, true},
        {"script-src 'self'; worker-src https://cdn.example.com", false, true},
        {"script-src 'self'; child-src *", false, false},
        {"script-src 'self'; worker-src 'self'; child-src *", true, true},
        {"default-src 'self'; script-src-elem 'unsafe-inline'", false, false},
        {"script-src-elem 'self'", false, false},
    };
    for (const auto& c : cases) {
        // Both versions are checked for each policy, so a case that differs between them shows
        // which sources only version 2 allows.
        EXPECT_EQ(webext::isSecureExtensionPagesPolicy(c.policy, 3), c.version3) << c.policy;
        EXPECT_EQ(webext::isSecureExtensionPagesPolicy(c.policy, 2), c.version2) << c.policy;
    }
    // Without a script directive the default one is added; a kept policy is always secure.
    EXPECT_EQ(webext::keptExtensionPagesPolicy("object-src 'self';", 3),
              "object-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
    // script-src-elem alone is not a script-src, so the default script-src is still appended.
    EXPECT_EQ(webext::keptExtensionPagesPolicy("script-src-elem 'self'", 3),
              "script-src-elem 'self'; script-src 'self' 'wasm-unsafe-eval'");
    // Appending the default does not override script-src-attr, whose 'unsafe-inline' still allows
    // inline handlers, so nothing is kept.
    EXPECT_EQ(webext::keptExtensionPagesPolicy("script-src-attr 'unsafe-inline'", 3), std::nullopt);
    // Leading and trailing spaces are trimmed, and a policy that already has script-src gets
    // nothing appended.
    EXPECT_EQ(webext::keptExtensionPagesPolicy(" script-src 'self' ", 3), "script-src 'self'");
    // The text goes out on one line.
    EXPECT_EQ(webext::keptExtensionPagesPolicy("script-src\t'self';\r\nobject-src 'self'", 3),
              "script-src 'self';  object-src 'self'");

    // What an engine would read another way is refused: a comma starts a second policy,
    // enforced on its own; a directive name of other characters, or sources with a byte
    // outside printable ASCII, make the engine skip the directive for a later one.
    for (const char* policy : {
             "img-src 'self', script-src 'self' 'unsafe-inline' http://host blob:; script-src 'self'",
             "script-src 'self', script-src 'self'",
             "script-src 'self'; img-src a,b",
             "script-src\v'self'; script-src 'unsafe-inline'",
             "script-src/x 'self'; script-src 'unsafe-inline'",
             "script_src 'self'",
             "script-src 'self' \xC3\xA9; script-src 'unsafe-inline'",
             "script-src 'self'\x01",
         }) {
        // Refused for both versions, and judged insecure even under version 2's wider rules.
        EXPECT_EQ(webext::keptExtensionPagesPolicy(policy, 3), std::nullopt) << policy;
        EXPECT_EQ(webext::keptExtensionPagesPolicy(policy, 2), std::nullopt) << policy;
        EXPECT_FALSE(webext::isSecureExtensionPagesPolicy(policy, 2)) << policy;
    }

    // The policy goes where each version expects it: in an object under "extension_pages" for
    // version 3, as a bare string for version 2.
    auto policyError = [](int version, const char* policy) {
        return parseError(std::string(R"({"manifest_version": )") + std::to_string(version) +
                          R"(, "name": "A", "version": "1", "content_security_policy": )" +
                          (version == 3 ? std::string(R"({"extension_pages": ")") + policy + "\"}"
                                        : std::string("\"") + policy + "\"") +
                          "}");
    };
    EXPECT_EQ(policyError(3, "script-src 'self'; script-src-attr 'unsafe-inline'"),
              "The extension's content security policy allows scripts that are not part of the extension.");
    EXPECT_EQ(policyError(3, "script-src 'self' 'unsafe-eval'"),
              "The extension's content security policy allows scripts that are not part of the extension.");
    // The 'unsafe-eval' refused from a version 3 manifest is accepted from a version 2 one.
    EXPECT_EQ(policyError(2, "script-src 'self' 'unsafe-eval'"), "");
    // The comma case is refused at parse time too, not only by the helper functions.
    EXPECT_EQ(policyError(3, "img-src 'self', script-src 'self' 'unsafe-inline'; script-src 'self'"),
              "The extension's content security policy allows scripts that are not part of the extension.");
}

// Each script directive gets the new source appended after its own sources, whose order and case
// are kept.
TEST(Manifest, PolicySourcesAddedForScriptsKeepThePolicysOwn) {
    const std::pair<const char*, const char*> cases[] = {
        {"script-src 'self'; object-src 'self'", "script-src 'self' 'sha256-Ab='; object-src 'self'"},
        // Without script-src, the one made starts from default-src, which it overrides.
        {"default-src 'self' 'wasm-unsafe-eval'",
         "default-src 'self' 'wasm-unsafe-eval'; script-src 'self' 'wasm-unsafe-eval' 'sha256-Ab='"},
        {"object-src 'none'", "object-src 'none'; script-src 'self' 'sha256-Ab='"},
        {"SCRIPT-SRC 'self' https://Cdn.example.com; script-src 'none'",
         "script-src 'self' https://Cdn.example.com 'sha256-Ab='; script-src 'none'"},
        {"script-src 'self'; script-src-elem 'self'",
         "script-src 'self' 'sha256-Ab='; script-src-elem 'self' 'sha256-Ab='"},
    };
    for (const auto& [policy, expected] : cases)
        EXPECT_EQ(webext::withScriptSources(policy, "'sha256-Ab='"), expected) << policy;

    // The limit every document is also served with: the default, widened to what version 2
    // may name, with the policy's own hashes as written.
    EXPECT_EQ(webext::extensionPagesPolicyLimit("script-src 'self'", 3), webext::defaultExtensionPagesPolicy);
    // For version 2 the limit lists the widened sources, then hashes taken from both script-src
    // and default-src as written, keeping 'SHA256' in upper case, followed by object-src 'self'.
    EXPECT_EQ(
        webext::extensionPagesPolicyLimit("script-src 'self' 'SHA256-Ab='; default-src 'sha512-Cd='", 2),
        "script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval' blob: filesystem: https: http://localhost:* "
        "http://127.0.0.1:* 'SHA256-Ab=' 'sha512-Cd='; object-src 'self'");
}

TEST(Manifest, PackageChecks) {
    const std::string base = R"("manifest_version": 3, "name": "A", "version": "1")";
    struct Case {
        const char* what;
        std::string manifest;
        std::map<std::string, std::string> files;
        bool loads;
    };
    // Each case needs every file the manifest names; the popup's query is dropped before lookup,
    // so "popup.html?x=1" loads once popup.html exists. A default locale must name an existing
    // messages folder, and locale folders need a default_locale.
    const Case cases[] = {
        {"complete",
         "{" + base + R"(, "content_scripts": [{"matches": ["<all_urls>"], "js": ["a.js"]}]})",
         {{"a.js", ""}},
         true},
        {"missing content script",
         "{" + base + R"(, "content_scripts": [{"matches": ["<all_urls>"], "js": ["a.js"]}]})",
         {},
         false},
        {"missing service worker", "{" + base + R"(, "background": {"service_worker": "bg.js"}})", {}, false},
        {"missing popup", "{" + base + R"(, "action": {"default_popup": "popup.html?x=1"}})", {}, false},
        {"popup with query",
         "{" + base + R"(, "action": {"default_popup": "popup.html?x=1"}})",
         {{"popup.html", ""}},
         true},
        {"missing icon", "{" + base + R"(, "icons": {"16": "i.png"}})", {}, false},
        {"missing options page", "{" + base + R"(, "options_ui": {"page": "o.html"}})", {}, false},
        {"locales without default", "{" + base + "}", {{"_locales/en/messages.json", "{}"}}, false},
        {"default without its messages",
         "{" + base + R"(, "default_locale": "de"})",
         {{"_locales/en/messages.json", "{}"}},
         false},
        {"default locale traversal",
         "{" + base + R"(, "default_locale": "../en"})",
         {{"_locales/en/messages.json", "{}"}},
         false},
        {"invalid messages",
         "{" + base + R"(, "default_locale": "en"})",
         {{"_locales/en/messages.json", R"({"a": {"text": "no message"}})"}},
         false},
        {"no manifest", "", {{"a.js", ""}}, false},
    };
    for (const auto& c : cases) {
        auto files = c.files;
        // manifest.json is added only for a non-empty manifest, so the last case has no manifest
        // at all.
        if (!c.manifest.empty())
            files["manifest.json"] = c.manifest;
        auto made = extension(files);
        EXPECT_EQ(made->errors().empty(), c.loads) << c.what;
    }
}

TEST(Locales, MessagesPlaceholdersAndSubstitution) {
    auto made = extension({
        {"manifest.json",
         R"({"manifest_version": 3, "name": "__MSG_appName__", "description": "__MSG_missing__!", "version": "1", "default_locale": "en", "action": {"default_title": "__MSG_Title__"}})"},
        {"_locales/en/messages.json", R"({
            "appName": {"message": "Colourer"},
            "title": {"message": "Colour $1"},
            "greeting": {"message": "Hello $who$, you owe $$5 and $2", "placeholders": {"WHO": {"content": "$1"}}}
        })"},
    });
    ASSERT_TRUE(made->errors().empty()) << made->errors().front().message();
    EXPECT_EQ(made->displayName(), "Colourer");
    // A reference to a message that does not exist becomes empty text, leaving just "!".
    EXPECT_EQ(made->displayDescription(), "!");
    const auto& locales = made->locales();
    // Message and placeholder names match without regard to case ("GREETING", "WHO" against
    // $who$); $$ gives a literal $, the placeholder supplies $1 and $2 is read directly.
    EXPECT_EQ(locales.message("GREETING", {"Ann", "much"}, "id"), "Hello Ann, you owe $5 and much");
    // With no substitutions, $1 and $2 both become empty text.
    EXPECT_EQ(locales.message("greeting", {}, "id"), "Hello , you owe $5 and ");
    // @@extension_id returns the id passed in, and @@bidi_dir gives "ltr" for this English
    // default.
    EXPECT_EQ(locales.message("@@extension_id", {}, "abc"), "abc");
    EXPECT_EQ(locales.message("@@bidi_dir", {}, "abc"), "ltr");
    EXPECT_EQ(locales.message("nothing", {}, "abc"), std::nullopt);
    // A reference whose name contains a space is left as written, while known and predefined names
    // are replaced.
    EXPECT_EQ(locales.substitute("a __MSG_appName__ b __MSG_@@extension_id__ __MSG_bad name__", "xyz"),
              "a Colourer b xyz __MSG_bad name__");
    auto manifest = platform::parseJson(made->localizedManifestText("xyz"));
    EXPECT_EQ(manifest["name"], "Colourer");
    // "__MSG_Title__" matches "title" without regard to case, and its $1 has no substitution, so
    // it is empty.
    EXPECT_EQ(manifest["action"]["default_title"], "Colour ");
}

TEST(Locales, PlaceholdersAddNoMoreThanTheirLimit) {
    // One placeholder used many times: a file of some kilobytes that would name tens of
    // megabytes. What placeholders add is bounded; a file within the bound reads whole.
    const std::string content(64 * 1024, 'x');
    auto messages = [&](std::size_t uses) {
        std::string message;
        for (std::size_t i = 0; i < uses; ++i)
            message += "$p$";
        return R"({"name": {"message": "Many"}, "many": {"message": ")" + message +
               R"(", "placeholders": {"p": {"content": ")" + content + R"("}}}})";
    };
    // fits uses expand to fits × 64 KiB, which stays below maximumPlaceholderText; twice that is
    // past it.
    const std::size_t fits = webext::Locales::maximumPlaceholderText / content.size() - 1;
    const std::size_t over = 2 * fits;
    struct Case {
        std::size_t uses;
        std::string error;
    } cases[] = {
        {fits, ""},
        {over, "The localized messages of “en” are too large."},
    };
    for (const auto& c : cases) {
        auto made = extension({
            {"manifest.json",
             R"({"manifest_version": 3, "name": "__MSG_name__", "version": "1", "default_locale": "en"})"},
            {"_locales/en/messages.json", messages(c.uses)},
        });
        EXPECT_EQ(made->errors().empty() ? "" : made->errors().front().message(), c.error) << c.uses;
        if (c.error.empty()) {
            // Within the limit nothing is cut: the message is exactly uses × 64 KiB long.
            EXPECT_EQ(made->locales().message("many", {}, "")->size(), c.uses * content.size());
        }
    }
}

TEST(Locales, LookupOrderPrefersTheUILocale) {
    // The UI locale "de-AT" gives "de_AT", then "de", then the default; when the UI locale equals
    // the default it appears only once.
    EXPECT_EQ(webext::Locales::lookupOrder("de-AT", std::string("en")),
              (std::vector<std::string>{"de_AT", "de", "en"}));
    EXPECT_EQ(webext::Locales::lookupOrder("en", std::string("en")), (std::vector<std::string>{"en"}));
    auto made = extension({
        {"manifest.json",
         R"({"manifest_version": 3, "name": "__MSG_n__", "version": "1", "default_locale": "en"})"},
        {"_locales/en/messages.json", R"({"n": {"message": "English"}, "only": {"message": "fallback"}})"},
        {"_locales/de/messages.json", R"({"n": {"message": "Deutsch"}})"},
    });
    auto locales =
        webext::Locales::read(made->resources(), webext::Locales::lookupOrder("de-AT", std::string("en")));
    // "n" comes from de, and "only", which de lacks, falls back to en.
    EXPECT_EQ(locales.message("n", {}, ""), "Deutsch");
    EXPECT_EQ(locales.message("only", {}, ""), "fallback");
}

TEST(WebExtension, RequestedPermissionsAndSites) {
    auto made = extension({
        {"manifest.json", R"({"manifest_version": 3, "name": "A", "version": "1",
            "permissions": ["storage", "nativeMessaging"], "host_permissions": ["https://a.example/*"],
            "content_scripts": [{"matches": ["<all_urls>", "https://a.example/*"], "css": ["c.css"]}]})"},
        {"c.css", ""},
    });
    ASSERT_TRUE(made->errors().empty());
    // The set holds only API names, sorted.
    EXPECT_EQ(made->requestedPermissions(), (std::set<std::string>{"nativeMessaging", "storage"}));
    std::vector<std::string> sites;
    for (const auto& pattern : made->allRequestedMatchPatterns())
        sites.push_back(pattern.string());
    EXPECT_EQ(sites, (std::vector<std::string>{"<all_urls>", "https://a.example/*"}));
    // Only the one host_permissions pattern counts here, not the content script matches.
    EXPECT_EQ(made->requestedPermissionMatchPatterns().size(), 1u);
}

// The engine's allow-list follows the granted host permissions exactly: ports the engine
// cannot express, and local files, are left out rather than widened, and a content
// script's matches only let it run.
TEST(CrossOriginAccess, AllowListOfTheGrantedHostPermissions) {
    auto made = extension({
        {"manifest.json", R"({"manifest_version": 3, "name": "A", "version": "1",
            "host_permissions": ["https://*.a.example/*", "http://127.0.0.1:8080/*", "file:///home/*"],
            "optional_host_permissions": ["<all_urls>", "https://denied.example/*"],
            "content_scripts": [{"matches": ["https://script.example/*"], "js": ["c.js"]}]})"},
        {"c.js", ""},
    });
    ASSERT_TRUE(made->errors().empty());
    webext::WebExtensionContext context(made);
    // With nothing granted yet, the list is empty.
    EXPECT_TRUE(webext::CrossOriginAccess::allowList(context).empty());
    for (const auto& pattern : made->allRequestedMatchPatterns())
        context.setPermissionStatus(webext::PermissionStatus::grantedExplicitly, pattern);
    context.setPermissionStatus(webext::PermissionStatus::deniedExplicitly,
                                *webext::MatchPattern::parse("https://denied.example/*"));
    auto list = webext::CrossOriginAccess::allowList(context);
    // Only the https wildcard pattern remains: the port-8080 and file patterns are left out, and
    // neither the denied site nor the content script's site appears.
    EXPECT_EQ(list, (std::vector<std::string>{"https://*.a.example/*"}));
    context.setPermissionStatus(webext::PermissionStatus::grantedExplicitly,
                                *webext::MatchPattern::parse("<all_urls>"));
    list = webext::CrossOriginAccess::allowList(context);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list,
              (std::vector<std::string>{"*://*/*", "https://*.a.example/*", "https://script.example/*"}));
}
