// The runtime in a real engine view against the loopback server: content scripts and
// styles, extension pages and their `chrome` object, the scheme's access rules and the
// separation of extensions and pages.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "platform/Uuid.h"
#include "platform/toolkit/WebViews.h"
#include "support/Environment.h"
#include "support/LogCapture.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"
#include "webext/Bridge.h"
#include "webext/ExtensionScheme.h"
#include "webext/PackageFixtures.h"
#include "webext/RuntimeFixture.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"

namespace {

// Runs the fixture's helpers against one controller made for each test; gtest builds a new fixture
// object per test, so no extension, view or stored state of the controller carries over from
// another test.
class RuntimeGui : public RuntimeFixture {
protected:
    // Every fixture helper that installs, opens a tab, makes a view's manager or finds a
    // background view reaches the controller only through this override.
    webext::WebExtensionController& activeController() override { return controller; }

    // Made from a default `Configuration`; tests that need a second profile make their own
    // controller beside it.
    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
};

// `extra` is pasted in just before the closing brace, so it must begin with a comma or be empty:
// `manifest("")` gives the smallest package. The name is the locale message "name", so each
// package built with it also carries `_locales/en/messages.json` with that entry, and the tests
// read the resolved name back.
std::string manifest(const std::string& extra) {
    return R"({"manifest_version": 3, "name": "__MSG_name__", "version": "1.0", "default_locale": "en")" +
           extra + "}";
}

// One content-script entry with no port in its pattern, which the first test shows matching
// `/match/page` on the loopback server's port. The script leaves a global and marks the document
// with `chrome.runtime.id`. The style turns the body green with `!important` and writes the
// extension's id into `::after` through the message placeholder.
const std::map<std::string, std::string> colouring = {
    {"manifest.json",
     manifest(R"(, "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["colour.js"],
                                        "css": ["colour.css"]}])")},
    {"_locales/en/messages.json", R"({"name": {"message": "Colourer"}})"},
    {"colour.js",
     "var contentVariable = 'content'; document.documentElement.dataset.coloured = chrome.runtime.id;"},
    {"colour.css", "body { background-color: rgb(0, 128, 0) !important; } "
                   "body::after { content: '__MSG_@@extension_id__'; }"},
};

} // namespace

TEST_F(RuntimeGui, ContentScriptAndStyleApplyOnlyWhereTheyMatch) {
    // The tab's manager exists before the extension loads.
    WebKitWebView* tab = view();
    // Installed after the tab's view exists, so the controller has to add the package's scripts
    // and styles to a manager that was made earlier.
    auto context = install(colouring);
    ASSERT_TRUE(context);
    // The mark is compared with `baseHost()` because the content script writes
    // `chrome.runtime.id`, which the extension-page test shows equals the base host.
    load(tab, server.url("/match/page"));
    EXPECT_TRUE(
        eventually(tab, "return document.documentElement.dataset.coloured || ''", context->baseHost()));
    EXPECT_EQ(js(tab, background), green);
    // The content world is the extension's own: the page sees neither its variables nor
    // `chrome`, and has no message handler at all.
    EXPECT_EQ(js(tab, "return typeof contentVariable", contentWorld(*context)), "string");
    EXPECT_EQ(js(tab, "return typeof contentVariable + typeof chrome + typeof window.webkit"),
              "undefinedundefinedundefined");
    // `getURL('/x.png')` resolves against the base URL, which ends in a slash: the result is the
    // base followed by "x.png" with no doubled slash.
    EXPECT_EQ(js(tab, "return chrome.runtime.getURL('/x.png')", contentWorld(*context)),
              context->baseURL().string() + "x.png");
    // A computed `content` value is a CSS string and comes back quoted, so the placeholder in
    // `colour.css` must have been replaced by the base host before the style was injected.
    EXPECT_EQ(js(tab, "return getComputedStyle(document.body, '::after').content"),
              "\"" + context->baseHost() + "\"");
    // A call through the content bridge and back.
    EXPECT_EQ(js(tab, "return (await chrome.runtime.getPlatformInfo()).os", contentWorld(*context)), "linux");
    // "Colourer" comes from `_locales/en/messages.json`, the package's default locale.
    EXPECT_EQ(js(tab, "return chrome.i18n.getMessage('name')", contentWorld(*context)), "Colourer");
    // The API is made once per world: both names and every read of an event give the same
    // objects, and the event's members are listed as a script that enumerates them expects.
    EXPECT_EQ(
        js(tab,
           "const listener = () => {}; chrome.runtime.onMessage.addListener(listener);"
           "return [chrome === browser, chrome.runtime.onMessage === browser.runtime.onMessage,"
           " browser.runtime.onMessage.hasListener(listener), Object.keys(chrome.runtime).join(' '),"
           " Object.keys(chrome.runtime.onConnect).join(' ')].join(', ')",
           contentWorld(*context)),
        "true, true, true, id lastError getURL getManifest getPlatformInfo sendMessage connect onConnect "
        "onMessage onInstalled onStartup, addListener removeListener hasListener hasListeners");
    // A script may still put its own value in the name's place.
    EXPECT_EQ(js(tab, "globalThis.chrome = 'own'; return chrome + ' ' + typeof browser.runtime",
                 contentWorld(*context)),
              "own object");

    load(tab, server.url("/other/page"));
    EXPECT_EQ(js(tab, background), plain);
    EXPECT_EQ(js(tab, "return String(document.documentElement.dataset.coloured)"), "undefined");

    // A view without the controller's manager, as a private tab has, stays plain.
    WebKitWebView* privateTab = view(false);
    // The private view never got the controller's manager, so a matching address stays plain
    // there.
    load(privateTab, server.url("/match/page"));
    EXPECT_EQ(js(privateTab, background), plain);
    EXPECT_EQ(js(privateTab, "return String(document.documentElement.dataset.coloured)"), "undefined");

    // Scripts and styles apply despite the page's own policy.
    load(tab, server.url("/match/strict"));
    // The strict page's `default-src 'none'` would block the page's own scripts and styles; the
    // injected ones must still run, hence the same wait for the mark.
    EXPECT_TRUE(
        eventually(tab, "return document.documentElement.dataset.coloured || ''", context->baseHost()));
    EXPECT_EQ(js(tab, background), green);

    // Unloading takes the content away from existing views; new loads are plain.
    controller.unloadExtensionContext(context);
    // After unloading, a fresh load in the same tab gets no script and no style, although the
    // tab's manager still exists.
    load(tab, server.url("/match/page"));
    EXPECT_EQ(js(tab, background), plain);
    EXPECT_EQ(js(tab, "return String(document.documentElement.dataset.coloured)"), "undefined");
}

// Each entry here is limited by a port or by `include_globs`, and the loads below show which of
// them run on which path.
TEST_F(RuntimeGui, EntriesTheEngineCannotFilterAreCheckedPrecisely) {
    std::string port = std::to_string(server.port());
    // A port that differs from the server's and stays valid: 8080 gives 8081, and 65535 wraps to
    // 1, so the second entry never matches the server.
    std::string otherPort = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
    // `a2.js` reads the top-level `const shared` that `a1.js` declared, which only works when both
    // files of one entry run in the same world and in the listed order.
    auto context = install({
        {"manifest.json", manifest(R"(, "content_scripts": [
            {"matches": ["http://127.0.0.1:)" +
                                   port + R"(/exact/*"], "js": ["a1.js", "a2.js"], "css": ["a.css"]},
            {"matches": ["http://127.0.0.1:)" +
                                   otherPort + R"(/*"], "js": ["b.js"]},
            {"matches": ["http://127.0.0.1/*"], "include_globs": ["*/other/*"], "js": ["c.js"]}])")},
        {"_locales/en/messages.json", R"({"name": {"message": "Precise"}})"},
        {"a1.js", "const shared = chrome.runtime.id;"},
        {"a2.js", "document.documentElement.dataset.a = shared;"},
        {"a.css", "body { background-color: rgb(0, 128, 0); }"},
        {"b.js", "document.documentElement.dataset.b = 'b';"},
        {"c.js", "document.documentElement.dataset.c = 'c';"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* tab = view();
    load(tab, server.url("/exact/page"));
    // On `/exact/page` only the first entry applies: the mark is the id passed from `a1.js` to
    // `a2.js`, and its style turns the body green.
    EXPECT_TRUE(eventually(tab, "return document.documentElement.dataset.a || ''", context->baseHost()));
    EXPECT_TRUE(eventually(tab, background, green));
    EXPECT_EQ(
        js(tab,
           "return String(document.documentElement.dataset.b) + String(document.documentElement.dataset.c)"),
        "undefinedundefined");

    // On `/other/page` only the glob entry applies; the first entry's path and its style do not,
    // so the body stays plain.
    load(tab, server.url("/other/page"));
    EXPECT_TRUE(eventually(tab, "return document.documentElement.dataset.c || ''", "c"));
    EXPECT_EQ(
        js(tab,
           "return String(document.documentElement.dataset.a) + String(document.documentElement.dataset.b)"),
        "undefinedundefined");
    EXPECT_EQ(js(tab, background), plain);
}

// An extension page is loaded straight from the extension's address; its origin, its `chrome`
// object and its message lookup are checked from the page's own world.
TEST_F(RuntimeGui, ExtensionPagesHaveTheirOriginAndTheirChromeObject) {
    auto context = install({
        {"manifest.json", manifest(R"(, "action": {"default_title": "__MSG_title__"})")},
        {"_locales/en/messages.json",
         R"({"name": {"message": "Pages"}, "title": {"message": "Hi $who$", "placeholders": {"who": {"content": "$1"}}}})"},
        {"page.html", "<html><body><p>extension page</p></body></html>"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* tab = view();
    load(tab, context->baseURL().string() + "page.html");
    std::string base = context->baseURL().string();
    // `location.origin` has no trailing slash, so one is added to compare it with the base URL.
    EXPECT_EQ(js(tab, "return location.origin + '/'"), base);
    EXPECT_EQ(js(tab, "return location.host"), context->baseHost());
    EXPECT_EQ(js(tab, "return String(isSecureContext)"), "true");
    EXPECT_EQ(js(tab, "return chrome.runtime.id"), context->baseHost());
    EXPECT_EQ(js(tab, "return String(browser === chrome)"), "true");
    // `default_title` is the message "Hi $who$", whose placeholder takes `$1`. Read through the
    // manifest there is no substitution, so it resolves to "Hi " with a trailing space.
    EXPECT_EQ(js(tab, "return chrome.runtime.getManifest().name + '|' + "
                      "chrome.runtime.getManifest().action.default_title"),
              "Pages|Hi ");
    // Changing the returned manifest object must not reach later `getManifest()` calls.
    EXPECT_EQ(js(tab, "const m = chrome.runtime.getManifest(); m.name = 'changed'; return "
                      "chrome.runtime.getManifest().name"),
              "Pages");
    // With the substitution `['Ann']`, `$1` fills `$who$`, giving "Hi Ann".
    EXPECT_EQ(js(tab, "return chrome.i18n.getMessage('title', ['Ann'])"), "Hi Ann");
    // The predefined `@@extension_id` message is the extension's base host.
    EXPECT_EQ(js(tab, "return chrome.i18n.getMessage('@@extension_id')"), context->baseHost());
    // A call that goes through the page bridge and back, as a promise and with a callback.
    EXPECT_EQ(js(tab, "return (await chrome.runtime.getPlatformInfo()).os"), "linux");
    EXPECT_EQ(js(tab, "return await new Promise(r => chrome.runtime.getPlatformInfo(i => r(i.os)))"),
              "linux");
    // A call with neither a callback nor an `await` must not throw synchronously; the promise
    // around it resolves, so the script returns "ok".
    EXPECT_EQ(
        js(tab,
           "try { await new Promise((r, j) => { chrome.runtime.getPlatformInfo(); r(); }); return 'ok' } "
           "catch (e) { return 'error' }"),
        "ok");
    // No handler in the page's own world; the page's bridge is in a world of its own.
    EXPECT_EQ(js(tab, "return typeof window.webkit"), "undefined");
    // In the extension-page world named for this host, a message handler of that same name exists,
    // unlike in the page's own world.
    EXPECT_EQ(js(tab,
                 "return typeof window.webkit.messageHandlers['" +
                     webext::Bridge::worldName(webext::Bridge::Kind::extensionPage, context->baseHost()) +
                     "']",
                 webext::Bridge::worldName(webext::Bridge::Kind::extensionPage, context->baseHost())),
              "object");
    // Its own files by fetch; none of them from a web page view's own world.
    EXPECT_EQ(js(tab, "return await (await fetch('page.html')).text()"),
              "<html><body><p>extension page</p></body></html>");
    // Only a loaded context's address counts as an extension URL; a well-formed address whose host
    // no loaded context has does not.
    EXPECT_TRUE(controller.isExtensionURL(*platform::Url::parse(base + "page.html")));
    EXPECT_FALSE(controller.isExtensionURL(
        *platform::Url::parse("chrome-extension://abcdefghijklmnopabcdefghijklmnop/")));
}

// Both pages use a view without the controller's manager, so only the `Content-Security-Policy`
// header decides what runs.
TEST_F(RuntimeGui, APolicyServedWithTheRuntimesLimitRunsNoScriptFromOutsideWhateverItSays) {
    // Script of another origin over plain HTTP, inline script and eval, each leaving a mark.
    const std::string remote = "http://localhost:" + std::to_string(server.port());
    // Served with a script type so that, when a policy allows it, the engine runs it and it leaves
    // its mark.
    server.page("/remote.js", "document.documentElement.dataset.remote = 'ran';", "text/javascript");
    const std::string body =
        "<html><head><script>document.documentElement.dataset.inline = 'ran';"
        "try { eval(\"document.documentElement.dataset.evaluated = 'ran'\"); } catch (e) {}"
        "</script><script src='" +
        remote + "/remote.js'></script></head><body></body></html>";
    // An engine reads the comma as the start of a second policy, whose first script-src
    // lets all of them run.
    const std::string policy = "img-src 'self', script-src 'self' 'unsafe-inline' 'unsafe-eval' " + remote +
                               " blob:; script-src 'self'";
    // `/alone` sends the policy as written; `/served` sends what `servedPolicy` builds from it for
    // the arguments `3` and no extra value.
    for (const auto& [path, header] :
         {std::pair<std::string, std::string>{"/alone", policy},
          {"/served", webext::ExtensionScheme::servedPolicy(policy, 3, std::nullopt)}})
        server.route(path, [header, body](const testsupport::LoopbackServer::Request&,
                                          testsupport::LoopbackServer::Response& response) {
            // The route handlers are called later, during each load, long after this loop has
            // ended, so `header` and `body` are captured by value rather than by reference to loop
            // variables.
            response.headers["Content-Security-Policy"] = header;
            response.body = body;
        });
    // The data keys, sorted and comma-joined, name every way of running script that actually ran.
    const std::string marks = "return Object.keys(document.documentElement.dataset).sort().join()";
    WebKitWebView* page = view(false);
    load(page, server.url("/alone"));
    // Under the policy alone the inline script, `eval` and the remote file all ran.
    EXPECT_EQ(js(page, marks), "evaluated,inline,remote");
    load(page, server.url("/served"));
    // Under the served policy none of the three ran.
    EXPECT_EQ(js(page, marks), "");
    // The one request for `/remote.js` came from `/alone`, so under the served policy the remote
    // file was not even fetched.
    EXPECT_EQ(server.count("/remote.js"), 1u);
}

// Two tabs are made before the extensions load and a third after, so scripts must reach managers
// that already existed as well as one made later.
TEST_F(RuntimeGui, EveryTabGivesEachExtensionsPagesAndContentTheirOwnAndUnloadingTakesOnlyThatOne) {
    // Two tabs made before the extensions load and one after: each extension's scripts are
    // made once and go into every manager, and the `chrome` text its pages share is there
    // once per manager, ahead of every extension's start.
    std::vector<WebKitWebView*> tabs = {view(), view()};
    // Builds a package whose content script writes `chrome.runtime.id` under the data key `mark`
    // and whose `page.html` shows `name`.
    auto page = [](const std::string& name, const std::string& mark) {
        return std::map<std::string, std::string>{
            {"manifest.json", manifest(R"(, "content_scripts": [{"matches": ["http://127.0.0.1/match/*"],
                                           "js": ["mark.js"]}])")},
            {"_locales/en/messages.json", R"({"name": {"message": ")" + name + R"("}})"},
            {"mark.js", "document.documentElement.dataset." + mark + " = chrome.runtime.id;"},
            {"page.html", "<html><body><p>" + name + "</p></body></html>"},
        };
    };
    auto first = install(page("First", "first"));
    auto second = install(page("Second", "second"));
    ASSERT_TRUE(first && second);
    // This manager is made only after both extensions are loaded.
    tabs.push_back(view());
    const std::string marks = "return [document.documentElement.dataset.first, "
                              "document.documentElement.dataset.second].map(String).join(' ')";
    // A page's id, its manifest's name and whether that global is present; the expected "false"
    // requires the global to be absent from every extension page.
    const std::string ownPage = "return [chrome.runtime.id, chrome.runtime.getManifest().name, "
                                "String('__marrowgateStartPage' in globalThis)].join(' ')";
    for (WebKitWebView* tab : tabs) {
        for (const auto& context : {first, second}) {
            // Each tab opens both extensions' pages in turn; each must see its own id and name,
            // never the other's.
            load(tab, context->baseURL().string() + "page.html");
            EXPECT_EQ(js(tab, ownPage),
                      context->baseHost() + " " + (context == first ? "First" : "Second") + " false");
            EXPECT_EQ(js(tab, "return (await chrome.runtime.getPlatformInfo()).os"), "linux");
        }
        // On a matching web page both content scripts run in every tab, each writing its own id
        // under its own key.
        load(tab, server.url("/match/page"));
        EXPECT_TRUE(eventually(tab, marks, first->baseHost() + " " + second->baseHost()));
    }

    // The first one's scripts leave every manager; the second's stay in each.
    controller.unloadExtensionContext(first);
    // After the first is unloaded, every tab runs only the second's script, and the second's page
    // still loads and reports itself.
    for (WebKitWebView* tab : tabs) {
        load(tab, server.url("/match/page"));
        EXPECT_TRUE(eventually(tab, marks, "undefined " + second->baseHost()));
        load(tab, second->baseURL().string() + "page.html");
        EXPECT_EQ(js(tab, ownPage), second->baseHost() + " Second false");
    }
}

// A framed web page inside an extension page must reach neither the parent's document nor any
// message handler of its own.
TEST_F(RuntimeGui, AForeignFrameInAnExtensionPageCannotReachItsBridge) {
    auto context = install({
        {"manifest.json", manifest("")},
        {"_locales/en/messages.json", R"({"name": {"message": "Framer"}})"},
        {"page.html", "<html><body><p>extension page</p></body></html>"},
    });
    ASSERT_TRUE(context);
    // The framed page tries the extension document's event channel and any handler of
    // its own world, and reports what it got.
    std::string request = "marrowgate-extension-request-" + context->baseHost();
    // The framed page tries to dispatch a forged request event on the extension page's document;
    // reaching a cross-origin parent's document throws, which the page reports as "blocked", along
    // with what `window.webkit` and `chrome` are in its own world.
    server.page("/forger",
                "<html><body><script>"
                "let outcome;"
                "try { parent.document.dispatchEvent(new CustomEvent('" +
                    request +
                    "', {detail: JSON.stringify({id: 1, api: 'runtime', method: 'getPlatformInfo'})}));"
                    " outcome = 'dispatched'; } catch (e) { outcome = 'blocked'; }"
                    "parent.postMessage(outcome + ',' + typeof window.webkit + ',' + typeof chrome, '*');"
                    "</script></body></html>");
    // The frame's report is delivered to the parent by `postMessage`; `window.answers` counts
    // every response event the extension page's document receives.
    WebKitWebView* tab = view();
    load(tab, context->baseURL().string() + "page.html");
    // Answers the extension page's own calls would produce are counted on its document.
    EXPECT_EQ(js(tab, "window.answers = 0; document.addEventListener('marrowgate-extension-response-" +
                          context->baseHost() +
                          "', () => window.answers++);"
                          "window.report = new Promise(r => addEventListener('message', e => r(e.data)));"
                          "const frame = document.createElement('iframe'); frame.src = '" +
                          server.url("/forger") + "'; document.body.appendChild(frame); return 'added'"),
              "added");
    // "blocked,undefined,undefined": the forged event never reached the parent, and the frame has
    // neither a message handler nor `chrome`.
    EXPECT_EQ(js(tab, "return await window.report"), "blocked,undefined,undefined");
    // The page's own call still works and is the only answer delivered.
    EXPECT_EQ(js(tab, "return (await chrome.runtime.getPlatformInfo()).os + ',' + window.answers"),
              "linux,1");

    // A message to the page bridge from a web page's frame is refused, and the log says
    // which extension refused it.
    testsupport::LogCapture log;
    // A normal web tab whose manager holds the extension's scripts; the message is sent from the
    // extension-page bridge's world inside this web page.
    WebKitWebView* web = view();
    load(web, server.url("/other/page"));
    // The same world name that an extension page of this extension uses, tried from a web page's
    // address.
    std::string pageWorld =
        webext::Bridge::worldName(webext::Bridge::Kind::extensionPage, context->baseHost());
    // The bridge checks the sender's address, not the world's name: the call is refused and the
    // error text reaches the script.
    EXPECT_EQ(
        js(web,
           "try { await window.webkit.messageHandlers['" + pageWorld +
               "'].postMessage(JSON.stringify({op: 'call', instance: '0123456789abcdef0123456789abcdef',"
               " api: 'runtime', method: 'getPlatformInfo', href: location.href, top: true})); return "
               "'sent'; }"
               " catch (error) { return error.message; }",
           pageWorld),
        "Not allowed.");
    // The refusal is logged with the extension's resolved name and the refused page's address.
    EXPECT_NE(
        std::find(
            log.lines().begin(), log.lines().end(),
            "Extension “Framer”: Refused an extension message from an address the extension does not own (" +
                server.url("/other/page") + ")"),
        log.lines().end());
}

// What the log shows of an extension's scripts: its name, the address and the failing line
// for unhandled rejections of its content scripts and for its background's errors, a
// listener's exception at the listener's own line, objects with their fields, and console
// text without its styling; never the page's own errors.
TEST_F(RuntimeGui, TheLogShowsEveryContextsErrorsWhereTheyHappened) {
    // Capture starts before the install, so lines that the background logs while it starts are
    // caught too.
    testsupport::LogCapture log;
    // The page throws and rejects on its own; none of its text may show up in the log.
    server.page("/match/noisy", "<html><body><script>setTimeout(() => { throw new Error('the page own'); });"
                                "Promise.reject(new Error('the page rejects'));</script></body></html>");
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Loud", "version": "1.0",
            "background": {"service_worker": "service-worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"]}]})"},
        {"service-worker.js", R"js(chrome.runtime.onMessage.addListener((message) => {
    if (message.type === 'fail')
        throw new Error('listener failed');
});
console.log('%cReady%c now', 'color: green', 'font-weight: bold', {stage: 1}, '100%');
self.started = true;
)js"},
        {"content.js", R"js(Promise.reject(new Error('rejected in content'));
Promise.reject({code: 7, reason: 'plain'});
chrome.runtime.sendMessage({type: 'fail'}).catch(() => {});
)js"},
    });
    ASSERT_TRUE(context);
    // Waits until the background's top-level script has run, so its listener is registered before
    // `content.js` sends its message.
    ASSERT_TRUE(backgroundView(*context));
    WebKitWebView* tab = view();
    load(tab, server.url("/match/noisy"));
    const std::string base = context->baseURL().string();
    // Content-script lines name the extension, the kind of context and the page's address.
    const std::string content =
        "Extension “Loud” content script " + server.url("/match/noisy") + ": console.error: ";
    // Background lines name the generated background page's address under the extension's base.
    const std::string page = "Extension “Loud” page " + base + "_generated_background_page.html: ";
    // Each expected text is a prefix only, because `logged` uses `starts_with`; the column after
    // the line number is left open.
    const std::vector<std::string> expected = {
        content + "Uncaught (in promise) Error: rejected in content (" + base + "content.js:1:",
        content + "Uncaught (in promise) {\"code\":7,\"reason\":\"plain\"}",
        page + "console.log: Ready now {\"stage\":1} 100% (" + base + "service-worker.js:5:",
        page + "console.error: Error: listener failed (" + base + "service-worker.js:3:",
    };
    // True when any captured line begins with `start`.
    auto logged = [&](const std::string& start) {
        return std::any_of(log.lines().begin(), log.lines().end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    };
    // Each expected line gets its own wait, and a failure prints everything captured so far.
    for (const auto& line : expected)
        EXPECT_TRUE(testsupport::runUntil([&] { return logged(line); }))
            << line << "\nlogged:\n"
            << [&] {
                   // Joins every captured line, one per row, for the failure message.
                   std::string all;
                   for (const auto& l : log.lines())
                       all += l + "\n";
                   return all;
               }();
    // Both of the page's own messages contain "the page", and none of the extension's do.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("the page"), std::string::npos) << line;
}

// Fetches from a web page's own world of extension files, with each fetch reduced to its text, a
// status or "failed".
TEST_F(RuntimeGui, AWebPageLoadsOnlyWebAccessibleFiles) {
    auto context = install({
        {"manifest.json", manifest(R"(, "web_accessible_resources": [
            {"resources": ["images/*"], "matches": ["http://127.0.0.1/*"]},
            {"resources": ["only-elsewhere.txt"], "matches": ["https://elsewhere.example/*"]}])")},
        {"_locales/en/messages.json", R"({"name": {"message": "Shared"}})"},
        {"images/dot.txt", "shared file"},
        {"secret.txt", "secret"},
        {"only-elsewhere.txt", "elsewhere"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* tab = view();
    load(tab, server.url("/other/page"));
    std::string base = context->baseURL().string();
    // Returns the body on success, "status N" on an error status, and "failed" when the fetch
    // itself is rejected.
    auto fetchText = [&](const std::string& url) {
        return js(tab, "try { const r = await fetch('" + url +
                           "'); return r.ok ? await r.text() : 'status ' + r.status; } "
                           "catch (e) { return 'failed'; }");
    };
    EXPECT_EQ(fetchText(base + "images/dot.txt"), "shared file");
    // Not listed in any `web_accessible_resources` entry.
    EXPECT_NE(fetchText(base + "secret.txt"), "secret");
    // Listed, but only for another host's pages.
    EXPECT_NE(fetchText(base + "only-elsewhere.txt"), "elsewhere");
    // `%2e%2e` encodes "..", and `%2f` on the next line encodes "/": neither form may climb out of
    // `images/`.
    EXPECT_NE(fetchText(base + "images/%2e%2e/secret.txt"), "secret");
    EXPECT_NE(fetchText(base + "images/..%2fsecret.txt"), "secret");
    // The manifest is not shared, so whatever comes back must not contain its text.
    EXPECT_EQ(fetchText(base + "manifest.json").find("manifest_version"), std::string::npos);
}

// Two packages with the same content scripts run on the same page, each in its own world with its
// own handler.
TEST_F(RuntimeGui, OneExtensionCannotReachAnothersHandler) {
    auto first = install(colouring);
    // Same manifest and scripts, only a different name and two extra files, so both extensions
    // match the same pages.
    auto secondFiles = colouring;
    secondFiles["_locales/en/messages.json"] = R"({"name": {"message": "Second"}})";
    secondFiles["page.html"] = "<p>second</p>";
    secondFiles["secret.txt"] = "second's secret";
    auto second = install(secondFiles);
    ASSERT_TRUE(first && second);
    // The world names include the base host, so the two contexts must have different hosts for
    // their worlds to be different.
    ASSERT_NE(first->baseHost(), second->baseHost());
    WebKitWebView* tab = view();
    load(tab, server.url("/match/page"));
    EXPECT_TRUE(eventually(tab, "return typeof contentVariable", "string", contentWorld(*first)));
    EXPECT_TRUE(eventually(tab, "return typeof contentVariable", "string", contentWorld(*second)));
    // From the content world of `in`, reports which of three handlers exist: both content bridges
    // and the first extension's page bridge.
    auto handlers = [&](const webext::WebExtensionContext& in) {
        return js(tab,
                  "const h = window.webkit.messageHandlers; return [typeof h['" + contentWorld(*first) +
                      "'], typeof h['" + contentWorld(*second) + "'], typeof h['" +
                      webext::Bridge::worldName(webext::Bridge::Kind::extensionPage, first->baseHost()) +
                      "']].join()",
                  contentWorld(in));
    };
    // Each content world has only its own handler; the page bridge's handler is in neither.
    EXPECT_EQ(handlers(*first), "object,undefined,undefined");
    EXPECT_EQ(handlers(*second), "undefined,object,undefined");
    EXPECT_EQ(js(tab, "return chrome.runtime.id", contentWorld(*first)), first->baseHost());

    // The first extension's page cannot read the second's files either.
    WebKitWebView* page = view();
    // Any file of the first extension gives a document of the first extension's origin to fetch
    // from.
    load(page, first->baseURL().string() + "colour.js");
    EXPECT_EQ(js(page, "try { const r = await fetch('" + second->baseURL().string() +
                           "secret.txt'); return r.ok ? await r.text() : 'status ' + r.status; } catch (e) { "
                           "return 'failed'; }")
                  .find("secret"),
              std::string::npos);
}

// Checks that an extension's page storage survives an unload and reload but not `removeData`.
TEST_F(RuntimeGui, RemovingDataForgetsWhatTheExtensionStored) {
    auto context = install({
        {"manifest.json", manifest("")},
        {"_locales/en/messages.json", R"({"name": {"message": "Storer"}})"},
        {"page.html", "<p>page</p>"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* tab = view();
    std::string page = context->baseURL().string() + "page.html";
    load(tab, page);
    // Storage is written from the extension page's own origin.
    EXPECT_EQ(js(tab, "localStorage.setItem('kept', 'yes'); return localStorage.getItem('kept')"), "yes");
    load(tab, server.url("/other/page"));
    // Swaps in a new context for the same extension with the same identifier, and points `context`
    // at it so that later uses reach the loaded one.
    auto reload = [&] {
        controller.unloadExtensionContext(context);
        auto next = std::make_shared<webext::WebExtensionContext>(context->sharedWebExtension());
        next->setUniqueIdentifier(context->uniqueIdentifier());
        controller.loadExtensionContext(next);
        context = next;
    };
    // What the extension stored outlives an unload…
    reload();
    // The page at the same address reads what was stored before the reload.
    load(tab, page);
    EXPECT_EQ(js(tab, "return String(localStorage.getItem('kept'))"), "yes");
    load(tab, server.url("/other/page"));
    // …but not the removal of its data.
    controller.unloadExtensionContext(context);
    bool removed = false;
    // Completion is reported through the callback, so the test turns the loop until it has run.
    controller.removeData(context->uniqueIdentifier(), [&] { removed = true; });
    ASSERT_TRUE(testsupport::runUntil([&] { return removed; }));
    auto next = std::make_shared<webext::WebExtensionContext>(context->sharedWebExtension());
    next->setUniqueIdentifier(context->uniqueIdentifier());
    controller.loadExtensionContext(next);
    load(tab, page);
    // `getItem` returns null for a missing key, which `String` turns into "null".
    EXPECT_EQ(js(tab, "return String(localStorage.getItem('kept'))"), "null");
}

// Loading throws `platform::Error` for a context that is already loaded, for a second context with
// the same identifier, and for a package whose manifest does not parse.
TEST_F(RuntimeGui, LoadingRefusesWhatCannotRun) {
    auto context = install(colouring);
    ASSERT_TRUE(context);
    // The same context loaded twice into one controller.
    EXPECT_THROW(controller.loadExtensionContext(context), platform::Error);
    auto again = std::make_shared<webext::WebExtensionContext>(context->sharedWebExtension());
    again->setUniqueIdentifier(context->uniqueIdentifier());
    // A different context object with the same identifier as one that is still loaded.
    EXPECT_THROW(controller.loadExtensionContext(again), platform::Error);
    // The same address from another profile's controller is refused too.
    webext::WebExtensionController other{webext::WebExtensionController::Configuration{}};
    // A second controller refuses the identifier while the first one still holds it.
    EXPECT_THROW(other.loadExtensionContext(again), platform::Error);
    controller.unloadExtensionContext(context);
    // Unloading a context that is not loaded throws as well.
    EXPECT_THROW(controller.unloadExtensionContext(context), platform::Error);
    // Once the first controller has unloaded it, the second accepts the same context; it is
    // unloaded again right after.
    EXPECT_NO_THROW(other.loadExtensionContext(again));
    other.unloadExtensionContext(again);

    // Built in memory from a manifest that is cut off after its first character.
    auto broken =
        webext::WebExtension::fromResources(webext::ExtensionResources::fromFiles({{"manifest.json", "{"}}));
    auto brokenContext = std::make_shared<webext::WebExtensionContext>(broken);
    brokenContext->setUniqueIdentifier(platform::Uuid::random().string());
    // A try/catch rather than `EXPECT_THROW` so that the error's text can be checked too.
    try {
        controller.loadExtensionContext(brokenContext);
        ADD_FAILURE() << "loaded a broken extension";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "The manifest is not valid JSON.");
    }
}
