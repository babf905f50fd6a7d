// Extensions that keep running: the hidden background view, messages between content
// scripts and the background, storage across relaunches, lifecycle events and alarms on
// an injected clock. A fresh controller on the same profile folder stands in for a
// relaunch of the browser.
#include <algorithm>
#include <initializer_list>

#include <gtest/gtest.h>

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/SmallFilesystem.h"
#include "webext/AlarmSchedule.h"
#include "webext/BackgroundContent.h"
#include "webext/LoadingViewTab.h"
#include "webext/ManualClock.h"
#include "webext/MessageRouter.h"
#include "webext/RuntimeFixture.h"
#include "webext/TabMessageWaits.h"
#include "webext/ViewTab.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionTab.h"

namespace {

class BackgroundGui : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        relaunch();
    }
    void TearDown() override {
        controller.reset();
        RuntimeFixture::TearDown();
    }
    webext::WebExtensionController& activeController() override { return *controller; }

    // A new controller on the same profile folder, as after a relaunch of the browser.
    void relaunch() {
        controller.reset();
        webext::WebExtensionController::Configuration configuration;
        configuration.dataDirectory = dataDirectory;
        configuration.clock = clock;
        controller = std::make_unique<webext::WebExtensionController>(std::move(configuration));
    }

    testsupport::TempDir profile;
    // Where the extensions' storage goes: the profile's, unless a test moves it.
    std::filesystem::path dataDirectory = profile / "ExtensionData";
    std::shared_ptr<fixtures::ManualClock> clock = std::make_shared<fixtures::ManualClock>();
    std::unique_ptr<webext::WebExtensionController> controller;
};

std::string manifest(const std::string& version, const std::string& extra) {
    return R"({"manifest_version": 3, "name": "Runner", "version": ")" + version + "\"" + extra + "}";
}

const char* contentWorldBody = "return document.documentElement.dataset.ready || ''";

} // namespace

TEST_F(BackgroundGui, ServiceWorkerTimersRunAtFullSpeedInTheHiddenView) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"})")},
        {"worker.js", "importScripts('lib/helper.js'); self.fromHelper = helper(); self.ticks = 0;"
                      "self.events = []; addEventListener('install', () => events.push('install'));"
                      "addEventListener('activate', () => events.push('activate'));"
                      "setInterval(() => self.ticks++, 100);"
                      "chrome.runtime.onMessage.addListener((m, s, respond) => respond('alive'));"},
        {"lib/helper.js", "function helper() { return 'helped'; }"},
        {"page.html", "<p>page</p>"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    // The imported file ran before the next statement; the worker's events came after.
    EXPECT_EQ(js(view, "return self.fromHelper + ':' + events.join()"), "helped:install,activate");
    EXPECT_EQ(js(view, "return typeof chrome.runtime.onMessage.addListener"), "function");
    // Hidden views would run the interval once a second without the engine switch.
    js(view, "self.ticks = 0; return ''");
    std::string ticks;
    EXPECT_TRUE(testsupport::runUntil(
        [&] {
            ticks = js(view, "return String(self.ticks)");
            return std::stoi(ticks) >= 15;
        },
        std::chrono::milliseconds(2000)))
        << "only " << ticks << " ticks in 2 s";

    // A file outside the package's scripts cannot be imported, and a dead web process
    // gives a new background view once.
    EXPECT_EQ(js(view, "try { importScripts('missing.js'); return 'ran'; } catch (e) { return e.name; }"),
              "NetworkError");
    webkit_web_view_terminate_web_process(view);
    ASSERT_TRUE(testsupport::runUntil([&] {
        WebKitWebView* again = controller->backgroundWebView(*context);
        return again != view && js(again, "return String(self.ticks > 0)") == "true";
    })) << "the background was not made again";
    WebKitWebView* page = this->view();
    load(page, context->baseURL().string() + "page.html");
    auto ask = [&] {
        return js(page,
                  "try { return await chrome.runtime.sendMessage('hi'); } catch (e) { return e.message; }");
    };
    EXPECT_EQ(ask(), "alive");
    // Only once: after a second death it stays stopped, and a message learns so.
    view = controller->backgroundWebView(*context);
    webkit_web_view_terminate_web_process(view);
    EXPECT_EQ(ask(), webext::MessageRouter::noReceiverMessage);
    EXPECT_EQ(controller->backgroundWebView(*context), view);
}

TEST_F(BackgroundGui, MessagesBetweenContentScriptsAndTheBackground) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"]}])")},
        {"worker.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                if (message.kind === 'echo')
                    sendResponse({echo: message.text, tab: typeof sender.tab.id, url: sender.url, id: sender.id});
                else if (message.kind === 'later') {
                    setTimeout(() => sendResponse('late'), 20);
                    return true;
                } else if (message.kind === 'promise')
                    return Promise.resolve('promised');
                else if (message.kind === 'failing')
                    return Promise.reject(new Error('it failed'));
            });
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                if (message.kind === 'echo')
                    sendResponse('second listener');
            });
            chrome.runtime.onConnect.addListener((port) => {
                port.onMessage.addListener((m) => port.postMessage(port.name + ':' + m + ':' + typeof port.sender.tab));
                port.onDisconnect.addListener(() => { self.disconnected = port.name; });
            });)"},
        {"content.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                sendResponse('content got ' + message + ' from ' + (sender.tab ? 'a tab' : sender.url));
            });
            document.documentElement.dataset.ready = 'yes';)"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    WebKitWebView* page = this->view();
    auto tab = openTab(page);
    std::string url = server.url("/match/page");
    load(page, url);
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context->baseHost());
    ASSERT_TRUE(eventually(page, contentWorldBody, "yes", world));

    auto send = [&](const std::string& message) {
        return js(page,
                  "try { return JSON.stringify(await chrome.runtime.sendMessage(" + message +
                      ")); } catch (e) { return 'rejected: ' + e.message; }",
                  world);
    };
    // The first response wins; the sender is the tab's content script.
    EXPECT_EQ(js(page,
                 "const r = await chrome.runtime.sendMessage({kind: 'echo', text: 'hi'}); "
                 "return [r.echo, r.tab, r.url, r.id].join()",
                 world),
              "hi,number," + url + "," + context->baseHost());
    EXPECT_EQ(send("{kind: 'later'}"), "\"late\"");
    EXPECT_EQ(send("{kind: 'promise'}"), "\"promised\"");
    EXPECT_EQ(send("{kind: 'failing'}"), "rejected: it failed");
    // Listeners that answer nothing: the promise resolves to nothing.
    EXPECT_EQ(send("{kind: 'ignored'}"), "undefined");
    // With a callback, the answer or the error in runtime.lastError.
    EXPECT_EQ(
        js(page,
           "return await new Promise(r => chrome.runtime.sendMessage({kind: 'promise'}, (v) => r(v + ':' + "
           "String(chrome.runtime.lastError))))",
           world),
        "promised:undefined");

    // A port: messages both ways, held until the background accepts; a disconnect on one
    // side, or the document going away, ends it on the other.
    EXPECT_EQ(js(page, R"(
        const port = chrome.runtime.connect({name: 'p'});
        const got = [];
        port.onMessage.addListener((m) => got.push(m));
        port.postMessage('a');
        port.postMessage('b');
        await new Promise((done) => { const check = () => got.length >= 2 ? done() : setTimeout(check, 10); check(); });
        port.disconnect();
        return got.join();)",
                 world),
              "p:a:object,p:b:object");
    EXPECT_TRUE(eventually(view, "return String(self.disconnected)", "p"));
    EXPECT_EQ(js(page, "self.kept = chrome.runtime.connect({name: 'q'}); return 'open'", world), "open");
    EXPECT_TRUE(eventually(view, "return String(self.disconnected)", "p"));

    // The background reaches the tab's content script; a tab without one has no receiver.
    auto tabID = controller->tabIdentifier(*tab);
    ASSERT_TRUE(tabID);
    EXPECT_EQ(js(view, "return await chrome.tabs.sendMessage(" + std::to_string(*tabID) + ", 'ping')"),
              "content got ping from " + context->baseURL().string() +
                  webext::BackgroundContent::generatedPagePath);
    // A frame id past 32 bits is no top frame.
    EXPECT_EQ(
        js(view,
           "try { await chrome.tabs.sendMessage(" + std::to_string(*tabID) +
               ", 'ping', {frameId: 4294967296}); return 'answered'; } catch (e) { return e.message; }"),
        "“frameId” must be an integer.");
    load(page, server.url("/other/page"));
    EXPECT_TRUE(eventually(view, "return String(self.disconnected)", "q"));
    EXPECT_EQ(js(view, "try { await chrome.tabs.sendMessage(" + std::to_string(*tabID) +
                           ", 'ping'); return 'answered'; } catch (e) { return e.message; }"),
              webext::MessageRouter::noReceiverMessage);
    EXPECT_EQ(js(view, "try { await chrome.tabs.sendMessage(999, 'ping'); } catch (e) { return e.message; }"),
              "No tab with id: 999.");
    EXPECT_EQ(controller->services().messageRouter().pendingCount(), 0u);
    EXPECT_EQ(controller->services().messageRouter().portCount(), 0u);
}

TEST_F(BackgroundGui, TheSenderIsTheFrameThatSentAndASandboxedOneHasAnOpaqueOrigin) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"], "all_frames": true}])")},
        {"worker.js", R"(
            self.senders = [];
            chrome.runtime.onMessage.addListener((message, sender) => {
                senders.push({where: message, origin: sender.origin, url: sender.url, frameId: sender.frameId,
                              documentId: sender.documentId});
            });)"},
        {"content.js", "chrome.runtime.sendMessage(document.title);"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    server.page("/match/framed", "<html><head><title>framed</title></head><body></body></html>");
    server.page("/match/sandboxed", "<html><head><title>sandboxed</title></head><body></body></html>");
    server.page("/match/framing",
                "<html><head><title>top</title></head><body>"
                "<iframe src='/match/framed'></iframe>"
                "<iframe sandbox='allow-scripts' src='/match/sandboxed'></iframe></body></html>");
    WebKitWebView* page = this->view();
    auto tab = openTab(page);
    load(page, server.url("/match/framing"));
    ASSERT_TRUE(eventually(view, "return String(senders.length)", "3"));
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    auto sender = [&](const std::string& where) {
        return js(view, "const s = senders.find((s) => s.where === '" + where +
                            "'); return [s.origin, s.url, s.frameId > 0 ? 'sub' : s.frameId, "
                            "/^[0-9A-F]{32}$/.test(s.documentId)].join()");
    };
    EXPECT_EQ(sender("top"), origin + "," + server.url("/match/framing") + ",0,true");
    EXPECT_EQ(sender("framed"), origin + "," + server.url("/match/framed") + ",sub,true");
    EXPECT_EQ(sender("sandboxed"), "null," + server.url("/match/sandboxed") + ",sub,true");
    // Every document is told apart.
    EXPECT_EQ(js(view, "return String(new Set(senders.map((s) => s.documentId)).size) + ',' + "
                       "String(new Set(senders.map((s) => s.frameId)).size)"),
              "3,3");
}

TEST_F(BackgroundGui, ContentScriptsRunInFramesOfAMatchingCreatorWhenAsked) {
    // Each script reports the frames it ran in by their scheme; the frames are an
    // about:blank one the page fills, one it writes (document.open gives it the page's
    // address), a srcdoc one and a data: one.
    auto script = [](const std::string& name) {
        return "if (window !== window.top) chrome.runtime.sendMessage('" + name +
               ":' + location.protocol + location.pathname);";
    };
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [
                {"matches": ["http://127.0.0.1/match/*"], "js": ["plain.js"], "all_frames": true},
                {"matches": ["http://127.0.0.1/match/*"], "js": ["blank.js"], "all_frames": true,
                 "match_about_blank": true},
                {"matches": ["http://127.0.0.1/*"], "exclude_matches": ["http://127.0.0.1/other/*"],
                 "js": ["fallback.js"], "all_frames": true, "match_origin_as_fallback": true,
                 "run_at": "document_start"}])")},
        {"worker.js",
         "self.ran = []; chrome.runtime.onMessage.addListener((message) => { ran.push(message); });"},
        {"plain.js", script("plain")},
        {"blank.js", script("blank")},
        {"fallback.js", script("fallback")},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    std::string frames =
        "<html><body><iframe id='blank'></iframe><iframe id='written'></iframe>"
        "<script>document.getElementById('blank').contentDocument.body.textContent = 'x';</script>"
        "<script>const d = document.getElementById('written').contentDocument;"
        "d.open(); d.write('<p>written</p>'); d.close();</script>"
        "<iframe srcdoc='<p>srcdoc</p>'></iframe>"
        "<iframe src='data:text/html,<p>data</p>'></iframe>"
        "<iframe src='/match/framed'></iframe></body></html>";
    server.page("/match/framed", "<html><body>framed</body></html>");
    server.page("/match/frames", frames);
    server.page("/other/frames", frames);
    WebKitWebView* page = this->view();
    auto tab = openTab(page);
    auto ran = [&] { return js(view, "return ran.slice().sort().join(' ')"); };

    // Under a page that matches: the framed page and the written frame get all three, once;
    // about:blank and about:srcdoc only the scripts that ask for them; data: only the
    // origin fallback.
    load(page, server.url("/match/frames"));
    const std::string expected =
        "blank:about:blank blank:about:srcdoc blank:http:/match/framed blank:http:/match/frames "
        "fallback:about:blank fallback:about:srcdoc fallback:data:text/html,<p>data</p> "
        "fallback:http:/match/framed fallback:http:/match/frames plain:http:/match/framed "
        "plain:http:/match/frames";
    ASSERT_TRUE(testsupport::runUntil([&] { return ran() == expected; })) << ran();

    // Under a page that does not match (the fallback entry excludes its path), its own
    // frames get nothing but the data: one, matched by its creator's origin alone; the
    // framed page matches by its own address.
    js(view, "ran.length = 0; return 'cleared'");
    load(page, server.url("/other/frames"));
    const std::string framedOnly = "blank:http:/match/framed fallback:data:text/html,<p>data</p> "
                                   "fallback:http:/match/framed plain:http:/match/framed";
    ASSERT_TRUE(testsupport::runUntil([&] { return ran() == framedOnly; })) << ran();
    // All of the page's frames are there, and none of its own reported.
    EXPECT_EQ(js(page, "return String(document.querySelectorAll('iframe').length)"), "5");
    EXPECT_EQ(ran(), framedOnly);
}

TEST_F(BackgroundGui, AForeignFrameThatBecomesABlobIsMatchedByItsOwnOrigin) {
    // A frame of another site inside a matching page turns itself into a blob: document of
    // its own origin; the page then makes a blob: frame of its own. Only the page's own gets
    // the script that asks for frames matched by their origin.
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["fallback.js"], "all_frames": true,
                                 "match_origin_as_fallback": true, "run_at": "document_start"}])")},
        {"worker.js",
         "self.ran = []; chrome.runtime.onMessage.addListener((message) => { ran.push(message); });"},
        {"fallback.js",
         "if (window !== window.top) chrome.runtime.sendMessage(location.protocol + self.origin);"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    const std::string port = std::to_string(server.port());
    server.page("/foreign",
                "<html><body><script>location.replace(URL.createObjectURL(new Blob(["
                "\"<script>parent.postMessage('foreign blob', '*')<\\/script>\"], {type: 'text/html'})));"
                "</script></body></html>");
    server.page("/match/host",
                "<html><body><script>addEventListener('message', (event) => {"
                "if (event.data !== 'foreign blob') return;"
                "const frame = document.createElement('iframe');"
                "frame.src = URL.createObjectURL(new Blob(['<p>own</p>'], {type: 'text/html'}));"
                "document.body.appendChild(frame); });</script>"
                "<iframe src='http://localhost:" +
                    port + "/foreign'></iframe></body></html>");
    WebKitWebView* page = this->view();
    auto tab = openTab(page);
    load(page, server.url("/match/host"));
    // The foreign frame's document asked first: had it been matched, its message would be
    // there before the page's own.
    std::string ran;
    EXPECT_TRUE(testsupport::runUntil([&] { return !(ran = js(view, "return ran.join(' ')")).empty(); }));
    EXPECT_EQ(ran, "blob:http://127.0.0.1:" + port);
}

TEST_F(BackgroundGui, WithoutAReceiverTheSenderLearnsSo) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "content_scripts": [{"matches": ["http://127.0.0.1/match/*"],
                                                                    "js": ["content.js"]}])")},
        {"content.js", "document.documentElement.dataset.ready = 'yes';"},
        {"page.html", "<p>an extension page without listeners</p>"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* page = view();
    load(page, server.url("/match/page"));
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context->baseHost());
    ASSERT_TRUE(eventually(page, contentWorldBody, "yes", world));
    std::string expected = webext::MessageRouter::noReceiverMessage;
    EXPECT_EQ(js(page,
                 "try { await chrome.runtime.sendMessage('hello'); return 'answered'; } catch (e) { return "
                 "e.message; }",
                 world),
              expected);
    EXPECT_EQ(js(page,
                 "return await new Promise(r => chrome.runtime.sendMessage('hello', () => "
                 "r(chrome.runtime.lastError.message)))",
                 world),
              expected);
    EXPECT_EQ(
        js(page,
           "return await new Promise((done) => chrome.runtime.connect({name: 'x'}).onDisconnect.addListener("
           "() => done(chrome.runtime.lastError.message)))",
           world),
        expected);
    // An open extension page without onMessage listeners is no receiver either; a message
    // for another extension goes nowhere.
    WebKitWebView* extensionPage = view();
    load(extensionPage, context->baseURL().string() + "page.html");
    EXPECT_EQ(js(page,
                 "try { await chrome.runtime.sendMessage('hello'); return 'answered'; } catch (e) { return "
                 "e.message; }",
                 world),
              expected);
    EXPECT_EQ(js(extensionPage, "try { await chrome.runtime.sendMessage('abcdefghijklmnopabcdefghijklmnop', "
                                "'hi'); return 'answered'; } "
                                "catch (e) { return e.message; }"),
              expected);
}

TEST_F(BackgroundGui, AResponseNestedTooDeeplyIsItsSendersErrorAndTheReceiverListensOn) {
    // A page can hand its content script a value nested past the limit the browser reads;
    // answered at once, the response goes with the receiver's next request for events,
    // answered later on its own. Either way the sender hears why, as it does of a response
    // that JSON cannot hold, and the receiver, a content script or the background, still
    // hears the next message.
    const std::string listener = R"(
        const nested = (depth) => { let value = []; for (let i = 1; i < depth; i++) value = [value]; return value; };
        chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
            if (message === 'deep now')
                sendResponse(nested(600));
            else if (message === 'deep later') {
                setTimeout(() => sendResponse(nested(600)), 0);
                return true;
            } else if (message === 'cyclic') {
                const value = {};
                value.self = value;
                sendResponse(value);
            } else
                sendResponse('pong');
        });)";
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"]}])")},
        {"worker.js", listener},
        {"content.js", listener + "document.documentElement.dataset.ready = 'yes';"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    WebKitWebView* page = view();
    auto tab = openTab(page);
    load(page, server.url("/match/page"));
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context->baseHost());
    ASSERT_TRUE(eventually(page, contentWorldBody, "yes", world));
    auto tabID = controller->tabIdentifier(*tab);
    ASSERT_TRUE(tabID);

    const std::string tooDeep = "rejected: The response is nested more than " +
                                std::to_string(platform::maximumJsonDepth) + " levels deep.";
    // The engine words the error of a cycle.
    const std::string cyclic = "rejected: ";
    struct Direction {
        const char* what;
        WebKitWebView* from;
        std::string world;
        std::string send;
    } directions[] = {
        {"to the tab", background, "", "chrome.tabs.sendMessage(" + std::to_string(*tabID) + ", "},
        {"to the background", page, world, "chrome.runtime.sendMessage("},
    };
    for (const auto& direction : directions)
        for (const auto& [message, error] :
             {std::pair{"'deep now'", tooDeep}, {"'deep later'", tooDeep}, {"'cyclic'", cyclic}}) {
            auto send = [&](const std::string& text) {
                return js(direction.from,
                          "try { return JSON.stringify(await " + direction.send + text +
                              ")); } catch (e) { return 'rejected: ' + e.message; }",
                          direction.world);
            };
            std::string answer = send(message);
            EXPECT_EQ(answer.substr(0, error.size()), error) << direction.what << " " << message;
            EXPECT_GT(answer.size(), cyclic.size()) << direction.what << " " << message;
            EXPECT_EQ(send("'ping'"), "\"pong\"") << direction.what << " after " << message;
        }
    EXPECT_EQ(controller->services().messageRouter().pendingCount(), 0u);
}

// A service worker kept in a folder of its own imports as a worker does: relative to its
// own address, a file saved with a byte-order mark as well, and what an imported file
// throws reaches the caller's catch, as the usual guarded import expects.
TEST_F(BackgroundGui, AWorkersImportsResolveAgainstItsAddressAndThrowWhatTheFileThrew) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "background/worker.js"})")},
        {"background/worker.js",
         "self.log = [];"
         "try { importScripts('vendor.js', '../shared/marked.js'); log.push(vendor + marked); }"
         " catch (e) { log.push(e.name); }"
         "try { importScripts('broken.js'); log.push('went on'); } catch (e) { log.push(e.message); }"
         "try { importScripts('unparsable.js'); } catch (e) { log.push(e.name); }"
         "importScripts('guarded.js'); log.push(guarded);"},
        {"background/guarded.js",
         "var guarded = 'guarded';"
         "try { importScripts('broken.js'); } catch (e) { guarded += ' ' + e.message; }"},
        {"background/vendor.js", "var vendor = 'vendor';"},
        {"shared/marked.js", "\xEF\xBB\xBFvar marked = '+marked';"},
        {"background/broken.js", "throw new Error('not ready');"},
        {"background/unparsable.js", "var = ;"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_EQ(js(view, "return log.join(' | ')"),
              "vendor+marked | not ready | SyntaxError | guarded not ready");
}

// A promise wrapper built as a universal module, loaded as a module (strict code) by a
// module worker and by a page: it finds `browser` there, keeps it and writes it back to the
// global object, which must not throw, or the worker's whole module graph never runs.
TEST_F(BackgroundGui, APromiseWrapperLoadedAsAModuleKeepsTheBrowserObject) {
    const char* wrapper = "(function (global, factory) {"
                          "  if (typeof exports !== 'undefined') { factory(module); }"
                          "  else { var mod = {exports: {}}; factory(mod); global.browser = mod.exports; }"
                          "})(typeof globalThis !== 'undefined' ? globalThis : this, function (module) {"
                          "  'use strict';"
                          "  module.exports = typeof browser === 'undefined' ? {wrapped: chrome} : browser;"
                          "});";
    auto context = install({
        {"manifest.json",
         manifest("1.0", R"(, "background": {"service_worker": "worker.js", "type": "module"})")},
        {"vendor/wrapper.js", wrapper},
        {"worker.js", "import './vendor/wrapper.js';"
                      "browser.runtime.onMessage.addListener(async (message) => "
                      "  message + ':' + (browser === chrome));"},
        {"page.html", "<script type='module' src='vendor/wrapper.js'></script>"
                      "<script type='module' src='page.js'></script>"},
        {"page.js", "import './vendor/wrapper.js'; self.sameObject = browser === chrome;"},
    });
    ASSERT_TRUE(context);
    ASSERT_TRUE(backgroundView(*context));
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    EXPECT_TRUE(eventually(page, "return String(self.sameObject)", "true"));
    EXPECT_EQ(
        js(page,
           "try { return await browser.runtime.sendMessage('asked'); } catch (e) { return e.message; }"),
        "asked:true");
}

TEST_F(BackgroundGui, StorageAreasLimitsAndChangeEvents) {
    auto context = install({
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["storage"], "background": {"scripts": ["background.js"]},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"]}])")},
        {"background.js",
         "self.seen = []; chrome.storage.onChanged.addListener((changes, area) => "
         "seen.push(area + ':' + Object.keys(changes).sort().map((key) => key + '=' + "
         "JSON.stringify(changes[key].oldValue) + '>' + JSON.stringify(changes[key].newValue))));"},
        {"content.js",
         "self.seen = []; chrome.storage.local.onChanged.addListener((changes) => "
         "seen.push(JSON.stringify(changes))); document.documentElement.dataset.ready = 'yes';"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    WebKitWebView* page = this->view();
    load(page, server.url("/match/page"));
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context->baseHost());
    ASSERT_TRUE(eventually(page, contentWorldBody, "yes", world));

    // A content script's write reaches the background's listener with old and new values.
    EXPECT_EQ(js(page, "await chrome.storage.local.set({count: 1, name: 'a'}); return 'set'", world), "set");
    EXPECT_EQ(js(page, "await chrome.storage.local.set({count: 2}); return 'set'", world), "set");
    EXPECT_TRUE(eventually(view, "return seen.join(' ')",
                           R"(local:count=undefined>1,name=undefined>"a" local:count=1>2)"));
    EXPECT_TRUE(eventually(page, "return String(seen.length)", "2", world));
    EXPECT_EQ(js(view, "return JSON.stringify(await chrome.storage.local.get(['count', 'missing']))"),
              R"({"count":2})");
    EXPECT_EQ(js(view, "const got = await chrome.storage.local.get({name: 'x', other: 'default'}); "
                       "return JSON.stringify(got, ['name', 'other'])"),
              R"({"name":"a","other":"default"})");

    // Sync keeps its limits: a refused write changes nothing at all.
    EXPECT_EQ(js(view, "await chrome.storage.sync.set({kept: 'yes'}); return 'set'"), "set");
    struct Case {
        const char* items;
        const char* error;
    };
    const Case refused[] = {
        {"{fresh: 1, big: 'x'.repeat(9000)}", "QUOTA_BYTES_PER_ITEM quota exceeded"},
        {"Object.fromEntries(Array.from({length: 600}, (_, i) => ['k' + i, i]))", "MAX_ITEMS quota exceeded"},
        {"Object.fromEntries(Array.from({length: 20}, (_, i) => ['k' + i, 'y'.repeat(6000)]))",
         "QUOTA_BYTES quota exceeded"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(js(view, std::string("try { await chrome.storage.sync.set(") + c.items +
                               "); return 'stored'; } catch (e) { return e.message; }"),
                  c.error)
            << c.items;
    EXPECT_EQ(js(view, "return JSON.stringify(await chrome.storage.sync.get(null))"), R"({"kept":"yes"})");
    EXPECT_EQ(js(view, "return String(seen.filter(s => s.startsWith('sync:')).length)"), "1");
    // Session storage is for extension documents only, unless they open it.
    EXPECT_EQ(js(view, "await chrome.storage.session.set({s: 1}); return JSON.stringify(await "
                       "chrome.storage.session.get('s'))"),
              R"({"s":1})");
    EXPECT_EQ(
        js(page,
           "try { await chrome.storage.session.get('s'); return 'read'; } catch (e) { return e.message; }",
           world),
        "Access to storage is not allowed from this context.");
}

TEST_F(BackgroundGui, StorageWritesOnAFullDiskFailToTheCallerAndKeepWhatWasStored) {
    testsupport::SmallFilesystem disk(512);
    if (disk.unavailable())
        GTEST_SKIP() << *disk.unavailable();
    dataDirectory = disk / "ExtensionData";
    relaunch();
    auto context = install({
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["storage"], "background": {"scripts": ["b.js"]})")},
        {"b.js",
         "self.changes = 0; chrome.storage.onChanged.addListener(() => ++self.changes);"
         "self.attempt = async (items) => { try { await chrome.storage.local.set(items); "
         "return 'stored'; } catch (e) { return 'refused: ' + e.message; } };"
         "self.withCallback = (items) => new Promise((done) => chrome.storage.local.set(items, () => "
         "done(chrome.runtime.lastError ? 'lastError: ' + chrome.runtime.lastError.message : 'no error')));"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_EQ(js(view, "return await attempt({kept: 'yes'})"), "stored");
    ASSERT_TRUE(eventually(view, "return String(self.changes)", "1"));

    disk.fill();
    const std::string refused = "The extension storage could not be used.";
    EXPECT_EQ(js(view, "return await attempt({big: 'x'.repeat(200000)})"), "refused: " + refused);
    EXPECT_EQ(js(view, "return await withCallback({other: 1})"), "lastError: " + refused);
    EXPECT_EQ(js(view, "return await new Promise((done) => chrome.storage.local.remove('kept', () => "
                       "done(String(chrome.runtime.lastError && chrome.runtime.lastError.message))))"),
              refused);
    EXPECT_EQ(js(view, "return JSON.stringify(await chrome.storage.local.get(null))"), R"({"kept":"yes"})");
    EXPECT_EQ(js(view, "return String(self.changes)"), "1");

    disk.release();
    EXPECT_EQ(js(view, "return await withCallback({other: 1})"), "no error");
    EXPECT_EQ(js(view, "return JSON.stringify(await chrome.storage.local.get(null))"),
              R"({"kept":"yes","other":1})");
    // The database is closed before its filesystem goes.
    controller.reset();
}

TEST_F(BackgroundGui, LargeValuesMeetTheQuotaAndTheTotalsSurviveARelaunch) {
    const std::map<std::string, std::string> files = {
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["storage"], "background": {"scripts": ["b.js"]})")},
        {"b.js", "self.mb = (n) => 'x'.repeat(n * 1024 * 1024);"
                 "self.attempt = async (area, items) => { try { await chrome.storage[area].set(items); "
                 "return 'stored'; } catch (e) { return e.message; } };"},
    };
    const std::string identifier = platform::Uuid::random().string();
    auto context = install(files, identifier);
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    // Values past the 10 MiB quota are refused as over quota, not as unreadable messages.
    for (const char* area : {"local", "session"}) {
        SCOPED_TRACE(area);
        std::string set = std::string("return await attempt('") + area + "', ";
        EXPECT_EQ(js(view, set + "{big: mb(5)})"), "stored");
        EXPECT_EQ(js(view, set + "{big: mb(9)})"), "stored"); // replaces the 5 MB value
        EXPECT_EQ(js(view, set + "{other: mb(2)})"), "QUOTA_BYTES quota exceeded");
        EXPECT_EQ(js(view, set + "{lone: mb(11)})"), "QUOTA_BYTES quota exceeded");
        EXPECT_EQ(js(view, std::string("await chrome.storage.") + area +
                               ".remove('big'); return await attempt('" + area + "', {other: mb(2)})"),
                  "stored");
        EXPECT_EQ(
            js(view, std::string("return String(await chrome.storage.") + area + ".getBytesInUse(null))"),
            std::to_string(std::string("other").size() + 2 * 1024 * 1024 + 2));
    }
    // 250 small writes beside the large item keep an exact total.
    EXPECT_EQ(js(view, "for (let i = 0; i < 250; ++i) await chrome.storage.local.set({['k' + (i % 10)]: i});"
                       "return String(await chrome.storage.local.getBytesInUse(null))"),
              std::to_string(7 + 2 * 1024 * 1024 + 10 * (2 + 3)));
    EXPECT_LT(webext::api::storageQuota("local", webext::api::UnlimitedStorage::no)->totalBytes,
              webext::Bridge::maximumMessageSize / 2);

    relaunch();
    context = install(files, identifier);
    ASSERT_TRUE(context);
    view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_EQ(js(view, "return String(await chrome.storage.local.getBytesInUse(null))"),
              std::to_string(7 + 2 * 1024 * 1024 + 10 * (2 + 3)));
    EXPECT_EQ(js(view, "return await attempt('local', {k0: mb(7)})"), "stored");
    EXPECT_EQ(js(view, "return await attempt('local', {k1: mb(1)})"), "QUOTA_BYTES quota exceeded");
}

TEST_F(BackgroundGui, LifecycleEventsAndAlarmsOnTheInjectedClock) {
    std::string identifier = platform::Uuid::random().string();
    auto files = [](const std::string& version) {
        return std::map<std::string, std::string>{
            {"manifest.json",
             manifest(version,
                      R"(, "permissions": ["alarms"], "background": {"service_worker": "worker.js"})")},
            {"worker.js", R"(
                self.events = [];
                chrome.runtime.onInstalled.addListener((details) =>
                    events.push('installed:' + details.reason + (details.previousVersion ? ':' + details.previousVersion : '')));
                chrome.runtime.onStartup.addListener(() => events.push('startup'));
                chrome.alarms.onAlarm.addListener((alarm) => events.push('alarm:' + alarm.name));)"},
        };
    };
    auto context = install(files("1.0"), identifier);
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_TRUE(eventually(view, "return events.join()", "installed:install"));

    // One-minute delay, then every two minutes; nothing fires before its time.
    EXPECT_EQ(js(view, "await chrome.alarms.create('tick', {delayInMinutes: 1, periodInMinutes: 2}); "
                       "return String((await chrome.alarms.get('tick')).periodInMinutes)"),
              "2");
    auto scheduled = controller->services().alarmSchedule(*context)->get("tick")->scheduledTime;
    EXPECT_DOUBLE_EQ(scheduled, clock->now() + 60);
    clock->advance(59);
    EXPECT_DOUBLE_EQ(controller->services().alarmSchedule(*context)->get("tick")->scheduledTime, scheduled);
    clock->advance(1);
    EXPECT_TRUE(eventually(view, "return events.join()", "installed:install,alarm:tick"));
    EXPECT_DOUBLE_EQ(controller->services().alarmSchedule(*context)->get("tick")->scheduledTime,
                     scheduled + 120);
    clock->advance(120);
    EXPECT_TRUE(eventually(view, "return events.join()", "installed:install,alarm:tick,alarm:tick"));
    EXPECT_EQ(
        js(view, "return String(await chrome.alarms.clear('tick')) + (await chrome.alarms.getAll()).length"),
        "true0");
    EXPECT_EQ(js(view, "try { await chrome.alarms.create('bad', {}); } catch (e) { return 'refused'; }"),
              "refused");

    // The same version after a relaunch starts; a new version is an update. Alarms end
    // with the loaded extension.
    relaunch();
    context = install(files("1.0"), identifier);
    view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_TRUE(eventually(view, "return events.join()", "startup"));
    EXPECT_TRUE(controller->services().alarmSchedule(*context)->all().empty());
    relaunch();
    context = install(files("1.1"), identifier);
    view = backgroundView(*context);
    ASSERT_TRUE(view);
    EXPECT_TRUE(eventually(view, "return events.join()", "installed:update:1.0"));
}

// A browser that ends before an extension's background is ready (quit or killed right after
// the install or the update) has not told it: its next start is still the install or the
// update, which published extensions initialise in.
TEST_F(BackgroundGui, AnInstallOrUpdateNotYetHeardIsToldAtTheNextStart) {
    std::string identifier = platform::Uuid::random().string();
    auto files = [](const std::string& version) {
        return std::map<std::string, std::string>{
            {"manifest.json", manifest(version, R"(, "background": {"service_worker": "worker.js"})")},
            {"worker.js", R"(
                self.events = [];
                chrome.runtime.onInstalled.addListener((details) =>
                    events.push('installed:' + details.reason + (details.previousVersion ? ':' + details.previousVersion : '')));
                chrome.runtime.onStartup.addListener(() => events.push('startup'));)"},
        };
    };
    struct Case {
        std::string version;
        std::string heard;
    };
    for (const Case& row : {Case{"1.0", "installed:install"}, Case{"1.1", "installed:update:1.0"}}) {
        SCOPED_TRACE(row.version);
        // The browser ends as the background starts, before its script ran.
        ASSERT_TRUE(install(files(row.version), identifier));
        relaunch();
        auto context = install(files(row.version), identifier);
        ASSERT_TRUE(context);
        WebKitWebView* view = backgroundView(*context);
        ASSERT_TRUE(view);
        EXPECT_TRUE(eventually(view, "return events.join()", row.heard));
        // Told once: the next start is a plain one.
        relaunch();
        context = install(files(row.version), identifier);
        view = backgroundView(*context);
        ASSERT_TRUE(view);
        EXPECT_TRUE(eventually(view, "return events.join()", "startup"));
        relaunch();
    }
}

TEST_F(BackgroundGui, AVisitCounterKeepsCountingAcrossLoadsAndRelaunches) {
    const std::map<std::string, std::string> counter = {
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["storage"], "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["visit.js"]}])")},
        {"worker.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                if (message !== 'visit')
                    return;
                chrome.storage.local.get({count: 0})
                    .then(({count}) => chrome.storage.local.set({count: count + 1}).then(() => sendResponse(count + 1)));
                return true;
            });)"},
        {"visit.js", R"(
            chrome.runtime.sendMessage('visit').then((count) => {
                const line = document.createElement('p');
                line.id = 'visit';
                line.textContent = 'visit ' + count;
                document.body.appendChild(line);
            });)"},
    };
    std::string identifier = platform::Uuid::random().string();
    auto visit = [&](const std::string& path) {
        WebKitWebView* page = view();
        load(page, server.url(path));
        std::string text;
        testsupport::runUntil([&] {
            text = js(page,
                      "const line = document.getElementById('visit'); return line ? line.textContent : ''");
            return !text.empty();
        });
        return text;
    };
    auto context = install(counter, identifier);
    ASSERT_TRUE(context);
    // The first page may come before the service worker has run; its message waits.
    EXPECT_EQ(visit("/match/page"), "visit 1");
    EXPECT_EQ(visit("/other/page"), "visit 2");
    relaunch();
    context = install(counter, identifier);
    EXPECT_EQ(visit("/match/page"), "visit 3");

    // Removal forgets the count; the reinstalled copy (a new entry id) starts at 1.
    controller->unloadExtensionContext(context);
    bool removed = false;
    controller->removeData(identifier, [&] { removed = true; });
    ASSERT_TRUE(testsupport::runUntil([&] { return removed; }));
    EXPECT_FALSE(controller->services().storageDatabase().startedVersion(identifier));
    EXPECT_TRUE(controller->services().storageDatabase().items(identifier, "local").empty());
    context = install(counter);
    EXPECT_EQ(visit("/match/page"), "visit 1");
}

TEST_F(BackgroundGui, EveryKindOfBackgroundRunsAndAnswers) {
    const char* answer = "chrome.runtime.onMessage.addListener((m, s, respond) => respond(first + second));";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* expected;
    };
    const Case cases[] = {
        {"scripts",
         {{"manifest.json", R"({"manifest_version": 2, "name": "S", "version": "1",
                                "background": {"scripts": ["one.js", "two.js"]}})"},
          {"one.js", "var first = 'one';"},
          {"two.js", std::string("var second = '+two'; ") + answer}},
         "one+two"},
        {"page",
         {{"manifest.json", R"({"manifest_version": 2, "name": "P", "version": "1",
                                "background": {"page": "background.html"}})"},
          {"background.html", "<script src='one.js'></script><script src='two.js'></script>"},
          {"one.js", "var first = 'one';"},
          {"two.js", std::string("var second = '+page'; ") + answer}},
         "one+page"},
        {"module worker",
         {{"manifest.json", R"({"manifest_version": 3, "name": "M", "version": "1",
                                "background": {"service_worker": "worker.js", "type": "module"}})"},
          {"worker.js", std::string("import {first} from './one.js'; const second = '+module'; ") + answer},
          {"one.js", "export const first = 'one';"}},
         "one+module"},
    };
    for (const auto& c : cases) {
        auto files = c.files;
        files["page.html"] = "<p>page</p>";
        auto context = install(files);
        ASSERT_TRUE(context) << c.what;
        ASSERT_TRUE(backgroundView(*context)) << c.what;
        WebKitWebView* page = view();
        load(page, context->baseURL().string() + "page.html");
        EXPECT_EQ(js(page, "return await chrome.runtime.sendMessage('which')"), c.expected) << c.what;
    }
}

// A background page that goes on to another address of its own (as some do to start
// afresh with new arguments) loads it and answers from there; its view is in no window,
// which the engine's navigation must not need.
TEST_F(BackgroundGui, ABackgroundPageThatNavigatesRunsOnAtItsNewAddress) {
    auto context = install({{"manifest.json", R"({"manifest_version": 2, "name": "R", "version": "1",
                                "background": {"page": "background.html"}})"},
                            {"background.html", "<script src='background.js'></script>"},
                            {"background.js", "chrome.runtime.onMessage.addListener("
                                              "(m, s, respond) => respond(location.search));"},
                            {"page.html", "<p>page</p>"}});
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    js(background, "setTimeout(() => { location.href = 'background.html?again'; }, 0); return ''");
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    EXPECT_TRUE(eventually(
        page, "try { return await chrome.runtime.sendMessage('hi'); } catch (e) { return ''; }", "?again"));
    EXPECT_EQ(controller->backgroundWebView(*context), background);
}

namespace {

// The engine's script contexts of the messages the bridges receive, followed until the
// engine lets them go (it does after some idle seconds).
class MessageContexts {
public:
    MessageContexts() {
        // The class makes its signals when first used.
        gpointer type = g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
        guint signal =
            g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
        g_type_class_unref(type);
        hook_ = g_signal_add_emission_hook(signal, 0, &MessageContexts::seen, this, nullptr);
        signal_ = signal;
    }
    ~MessageContexts() {
        g_signal_remove_emission_hook(signal_, hook_);
        for (GObject* context : live_)
            g_object_weak_unref(context, &MessageContexts::gone, this);
    }
    std::size_t seenCount() const { return seen_; }
    std::size_t liveCount() const { return live_.size(); }

private:
    static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        auto* self = static_cast<MessageContexts*>(data);
        if (count < 2)
            return TRUE;
        auto* value = static_cast<JSCValue*>(g_value_get_object(&values[1]));
        auto* context = value ? G_OBJECT(jsc_value_get_context(value)) : nullptr;
        if (context && std::find(self->live_.begin(), self->live_.end(), context) == self->live_.end()) {
            ++self->seen_;
            self->live_.push_back(context);
            g_object_weak_ref(context, &MessageContexts::gone, self);
        }
        return TRUE;
    }
    static void gone(gpointer data, GObject* context) {
        auto* self = static_cast<MessageContexts*>(data);
        self->live_.erase(std::find(self->live_.begin(), self->live_.end(), context));
    }

    guint signal_ = 0;
    gulong hook_ = 0;
    std::size_t seen_ = 0;
    std::vector<GObject*> live_;
};

} // namespace

TEST_F(BackgroundGui, HeldRepliesOutliveTheEnginesContextsAcrossIdleGaps) {
    // The action's click reaches the background through a held reply, the background's
    // answer to a page comes later through another, and calls are answered at once; after
    // each round everything is idle until the engine let go of every script context its
    // messages came with (a bridge that kept one would keep it alive, and dropping it
    // later destroyed the engine's machine under the browser). Then the next round.
    MessageContexts contexts;
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "permissions": ["storage"], "action": {},
                                   "background": {"service_worker": "worker.js"})")},
        {"worker.js", R"(
            let clicks = 0;
            chrome.action.onClicked.addListener(async () => {
                clicks++;
                await chrome.storage.local.set({clicks});
                await chrome.action.setBadgeText({text: String(clicks)});
            });
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                setTimeout(() => sendResponse({clicks, echo: message}), 10);
                return true;
            });)"},
        {"page.html", "<p>page</p>"},
    });
    ASSERT_TRUE(context);
    ASSERT_TRUE(backgroundView(*context));
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    for (int round = 1; round <= 3; ++round) {
        context->performActionForTab(nullptr);
        EXPECT_TRUE(testsupport::runUntil([&] {
            return context->action().badgeText() == std::to_string(round);
        })) << "round "
            << round << ": the click was not heard";
        EXPECT_EQ(js(page, "const answer = await chrome.runtime.sendMessage('round');"
                           "return answer.clicks + ':' + answer.echo"),
                  std::to_string(round) + ":round");
        EXPECT_EQ(js(page, "return String((await chrome.storage.local.get('clicks')).clicks)"),
                  std::to_string(round));
        ASSERT_GT(contexts.seenCount(), 0u);
        // Idle until the engine released its contexts, with the background's and the
        // page's listen requests held all along.
        EXPECT_TRUE(
            testsupport::runUntil([&] { return contexts.liveCount() == 0; }, std::chrono::seconds(30)))
            << "round " << round << ": " << contexts.liveCount() << " script contexts kept alive";
    }
}

TEST_F(BackgroundGui, HttpsOnlyHoldsTheBackgroundsPlainRequestsToTheHostExceptions) {
    holdToHttpsOnlyExceptLocalhost(*controller);
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "host_permissions": ["http://127.0.0.1/*", "http://localhost/*"])")},
        {"worker.js", "self.started = true;"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* view = backgroundView(*context);
    ASSERT_TRUE(view);
    auto fetchFrom = [&](const std::string& host, const std::string& query) {
        return plainFetch(view, host, query);
    };
    auto reached = [&](const std::string& query) { return requestsWithQuery(query); };

    // A host without an exception is never asked; the excepted one is.
    EXPECT_EQ(fetchFrom("127.0.0.1", "plain"), "failed");
    EXPECT_EQ(fetchFrom("localhost", "excepted"), "sent");
    EXPECT_EQ(reached("excepted"), 1);
    EXPECT_EQ(reached("plain"), 0);

    // The running background follows the rules as they change.
    webprocess::PageRules rules = controller->pageRules();
    rules.httpsOnly = false;
    controller->setPageRules(rules);
    EXPECT_EQ(fetchFrom("127.0.0.1", "later"), "sent");
    EXPECT_EQ(reached("later"), 1);
}

TEST_F(BackgroundGui, AServiceWorkerKeepsEverySourceOfAPolicyGivenOnlyAsDefaultSrc) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_security_policy": {"extension_pages": "default-src 'self' 'wasm-unsafe-eval'"})")},
        // The smallest module: the magic number and the version.
        {"worker.js", "self.compiled = WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))"
                      ".then(() => 'instantiated', (error) => 'failed: ' + error.message);"
                      "importScripts('more.js');"},
        {"more.js", "self.imported = true;"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    EXPECT_EQ(js(background, "return await self.compiled"), "instantiated");
    // The runtime's own sources are still there: the shim and the imported file ran.
    EXPECT_EQ(js(background, "return String(self.imported)"), "true");
}

// An async function body that opens a WebSocket to `url` (a variable of the caller's):
// "open" when the handshake was answered, "refused" when the engine would not send it.
constexpr const char* openSocket = R"(
    return await new Promise((resolve) => {
        let socket;
        try { socket = new WebSocket(url); } catch (e) { resolve('refused'); return; }
        socket.onopen = () => { socket.close(); resolve('open'); };
        socket.onerror = () => resolve('refused');
    });)";

TEST_F(BackgroundGui, HttpsOnlyLetsNoExtensionDocumentOrWorkerOpenAPlainWebSocketToAHostWithoutAnException) {
    server.webSocket("/socket");
    holdToHttpsOnlyExceptLocalhost(*controller);
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "host_permissions": ["http://127.0.0.1/*", "http://localhost/*"])")},
        {"worker.js", "self.started = true;"},
        {"page.html", "<p>page</p>"},
        {"socket.js",
         std::string(
             "onmessage = async (event) => { const url = event.data; postMessage(await (async () => {") +
             openSocket + "})()); };"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    WebKitWebView* page = view();
    load(page, context->baseURL().string() + "page.html");
    auto address = [&](const std::string& host, const std::string& query) {
        return "ws://" + host + ":" + std::to_string(server.port()) + "/socket?" + query;
    };
    auto fromDocument = [&](WebKitWebView* webView, const std::string& url) {
        return js(webView, "const url = '" + url + "';" + openSocket);
    };
    auto fromWorker = [&](const std::string& url) {
        return js(page, "const worker = new Worker('socket.js'); return await new Promise((resolve) => {"
                        " worker.onmessage = (event) => resolve(event.data); worker.postMessage('" +
                            url + "'); })");
    };
    EXPECT_EQ(fromDocument(background, address("127.0.0.1", "background")), "refused");
    EXPECT_EQ(fromDocument(page, address("127.0.0.1", "page")), "refused");
    EXPECT_EQ(fromWorker(address("127.0.0.1", "worker")), "refused");
    // The excepted host is reached from each.
    EXPECT_EQ(fromDocument(background, address("localhost", "excepted-background")), "open");
    EXPECT_EQ(fromDocument(page, address("localhost", "excepted-page")), "open");
    EXPECT_EQ(fromWorker(address("localhost", "excepted-worker")), "open");
    for (const char* query : {"background", "page", "worker"}) {
        EXPECT_EQ(requestsWithQuery(query), 0) << query;
        EXPECT_EQ(requestsWithQuery(std::string("excepted-") + query), 1) << query;
    }
}

namespace {

// Pages at `paths` whose load event waits for their picture ("/picture.png" with the page's
// query, so one address per load), which the server holds until released.
void routePagesWithHeldPictures(testsupport::LoopbackServer& server,
                                std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        server.route(path, [](const testsupport::LoopbackServer::Request& request,
                              testsupport::LoopbackServer::Response& response) {
            response.body = "<html><body><img src='/picture.png?" + request.query + "'></body></html>";
        });
    server.route("/picture.png", [](const testsupport::LoopbackServer::Request&,
                                    testsupport::LoopbackServer::Response& response) {
        response.contentType = "image/png";
        response.hold = true;
    });
}

} // namespace

TEST_F(BackgroundGui, ABackgroundWaitsForTheTabsFirstLoadsAndThenHearsWhatCameMeanwhile) {
    server.route("/match/slow", [](const testsupport::LoopbackServer::Request&,
                                   testsupport::LoopbackServer::Response& response) {
        response.body = "<html><body><p>slow</p></body></html>";
        response.hold = true;
    });
    WebKitWebView* first = view();
    auto tab = openTab<LoadingViewTab>(first);
    webkit_web_view_load_uri(first, server.url("/match/slow").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/match/slow") == 1; }));
    controller->holdBackgroundsWhileTabsLoad(std::chrono::minutes(2));

    auto context = install({
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["tabs"], "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"]}])")},
        {"worker.js", R"(
            self.heard = [];
            chrome.runtime.onInstalled.addListener((details) => self.heard.push('installed:' + details.reason));
            chrome.tabs.onActivated.addListener((info) => self.heard.push('activated:' + info.tabId));
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                self.heard.push('message:' + message);
                sendResponse('pong');
            });)"},
        {"content.js", "document.documentElement.dataset.ready = 'yes';"},
    });
    ASSERT_TRUE(context);
    // Held while the tab loads: no view yet, and what is meant for it waits.
    EXPECT_EQ(controller->backgroundWebView(*context), nullptr);
    controller->didActivateTab(tab, nullptr);
    // A page of an unreported view is loaded meanwhile; its content script's message waits.
    WebKitWebView* second = view();
    load(second, server.url("/match/page"));
    std::string world = contentWorld(*context);
    ASSERT_TRUE(eventually(second, contentWorldBody, "yes", world));
    EXPECT_EQ(js(second, "self.answer = chrome.runtime.sendMessage('ping'); return 'sent'", world), "sent");
    EXPECT_EQ(controller->backgroundWebView(*context), nullptr);

    // The tab's load ends: the background starts and hears, in order, what came meanwhile.
    server.release("/match/slow");
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    auto tabID = controller->tabIdentifier(*tab);
    ASSERT_TRUE(tabID);
    EXPECT_TRUE(eventually(background, "return self.heard.join()",
                           "installed:install,activated:" + std::to_string(*tabID) + ",message:ping"));
    EXPECT_EQ(js(second, "return await self.answer", world), "pong");

    // Once told that the launch's extensions are loaded, a background loaded afterwards
    // starts at once, even while a tab loads again.
    controller->stopHoldingNewBackgrounds();
    webkit_web_view_load_uri(first, server.url("/match/slow").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/match/slow") == 2; }));
    auto later = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"})")},
        {"worker.js", "self.started = true;"},
    });
    ASSERT_TRUE(later);
    EXPECT_NE(controller->backgroundWebView(*later), nullptr);
    server.release("/match/slow");
}

TEST_F(BackgroundGui, TabEventsWakeOnlyDocumentsThatListenForThem) {
    auto context = install({
        {"manifest.json",
         manifest("1.0", R"(, "permissions": ["tabs"], "background": {"service_worker": "worker.js"})")},
        {"worker.js", "self.statuses = [];"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    // Every batch of events the background's bridge hands to its document, as it arrives.
    EXPECT_EQ(js(background,
                 "self.batches = []; document.addEventListener('marrowgate-extension-response-' + "
                 "chrome.runtime.id, (event) => { const detail = String(event.detail); "
                 "if (detail.startsWith('events\\n')) self.batches.push(detail); }); return 'watching'"),
              "watching");
    WebKitWebView* page = view();
    auto tab = openTab<LoadingViewTab>(page);
    auto tabID = controller->tabIdentifier(*tab);
    ASSERT_TRUE(tabID);
    auto listensForTabs = [&] {
        auto documents = controller->services().extensionDocuments(*context);
        return documents.size() == 1 && documents[0].instance.tabEvents;
    };
    EXPECT_FALSE(listensForTabs());

    // Without a tab event listener the background is sent none of the tab's changes.
    load(page, server.url("/unheard"));
    // Once it adds one, it hears them (the events are sent in order, so the first load's
    // would have come before these).
    EXPECT_EQ(js(background, "chrome.tabs.onUpdated.addListener((id, info) => info.status && "
                             "self.statuses.push(id + ':' + info.status)); return 'added'"),
              "added");
    ASSERT_TRUE(testsupport::runUntil(listensForTabs));
    load(page, server.url("/heard"));
    std::string id = std::to_string(*tabID);
    EXPECT_TRUE(eventually(background, "return self.statuses.join()", id + ":loading," + id + ":complete"));
    EXPECT_EQ(js(background, "return self.batches.some((b) => b.includes('/unheard')) + ',' + "
                             "self.batches.some((b) => b.includes('/heard'))"),
              "false,true");
}

TEST_F(BackgroundGui, MessagesToALoadingTabWaitForItsContentScriptsListener) {
    routePagesWithHeldPictures(server, {"/match/held", "/quiet/held"});
    // As extensions write it: the background messages the tab as early as it can, and its
    // content script listens from the document's start; under /quiet/ it never listens.
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["listener.js"], "run_at": "document_start"},
                                {"matches": ["http://127.0.0.1/quiet/*"], "js": ["quiet.js"], "run_at": "document_start"}])")},
        {"worker.js", R"(
            self.results = [];
            chrome.tabs.onUpdated.addListener((tabId, changeInfo) => {
                if (!changeInfo.status)
                    return;
                chrome.tabs.sendMessage(tabId, {status: changeInfo.status}).then(
                    (response) => self.results.push(changeInfo.status + ':' + response),
                    (error) => self.results.push(changeInfo.status + ':' + error.message));
            });)"},
        {"listener.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                sendResponse('got ' + message.status);
            });)"},
        {"quiet.js", "document.documentElement.dataset.seen = 'yes';"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    webext::TabMessageWaits& waits = controller->services().tabMessageWaits();
    WebKitWebView* page = view();
    auto tab = std::make_shared<LoadingViewTab>(page);
    // The answers in order of their texts (a waiting message and one sent at "complete" may
    // be answered in either order).
    auto results = [&](const std::string& expected) {
        bool reached = eventually(background, "return self.results.slice().sort().join('|')", expected);
        js(background, "self.results = []; return ''");
        return reached;
    };
    const std::string none = webext::MessageRouter::noReceiverMessage;
    // Each load starts from a page without the extension's scripts: a message sent as it
    // starts could otherwise reach the page before it.
    auto startLoad = [&](const std::string& path) {
        load(page, server.url("/other/page"));
        ASSERT_TRUE(eventually(background,
                               "return String(self.results.some((r) => r.startsWith('loading:')) && "
                               "self.results.some((r) => r.startsWith('complete:')))",
                               "true"));
        js(background, "self.results = []; return ''");
        webkit_web_view_load_uri(page, server.url(path).c_str());
    };

    // The message sent when the tab starts loading waits for the listener; the one sent at
    // "complete" finds it.
    controller->didOpenTab(tab);
    webkit_web_view_load_uri(page, server.url("/match/held?1").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return waits.waitingCount() == 1; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 1; }));
    server.release("/picture.png");
    EXPECT_TRUE(results("complete:got complete|loading:got loading"));

    // Without a listener, both fail once the load is over, the waiting one included.
    startLoad("/quiet/held?2");
    ASSERT_TRUE(testsupport::runUntil([&] { return waits.waitingCount() == 1; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 2; }));
    server.release("/picture.png");
    EXPECT_TRUE(results("complete:" + none + "|loading:" + none));

    // A navigation away from the loading document ends its message; the next document's
    // listener hears the next one.
    startLoad("/quiet/held?3");
    ASSERT_TRUE(testsupport::runUntil([&] { return waits.waitingCount() == 1; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 3; }));
    load(page, server.url("/match/page"));
    EXPECT_TRUE(eventually(background,
                           "return self.results.includes('loading:" + none +
                               "') && self.results[self.results.length - 1] === 'complete:got complete' ? "
                               "'ended' : self.results.join('|')",
                           "ended"));

    // A load that goes on: the listener asks after a while all the same, and the waiting
    // message reaches it while the load still waits for its picture.
    startLoad("/match/held?5");
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 4; }));
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return js(background, "return self.results.join('|')") == "loading:got loading"; }));
    EXPECT_EQ(waits.waitingCount(), 0u);
    js(background, "self.results = []; return ''");
    server.release("/picture.png");
    EXPECT_TRUE(results("complete:got complete"));

    // A tab closed while its message waits.
    startLoad("/match/held?4");
    ASSERT_TRUE(testsupport::runUntil([&] { return waits.waitingCount() == 1; }));
    controller->didCloseTab(tab, webext::WindowClosing::no);
    EXPECT_TRUE(results("loading:" + none));
    EXPECT_EQ(waits.waitingCount(), 0u);
    server.release("/picture.png");
    EXPECT_EQ(controller->services().messageRouter().pendingCount(), 0u);
}

TEST_F(BackgroundGui, AMessageToALoadingTabReachesItsListenersWithoutWaitingForTheLoad) {
    routePagesWithHeldPictures(server, {"/match/held", "/scripted/held"});
    // A declared content script listens from the document's start and, three seconds after
    // it added its listener, marks the page: an answer that says "passed" came only once the
    // content world's wait for the load ran out. Under /scripted/ the extension runs its
    // listener itself, and messages the tab as soon as the script ran.
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "permissions": ["scripting"],
            "host_permissions": ["http://127.0.0.1/*"], "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["listener.js"], "run_at": "document_start"}])")},
        {"worker.js", R"(
            self.tabId = async () => (await chrome.tabs.query({}))[0].id;
            self.scripted = async () => {
                const tabId = await self.tabId();
                await chrome.scripting.executeScript({target: {tabId}, files: ['scripted.js']});
                return await chrome.tabs.sendMessage(tabId, 'ping');
            };)"},
        {"listener.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                sendResponse(message + ':' + document.readyState + ':' + document.documentElement.dataset.limit);
            });
            setTimeout(() => { document.documentElement.dataset.limit = 'passed'; }, 3000);)"},
        {"scripted.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                sendResponse('scripted ' + message + ':' + document.readyState);
            });)"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    WebKitWebView* page = view();
    auto tab = openTab<LoadingViewTab>(page);

    // The declared listener waits for the load; the message asks it to listen now.
    webkit_web_view_load_uri(page, server.url("/match/held?1").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 1; }));
    EXPECT_EQ(js(background, "return await chrome.tabs.sendMessage(await self.tabId(), 'ping')"),
              "ping:interactive:undefined");
    server.release("/picture.png");

    // A listener run through scripting while the page loads hears the message sent right after.
    webkit_web_view_load_uri(page, server.url("/scripted/held?2").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/picture.png") == 2; }));
    EXPECT_EQ(js(background, "return await self.scripted()"), "scripted ping:interactive");
    server.release("/picture.png");
    EXPECT_EQ(controller->services().tabMessageWaits().waitingCount(), 0u);
}

// Style sheets saved with a byte-order mark, as some editors save them, apply from their
// first rule however they reach the page: a content script's, one the engine cannot filter
// (checked by the runtime first) and one inserted through scripting.
TEST_F(BackgroundGui, StyleSheetsSavedWithAByteOrderMarkApplyFromTheirFirstRule) {
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "permissions": ["scripting"],
            "host_permissions": ["http://127.0.0.1/*"], "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "css": ["green.css"]},
                                {"matches": ["http://127.0.0.1/exact/*"], "include_globs": ["*"],
                                 "css": ["green.css"]}])")},
        {"worker.js",
         "self.insert = async () => { const tabId = (await chrome.tabs.query({}))[0].id;"
         "  await chrome.scripting.insertCSS({target: {tabId}, files: ['plain.css', 'green.css']});"
         "  return 'inserted'; };"},
        {"plain.css", "p { margin: 1px; }"},
        {"green.css", "\xEF\xBB\xBF"
                      "body { background-color: rgb(0, 128, 0) !important; }"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* worker = backgroundView(*context);
    ASSERT_TRUE(worker);
    WebKitWebView* page = view();
    auto tab = openTab(page);
    for (const char* path : {"/match/page", "/exact/page"}) {
        load(page, server.url(path));
        EXPECT_TRUE(eventually(page, background, green)) << path;
    }
    load(page, server.url("/other/page"));
    EXPECT_EQ(js(page, background), plain);
    EXPECT_EQ(js(worker, "return await self.insert()"), "inserted");
    EXPECT_TRUE(eventually(page, background, green));
}

// A content script in a frame is answered where it asked from: the background sends to the
// frame id its message carried, and that frame's script answers later (`return true`). The
// id reaches that frame of that tab alone.
TEST_F(BackgroundGui, AFramesContentScriptIsReachedByTheFrameIdItsMessagesCarried) {
    server.page("/match/outer", "<html><body><iframe src='/match/inner'></iframe></body></html>");
    server.page("/match/inner", "<html><body><p>inner</p></body></html>");
    auto context = install({
        {"manifest.json", manifest("1.0", R"(, "background": {"service_worker": "worker.js"},
            "content_scripts": [{"matches": ["http://127.0.0.1/match/*"], "js": ["content.js"],
                                 "all_frames": true}])")},
        {"worker.js", R"(
            self.asked = {};
            chrome.runtime.onMessage.addListener((message, sender) => {
                if (message === 'hello' && sender.frameId > 0)
                    asked[sender.tab.id] = sender.frameId;
            });
            self.ask = async (tabId, frameId) => {
                try { return await chrome.tabs.sendMessage(tabId, 'which', {frameId}); }
                catch (e) { return e.message; }
            };)"},
        {"content.js", R"(
            chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
                setTimeout(() => sendResponse(message + ' ' + location.pathname), 10);
                return true;
            });
            chrome.runtime.sendMessage('hello');)"},
    });
    ASSERT_TRUE(context);
    WebKitWebView* worker = backgroundView(*context);
    ASSERT_TRUE(worker);
    WebKitWebView* page = view();
    auto tab = openTab(page);
    WebKitWebView* otherPage = view();
    auto otherTab = openTab(otherPage);
    load(page, server.url("/match/outer"));
    auto tabID = std::to_string(*controller->tabIdentifier(*tab));
    auto otherID = std::to_string(*controller->tabIdentifier(*otherTab));
    ASSERT_TRUE(eventually(worker, "return String(asked[" + tabID + "] > 0)", "true"));
    std::string frame = "asked[" + tabID + "]";
    EXPECT_EQ(js(worker, "return await ask(" + tabID + ", " + frame + ")"), "which /match/inner");
    EXPECT_EQ(js(worker, "return await ask(" + tabID + ", 0)"), "which /match/outer");
    load(otherPage, server.url("/match/page"));
    EXPECT_EQ(js(worker, "return await ask(" + otherID + ", " + frame + ")"),
              webext::MessageRouter::noReceiverMessage);
    EXPECT_EQ(js(worker, "return await ask(" + tabID + ", " + frame + " + 1000)"),
              webext::MessageRouter::noReceiverMessage);
}
