// Extensions written the way published ones are: service workers carrying the web's
// worker boilerplate, manifest-version-2 scripts calling the older names of the API,
// callbacks that never look at the failure they were called with, tab listeners that look
// for a navigation, content scripts that run in the page's own world, injected files as
// they are written, session storage opened to content scripts, manifest-version-2 page
// calls of the tabs namespace and action setters given null.
#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "webext/LoadingViewTab.h"
#include "webext/RuntimeFixture.h"

namespace {

// Gives each test its own extension controller, whose data lives under a fresh temporary profile;
// the helpers inherited from RuntimeFixture reach that controller through activeController.
class PublishedPatternsGui : public RuntimeFixture {
protected:
    // The base fixture is set up first, so its state exists before the controller is built from
    // the configuration moved into it.
    void SetUp() override {
        RuntimeFixture::SetUp();
        webext::WebExtensionController::Configuration configuration;
        configuration.dataDirectory = profile / "ExtensionData";
        controller = std::make_unique<webext::WebExtensionController>(std::move(configuration));
    }
    // Releases the controller before the base fixture tears down, undoing SetUp in reverse order.
    void TearDown() override {
        controller.reset();
        RuntimeFixture::TearDown();
    }
    // Dereferences the owned controller, so it is valid only between SetUp and TearDown.
    webext::WebExtensionController& activeController() override { return *controller; }

    // Declared before the controller, so members are destroyed in reverse and the profile
    // directory outlives the controller that keeps its data inside it.
    testsupport::TempDir profile;
    std::unique_ptr<webext::WebExtensionController> controller;
};

// Yields an empty string until a content script marks the document ready. Each content script here
// sets that mark as its last step, so reading "yes" means the whole script ran.
const char* contentReady = "return document.documentElement.dataset.ready || ''";

} // namespace

// The install listener queues a 20 ms timer and a second skipWaiting through waitUntil. The
// onInstalled and onMessage listeners are registered only after all the lifecycle calls at the
// worker's top level.
TEST_F(PublishedPatternsGui, AServiceWorkerWithTheWebsWorkerBoilerplateRunsOnAndHearsItsInstall) {
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Boilerplate", "version": "1.0",
            "background": {"service_worker": "sw.js"}})"},
        // The listener that must hear the event which started the worker comes last, after
        // the calls a worker for the web makes at its top level and in its lifecycle events.
        {"sw.js", R"(
            self.lifecycle = [];
            self.installed = [];
            self.skipWaiting();
            self.addEventListener('install', (event) => {
                lifecycle.push('install');
                event.waitUntil(new Promise((resolve) => setTimeout(resolve, 20)).then(() => lifecycle.push('cached')));
                event.waitUntil(self.skipWaiting());
            });
            self.addEventListener('activate', (event) => {
                lifecycle.push('activate');
                event.waitUntil(self.clients.claim());
            });
            self.onactivate = (event) => lifecycle.push('onactivate:' + event.type);
            chrome.runtime.onInstalled.addListener((details) => installed.push(details.reason));
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => sendResponse('awake'));
        )"},
        {"page.html", "<p>page</p>"},
    });
    // Installation must succeed before any view of the extension can be looked up.
    ASSERT_TRUE(context);
    // A null view means no background worker came up, so the test stops here rather than run
    // scripts into nothing.
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    // Activation waits for what the install handed to waitUntil.
    EXPECT_TRUE(
        eventually(background, "return lifecycle.join()", "install,cached,activate,onactivate:activate"));
    // A fresh install reports the reason "install" exactly once, so the joined list holds a single
    // entry.
    EXPECT_TRUE(eventually(background, "return installed.join()", "install"));
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    // An extension page's message reaches the worker's onMessage listener, whose sendResponse
    // gives "awake". The catch turns a rejection into its message, so a failure shows up as
    // different text rather than a thrown error.
    EXPECT_EQ(
        js(page, "try { return await chrome.runtime.sendMessage('hi'); } catch (e) { return e.message; }"),
        "awake");
    // Background scripts are a page's, not a worker's: they get none of it.
    auto scripts = install({
        {"manifest.json", R"({"manifest_version": 2, "name": "Scripts", "version": "1.0",
            "background": {"scripts": ["background.js"]}})"},
        {"background.js", "self.seen = []; addEventListener('install', (event) => "
                          "seen.push(typeof event.waitUntil));"},
    });
    // The second extension has a background page instead of a worker, loaded from the manifest's
    // scripts list.
    ASSERT_TRUE(scripts);
    WebKitWebView* scriptsView = backgroundView(*scripts);
    ASSERT_TRUE(scriptsView);
    // Empty seen would join to an empty first field, so this expected string needs seen to hold
    // the single entry "undefined". The other two fields show that skipWaiting and clients are
    // absent on the page's global.
    EXPECT_EQ(js(scriptsView, "return [seen.join(), typeof self.skipWaiting, typeof self.clients].join()"),
              "undefined,undefined,undefined");
}

// Runs the same content script and background code under manifest versions 2 and 3, comparing
// which of the older chrome.extension members each side can reach.
TEST_F(PublishedPatternsGui, ManifestVersionTwoScriptsReachTheOlderExtensionNames) {
    // Each case pairs a manifest version with the joined typeof results for getURL and the text
    // the content script's callback reads from chrome.extension.lastError.
    struct Case {
        int manifestVersion;
        // What the content script and the background page find, in that order.
        const char* getURL;
        const char* lastError;
    };
    // For version 3, the expression lastError && lastError.message is undefined, and
    // String(undefined) gives the literal text "undefined".
    const Case cases[] = {
        {2, "function,function", "Could not establish connection. Receiving end does not exist."},
        {3, "undefined,undefined", "undefined"},
    };
    // Each case installs its own extension and unloads it at the end, so only one is loaded at a
    // time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifestVersion);
        std::string version = std::to_string(c.manifestVersion);
        // Version 2 takes a scripts list for its background page; version 3 takes a service
        // worker.
        std::string background = c.manifestVersion == 2
                                     ? R"("background": {"scripts": ["background.js"]})"
                                     : R"("background": {"service_worker": "background.js"})";
        // The content script's pattern names no port, yet it is expected to match the test
        // server's address.
        auto context = install({
            {"manifest.json", R"({"manifest_version": )" + version +
                                  R"(, "name": "Older", "version": "1.0", )" + background +
                                  R"(, "content_scripts": [{"matches": ["http://127.0.0.1/match/*"],
                                  "js": ["content.js"], "run_at": "document_start"}]})"},
            {"background.js", "self.ready = true;"},
            // Published scripts build their resources' addresses at the top level.
            {"content.js", "self.seen = typeof chrome.extension.getURL === 'function' ? "
                           "chrome.extension.getURL('/img/logo.png') : 'none';"
                           "self.private = chrome.extension.inIncognitoContext;"
                           "document.documentElement.dataset.ready = 'yes';"},
        });
        // Installation must succeed before its views can be looked up.
        ASSERT_TRUE(context);
        WebKitWebView* backgroundPage = backgroundView(*context);
        ASSERT_TRUE(backgroundPage);
        WebKitWebView* page = view();
        // The content script runs at document_start on every page under /match/.
        load(page, server.url("/match/page"));
        // The world name sends js and eventually into the content script's isolated world instead
        // of the page's own.
        std::string world = contentWorld(*context);
        // Waits for the content script to finish before reading the globals it left.
        ASSERT_TRUE(eventually(page, contentReady, "yes", world));
        // The content script's answer comes first and the background page's second, in the order
        // of the getURL field, e.g. "function,function".
        EXPECT_EQ(js(page, "return typeof chrome.extension.getURL", world) + "," +
                      js(backgroundPage, "return typeof chrome.extension.getURL"),
                  c.getURL);
        if (c.manifestVersion == 2) {
            // The leading slash in '/img/logo.png' is not doubled: the address is the base URL
            // followed by img/logo.png.
            EXPECT_EQ(js(page, "return self.seen", world), context->baseURL().string() + "img/logo.png");
            EXPECT_EQ(js(backgroundPage, "return chrome.extension.getURL('popup.html')"),
                      context->baseURL().string() + "popup.html");
        }
        // inIncognitoContext is false under both versions. String() makes the comparison textual.
        EXPECT_EQ(js(page, "return String(self.private)", world), "false");
        // The older name of lastError holds the failure while the callback runs.
        EXPECT_EQ(js(page,
                     "return await new Promise((resolve) => chrome.runtime.sendMessage('nobody', () => "
                     "resolve(String(chrome.extension.lastError && chrome.extension.lastError.message))))",
                     world),
                  c.lastError);
        // Extension pages keep it in either version.
        EXPECT_EQ(js(backgroundPage,
                     "return await new Promise((resolve) => chrome.runtime.sendMessage('nobody', () => "
                     "resolve(String(chrome.extension.lastError && chrome.extension.lastError.message))))"),
                  "Could not establish connection. Receiving end does not exist.");
        // Unloads before the next case installs its replacement.
        controller->unloadExtensionContext(context);
    }
}

// Log capture begins at construction, so it holds everything the worker logs from install onward.
TEST_F(PublishedPatternsGui, AFailureItsCallbackNeverLookedAtReachesTheLog) {
    testsupport::LogCapture log;
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Careless", "version": "1.0",
            "background": {"service_worker": "worker.js"}})"},
        {"worker.js", "self.ready = true;"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    // Matches a line anywhere it contains "console.error: " followed by the text, so any prefix
    // the logger adds is allowed.
    auto logged = [&](const std::string& text) {
        return std::any_of(log.lines().begin(), log.lines().end(), [&](const std::string& line) {
            return line.find("console.error: " + text) != std::string::npos;
        });
    };
    // Callbacks that read the failure, by either name, leave nothing in the log.
    for (const char* read : {"chrome.runtime.lastError", "chrome.extension.lastError"})
        EXPECT_EQ(
            js(background, std::string("return await new Promise((resolve) => chrome.tabs.get(987654, () => "
                                       "resolve(String(Boolean(") +
                               read + ")))))"),
            "true")
            << read;
    // Each case pairs a call whose callback ignores lastError with the error line it should leave
    // in the log.
    struct Case {
        const char* call;
        const char* line;
    };
    // These ids differ from the 987654 of the checked calls, so a logged line cannot be mistaken
    // for one the checked calls left.
    const Case unread[] = {
        {"chrome.tabs.get(987655, done)", "Unchecked runtime.lastError in tabs.get: No tab with id: 987655."},
        {"chrome.windows.create({}, done)",
         "Unchecked runtime.lastError: This browser has one window; extensions cannot open another."},
    };
    // The promise's resolver is itself the callback and never reads lastError. The "called" answer
    // proves the callback still ran despite the failure.
    for (const auto& c : unread) {
        EXPECT_EQ(js(background,
                     std::string("return await new Promise((done) => ") + c.call + ").then(() => 'called')"),
                  "called")
            << c.call;
        // The log line can arrive after the callback, so the check polls instead of reading once.
        EXPECT_TRUE(testsupport::runUntil([&] { return logged(c.line); })) << c.line;
    }
    // The log keeps its order: the checked failures would have come first.
    EXPECT_FALSE(logged("Unchecked runtime.lastError in tabs.get: No tab with id: 987654."));
}

// Installs the same listening worker twice, with and without the tabs permission, and compares
// what each hears about two navigations of one tab.
TEST_F(PublishedPatternsGui, ANavigationTellsItsAddressWithItsLoadingStatus) {
    // How published extensions notice that a tab goes somewhere new.
    const char* worker = R"(
        self.navigations = [];
        self.statuses = [];
        chrome.tabs.onUpdated.addListener((tabId, changeInfo, tab) => {
            if (changeInfo.status === 'loading' && changeInfo.url)
                navigations.push(changeInfo.url);
            if (changeInfo.status)
                statuses.push(changeInfo.status + (changeInfo.url ? '+url' : ''));
        });)";
    // readsAddresses tells whether changeInfo should carry the url, which differs between the two
    // installs.
    struct Case {
        const char* permissions;
        bool readsAddresses;
    };
    // Without the tabs permission, the status still arrives but the url is withheld.
    const Case cases[] = {{R"(["tabs"])", true}, {"[]", false}};
    // Holding each context keeps its extension loaded through the loads and pairs it with the
    // result it expects.
    std::vector<std::pair<std::shared_ptr<webext::WebExtensionContext>, bool>> listening;
    for (const auto& c : cases) {
        auto context = install({
            {"manifest.json", std::string(R"({"manifest_version": 3, "name": "Watcher", "version": "1.0",
                "permissions": )") +
                                  c.permissions + R"(, "background": {"service_worker": "worker.js"}})"},
            {"worker.js", worker},
        });
        ASSERT_TRUE(context);
        ASSERT_TRUE(backgroundView(*context));
        // The contexts are kept in case order, so the later loops meet them in the same order.
        listening.emplace_back(context, c.readsAddresses);
    }
    WebKitWebView* page = view();
    // The tab wrapper must exist before the loads, so that its navigations are what the tabs
    // events report.
    auto tab = openTab<LoadingViewTab>(page);
    // Both extensions must show exactly one document subscribed to tab events before anything
    // loads, or the first navigation's events could be missed.
    for (const auto& [context, reads] : listening)
        ASSERT_TRUE(testsupport::runUntil([&] {
            auto documents = controller->services().extensionDocuments(*context);
            return documents.size() == 1 && documents[0].instance.tabEvents;
        }));
    // Two distinct addresses, so the navigation list shows both entries in order.
    std::string first = server.url("/match/page"), second = server.url("/other/page");
    load(page, first);
    load(page, second);
    // Checks each extension against the result recorded for it when it was installed.
    for (const auto& [context, reads] : listening) {
        SCOPED_TRACE(reads);
        // Fetches the background view from the controller directly, since it was already checked
        // to exist.
        WebKitWebView* background = controller->backgroundWebView(*context);
        // Each load yields a loading update and then a complete one. With the permission the
        // loading one also carries the url, giving "loading+url,complete" twice.
        EXPECT_TRUE(eventually(background, "return statuses.join()",
                               reads ? "loading+url,complete,loading+url,complete"
                                     : "loading,complete,loading,complete"));
        // Only loading updates that carry a url are recorded, so without the permission the list
        // stays empty.
        EXPECT_EQ(js(background, "return navigations.join(' ')"), reads ? first + " " + second : "");
    }
}

// The head script reads fetch.patchedBy while parsing, so it sees "extension" only if the
// document_start script ran in the page's world before it.
TEST_F(PublishedPatternsGui, ContentScriptsOfThePagesWorldSeeAndChangeWhatThePageSees) {
    // The page reads what the extension changed at document start, and leaves a global of its
    // own for the extension's later script.
    server.page("/match/app", R"(<html><head><script>
        window.pageConfig = {user: 'ada'};
        window.sawFetch = String(window.fetch.patchedBy);
        </script></head><body><p>app</p></body></html>)");
    // This pattern names the server's actual port, unlike the /match/ patterns, which name none.
    std::string exact = "http://127.0.0.1:" + std::to_string(server.port()) + "/exact/*";
    // Declares three MAIN-world scripts and one ISOLATED script. Only patch.js runs at
    // document_start, so read.js runs after the head script has defined pageConfig.
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Page world", "version": "1.0",
            "content_scripts": [
                {"matches": ["http://127.0.0.1/match/*"], "js": ["patch.js"], "run_at": "document_start",
                 "world": "MAIN"},
                {"matches": ["http://127.0.0.1/match/*"], "js": ["read.js"], "world": "MAIN"},
                {"matches": ["http://127.0.0.1/match/*"], "js": ["isolated.js"], "world": "ISOLATED"},
                {"matches": [")" +
                              exact + R"("], "js": ["exact.js"], "world": "MAIN"}]})"},
        {"patch.js", R"(
            const originalFetch = window.fetch;
            window.fetch = function (...args) { return originalFetch.apply(this, args); };
            window.fetch.patchedBy = 'extension';)"},
        {"read.js", "document.documentElement.dataset.read = window.pageConfig.user + ',' + typeof chrome;"},
        {"isolated.js", "document.documentElement.dataset.isolated = typeof window.pageConfig + ',' + "
                        "typeof chrome.runtime.sendMessage;"},
        {"exact.js", "window.exactRan = 'ran:' + typeof chrome;"},
    });
    // Installation must succeed for any of the content scripts to run.
    ASSERT_TRUE(context);
    WebKitWebView* page = view();
    auto tab = openTab<LoadingViewTab>(page);
    // The /match/app page is the one registered above, with its head script.
    load(page, server.url("/match/app"));
    // The main-world script sees the page's global and no chrome object, giving "ada,undefined".
    EXPECT_TRUE(eventually(page, "return document.documentElement.dataset.read || ''", "ada,undefined"));
    // The page's own head script observed the patched fetch.
    EXPECT_EQ(js(page, "return window.sawFetch"), "extension");
    // The isolated script cannot see pageConfig but does have chrome.runtime.sendMessage, giving
    // "undefined,function".
    EXPECT_TRUE(
        eventually(page, "return document.documentElement.dataset.isolated || ''", "undefined,function"));
    // The isolated world keeps the engine's own fetch.
    EXPECT_EQ(js(page, "return String(window.fetch.patchedBy)", contentWorld(*context)), "undefined");
    // An entry the browser checks itself (its pattern names a port) runs in the page's world
    // too, also where the page's policy forbids every script of its own.
    load(page, server.url("/exact/strict"));
    // String() turns a missing global into "undefined", so a script that never ran fails the match
    // instead of throwing. "ran:undefined" shows it ran with no chrome object.
    EXPECT_TRUE(eventually(page, "return String(window.exactRan)", "ran:undefined"));
    // The global it left is in the page's world only, not in the extension's isolated one.
    EXPECT_EQ(js(page, "return typeof window.exactRan", contentWorld(*context)), "undefined");
}

TEST_F(PublishedPatternsGui, InjectedFilesRunAsWrittenAndAnswerWithWhatCanCross) {
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Injector", "version": "1.0",
            "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"],
            "background": {"service_worker": "worker.js"}})"},
        {"worker.js", R"(
            self.inject = async (details) => {
                const [tab] = await chrome.tabs.query({});
                try {
                    const results = await chrome.scripting.executeScript(Object.assign({target: {tabId: tab.id}}, details));
                    return JSON.stringify(results);
                } catch (error) {
                    return 'rejected: ' + error.message;
                }
            };)"},
        // Files written as published ones are: the work in an async function called at once.
        {"setup.js", "var steps = ['setup'];\n(async () => { await null; steps.push('async'); })();"},
        {"node.js", "steps.push('node');\ndocument.body.appendChild(document.createElement('p'));"},
        {"result.js", "steps.join()"},
        // A strict file stays strict.
        {"strict.js", "/* Strict. */\n'use strict';\n(function () { return this === undefined ? 'strict' : "
                      "'sloppy'; })()"},
    });
    // Installation must succeed before the worker helper can be called.
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    WebKitWebView* page = view();
    auto tab = openTab<LoadingViewTab>(page);
    // The page must be loaded before injection, since every case targets its first frame.
    load(page, server.url("/match/page"));
    // Each case pairs injection details with the stringified results or rejection text.
    struct Case {
        const char* details;
        const char* results;
    };
    // JSON.stringify drops undefined, so a result that is absent or cannot be carried leaves only
    // frameId. The three-file case answers "setup,async,node" because var steps is reset by
    // setup.js, its async push lands before node.js runs, and result.js's last expression is the
    // joined list. node.js alone pushes onto the steps left by earlier cases and ends in a DOM
    // node, as does the func returning document.body. The strict file keeps its directive after a
    // leading comment, so this is undefined inside the function.
    const Case cases[] = {
        {"{files: ['setup.js']}", R"([{"frameId":0}])"},
        {"{files: ['setup.js', 'node.js', 'result.js']}", R"([{"frameId":0,"result":"setup,async,node"}])"},
        {"{files: ['node.js']}", R"([{"frameId":0}])"},
        {"{files: ['strict.js']}", R"([{"frameId":0,"result":"strict"}])"},
        {"{func: () => document.body}", R"([{"frameId":0}])"},
        {"{func: () => { throw new Error('thrown'); }}", "rejected: thrown"},
    };
    // The cases share one page, so their order matters: the lone node.js relies on steps left by
    // the earlier injections.
    for (const auto& c : cases)
        EXPECT_EQ(js(background, std::string("return await inject(") + c.details + ")"), c.results)
            << c.details;
}

// Installs the same extension with and without the worker widening session storage's access level,
// then compares what a content script can read and hear.
TEST_F(PublishedPatternsGui, ContentScriptsReachSessionStorageOnceTheWorkerOpensIt) {
    struct Case {
        const char* opening; // what the worker runs at its top level
        const char* read;    // what the content script's read gives
        const char* heard;   // the changes its listener heard
    };
    // In the first case the opening is empty, so the content script's read is refused and it hears
    // nothing from the session area.
    const Case cases[] = {
        {"", "Access to storage is not allowed from this context.", ""},
        {"chrome.storage.session.setAccessLevel({accessLevel: 'TRUSTED_AND_UNTRUSTED_CONTEXTS'});",
         R"({"token":"t1"})", R"(session:{"token":{"oldValue":"t1","newValue":"t2"}})"},
    };
    // Each case installs its own copy and unloads it at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opening);
        // The worker runs the case's opening before its set, so a widened access level is in force
        // before any value exists.
        auto context = install({
            {"manifest.json", R"({"manifest_version": 3, "name": "Session", "version": "1.0",
                "permissions": ["storage"], "background": {"service_worker": "worker.js"},
                "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"],
                                     "run_at": "document_start"}]})"},
            {"worker.js", std::string(c.opening) + "chrome.storage.session.set({token: 't1'});"},
            {"content.js", R"(
                self.heard = [];
                chrome.storage.onChanged.addListener((changes, area) => heard.push(area + ':' + JSON.stringify(changes)));
                self.read = async () => {
                    try { return JSON.stringify(await chrome.storage.session.get('token')); }
                    catch (e) { return e.message; }
                };
                document.documentElement.dataset.ready = 'yes';)"},
        });
        // Installation must succeed before the worker can be reached.
        ASSERT_TRUE(context);
        WebKitWebView* background = backgroundView(*context);
        ASSERT_TRUE(background);
        // Waits until the worker's initial set is readable from the worker itself, so the content
        // script's read cannot race it.
        ASSERT_TRUE(eventually(background, "return JSON.stringify(await chrome.storage.session.get('token'))",
                               R"({"token":"t1"})"));
        WebKitWebView* page = view();
        load(page, server.url("/match/page"));
        std::string world = contentWorld(*context);
        // The content script marks ready only after its onChanged listener and read helper exist.
        ASSERT_TRUE(eventually(page, contentReady, "yes", world));
        // The read helper returns either the stored value as JSON or the refusal's message.
        EXPECT_EQ(js(page, "return await read()", world), c.read);
        // The setter is present in the content script even where the area is closed to it.
        EXPECT_EQ(js(page, "return typeof chrome.storage.session.setAccessLevel", world), "function");
        // A change then reaches the documents the area is open to; the local one after it
        // reaches both, so once it is heard the session one would have been.
        EXPECT_EQ(js(background, "await chrome.storage.session.set({token: 't2'}); "
                                 "await chrome.storage.local.set({after: 1}); return 'set'"),
                  "set");
        // An empty heard string starts with a null character, so no separator is added. The first
        // case expects only the local change; the second expects the session change, a pipe, then
        // the local one.
        std::string heard =
            std::string(c.heard) + (*c.heard ? "|" : "") + R"(local:{"after":{"newValue":1}})";
        // Polls, because storage change events reach the content script asynchronously.
        EXPECT_TRUE(eventually(page, "return heard.join('|')", heard, world));
        // Unloads before the next case installs its replacement.
        controller->unloadExtensionContext(context);
    }
}

// A version 2 extension with a non-persistent background page injects through the tabs namespace,
// both with and without a tab id, and adds and removes CSS.
TEST_F(PublishedPatternsGui, ManifestVersionTwoReachesPagesThroughTheTabsNamespace) {
    auto context = install({
        {"manifest.json", R"({"manifest_version": 2, "name": "Older injector", "version": "1.0",
            "permissions": ["http://127.0.0.1/*"], "browser_action": {"default_title": "Inject"},
            "background": {"scripts": ["background.js"], "persistent": false}})"},
        // Written to run where either way is offered, as published extensions are.
        {"background.js", R"(
            self.inject = (tabId, details) => new Promise((resolve) => {
                const done = (results) => resolve(chrome.runtime.lastError ? 'lastError: ' + chrome.runtime.lastError.message
                                                                           : JSON.stringify(results));
                if (chrome.scripting)
                    chrome.scripting.executeScript({target: {tabId}, files: [details.file]}, done);
                else if (tabId === null)
                    chrome.tabs.executeScript(details, done);
                else
                    chrome.tabs.executeScript(tabId, details, done);
            });
            self.style = (method, details) => new Promise((resolve) => chrome.tabs.query({active: true, currentWindow: true},
                ([tab]) => chrome.tabs[method](tab.id, details, () => resolve(String(chrome.runtime.lastError)))));)"},
        {"content.js", "document.documentElement.dataset.injected = 'yes'; document.title = 'injected';"},
    });
    // The view found here is the background page, though the variable is named worker.
    ASSERT_TRUE(context);
    WebKitWebView* worker = backgroundView(*context);
    ASSERT_TRUE(worker);
    WebKitWebView* page = view();
    auto tab = openTab<LoadingViewTab>(page);
    // Marks the wrapped tab as active, which the active tab in the current window query inside
    // style relies on.
    controller->didActivateTab(tab, nullptr);
    load(page, server.url("/match/page"));
    // Version 2 gets no chrome.scripting, so inject always takes one of the tabs.executeScript
    // branches.
    EXPECT_EQ(js(worker, "return typeof chrome.scripting"), "undefined");
    // The id is kept as text because it is spliced into the script source of the cases.
    std::string id = js(worker, "return String((await chrome.tabs.query({}))[0].id)");
    // tabId is a JavaScript source fragment: either a numeric id or the literal null, which makes
    // inject call executeScript without a tab id.
    struct Case {
        std::string tabId;
        const char* details;
        const char* answer;
    };
    // content.js's last expression assigns the title, giving "injected". The null case reads the
    // mark content.js left, with the content script API present. A returned promise is awaited for
    // its value, and empty details fail through lastError.
    const Case cases[] = {
        {id, "{file: 'content.js'}", R"(["injected"])"},
        {"null",
         "{code: 'document.documentElement.dataset.injected + \":\" + typeof chrome.runtime.sendMessage'}",
         R"(["yes:function"])"},
        {id, "{code: 'new Promise((resolve) => setTimeout(() => resolve(document.title), 10))'}",
         R"(["injected"])"},
        {id, "{}", "lastError: No source code or file specified."},
    };
    // The cases run in order on one page, since the second depends on the first's mark.
    for (const auto& c : cases)
        EXPECT_EQ(js(worker, "return await inject(" + c.tabId + ", " + c.details + ")"), c.answer)
            << c.details;
    // On success, lastError is undefined and style returns the text "undefined".
    EXPECT_EQ(js(worker, "return await style('insertCSS', {code: 'body { background: green }'})"),
              "undefined");
    EXPECT_EQ(js(page, background), green);
    EXPECT_EQ(js(worker, "return await style('removeCSS', {code: 'body { background: green }'})"),
              "undefined");
    EXPECT_EQ(js(page, background), plain);
}

// For each setter, a value set for every tab, then one set for the tab, then null for the tab,
// must leave the tab showing the every-tab value.
TEST_F(PublishedPatternsGui, ANullValueEndsATabsOwnActionState) {
    auto context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Badges", "version": "1.0",
            "action": {"default_title": "Default title", "default_popup": "popup.html"},
            "background": {"service_worker": "worker.js"}})"},
        {"worker.js", "self.ready = true;"},
        {"popup.html", "<p>popup</p>"},
        {"tab.html", "<p>tab</p>"},
    });
    // Installation must succeed before the worker can be reached.
    ASSERT_TRUE(context);
    WebKitWebView* worker = backgroundView(*context);
    ASSERT_TRUE(worker);
    WebKitWebView* page = view();
    // A wrapped tab must exist so that tabs.query returns a tab id for the per-tab setters.
    auto tab = openTab<LoadingViewTab>(page);
    load(page, server.url("/match/page"));
    // getPopup answers with a full address built from the manifest's relative path.
    std::string popup = context->baseURL().string() + "popup.html";
    struct Case {
        const char* setter;
        const char* key;
        const char* global; // set for every tab
        const char* own;    // set for the tab, then given as null
        const char* getter;
        std::string expected; // the tab's value once its own is gone
    };
    // For setBadgeText, 'ALL' for every tab, then 'T' for the tab, then null, leaves the tab
    // reading "ALL".
    const Case cases[] = {
        {"setBadgeText", "text", "'ALL'", "'T'", "getBadgeText", "ALL"},
        {"setTitle", "title", "'Every tab'", "'This tab'", "getTitle", "Every tab"},
        {"setPopup", "popup", "'popup.html'", "'tab.html'", "getPopup", popup},
    };
    // Each case's body runs as one script in the worker: global set, tab set, tab null, then the
    // tab's getter.
    for (const auto& c : cases) {
        std::string body =
            std::string("const [tab] = await chrome.tabs.query({}); const a = chrome.action;") + "await a." +
            c.setter + "({" + c.key + ": " + c.global + "});" + "await a." + c.setter + "({tabId: tab.id, " +
            c.key + ": " + c.own + "});" + "await a." + c.setter + "({tabId: tab.id, " + c.key + ": null});" +
            "return await a." + c.getter + "({tabId: tab.id});";
        // The setter name labels any failure, so a mismatch shows which call it came from.
        EXPECT_EQ(js(worker, body), c.expected) << c.setter;
    }
    // Without a tab, null is the manifest's own.
    EXPECT_EQ(
        js(worker, "await chrome.action.setTitle({title: null}); return await chrome.action.getTitle({})"),
        "Default title");
}
