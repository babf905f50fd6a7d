// What extensions see of the browser and do to it: the tab events of the shell's own tab
// operations, an extension page that lists the tabs and selects one, opening, reloading and
// closing tabs, scripts and styles put into pages, and optional access asked for from a
// user's click.
#include "ExtensionInstallFixture.h"

#include <gtkmm/messagedialog.h>

#include "extensions/ExtensionHost.h"
#include "extensions/ExtensionTab.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/PageScript.h"
#include "support/Windows.h"
#include "support/XInput.h"
#include "webext/Bridge.h"
#include "webext/WebExtensionController.h"

namespace {

constexpr int allowButton = 1;
constexpr int denyButton = 2;
constexpr const char* noAccess =
    "Cannot access contents of the page. Extension manifest must request permission "
    "to access the respective host.";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

class ExtensionApisTest : public ExtensionInstallTest {
protected:
    void SetUp() override {
        ExtensionInstallTest::SetUp();
        server.page("/Alpha", page("Alpha"));
        server.page("/Beta", page("Beta"));
    }

    std::optional<int> tabId(BrowserTab& tab) {
        auto adapter = browser->extensions().adapter(tab.id());
        return adapter ? host().controller().tabIdentifier(*adapter) : std::nullopt;
    }
};

std::string manifest(const std::string& name, const std::string& extra) {
    return R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1.0")" + extra + "}";
}

// A background that records the tab events it hears.
const char* recorder = R"js(
self.events = [];
const log = (text) => self.events.push(text);
chrome.tabs.onCreated.addListener((tab) => log('created ' + tab.id));
chrome.tabs.onActivated.addListener((info) => log('activated ' + info.tabId + ' after ' + info.previousTabId));
chrome.tabs.onMoved.addListener((id, info) => log('moved ' + id + ' ' + info.fromIndex + '>' + info.toIndex));
chrome.tabs.onRemoved.addListener((id, info) => log('removed ' + id + ' ' + info.isWindowClosing));
self.titles = [];
self.statuses = {};
chrome.tabs.onUpdated.addListener((id, change, tab) => {
    if (change.title)
        self.titles.push(id + ' ' + change.title + ' ' + tab.title);
    if (change.status)
        (self.statuses[id] = self.statuses[id] || []).push(change.status);
});
self.started = true;
)js";

} // namespace

TEST_F(ExtensionApisTest, TheShellsTabSequenceGivesTheEventsInOrderWithStableIds) {
    launch();
    auto context = install("recorder", {{"manifest.json", manifest("Recorder", R"(, "permissions": ["tabs"],
                                             "background": {"service_worker": "worker.js"})")},
                                        {"worker.js", recorder}});
    ASSERT_TRUE(context);
    WebKitWebView* worker = background(*context);
    ASSERT_TRUE(worker);
    BrowserTab& first = selected();
    int firstID = *tabId(first);

    BrowserTab& alpha = open(server.url("/Alpha"), "Alpha");
    int alphaID = *tabId(alpha);
    TabRequest hidden = TabRequest::page(platform::Url::parse(server.url("/Beta")));
    hidden.privacy = TabPrivacy::privateBrowsing;
    BrowserTab& secret = browser->openTab(hidden);
    ASSERT_TRUE(finished(secret, "Beta"));
    browser->tabs().select(first.id());
    browser->tabs().select(first.id()); // selecting the selected tab changes nothing
    browser->tabs().move(first.id(), 2);
    browser->closeTab(alpha.id());

    std::string expected =
        "[" + quoted("created " + std::to_string(alphaID)) + "," +
        quoted("activated " + std::to_string(alphaID) + " after " + std::to_string(firstID)) + "," +
        quoted("activated " + std::to_string(firstID) + " after undefined") + "," +
        quoted("moved " + std::to_string(firstID) + " 0>1") + "," +
        quoted("removed " + std::to_string(alphaID) + " false") + "]";
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(worker, "JSON.stringify(self.events)") == expected;
    })) << testsupport::evaluateScript(worker, "JSON.stringify(self.events)").value_or("?");
    // The private tab's selection came between, unreported: the first tab's activation
    // follows no tab the extension knows.
    EXPECT_EQ(testsupport::evaluateScript(worker, "self.titles.join('|')"),
              std::to_string(alphaID) + " Alpha Alpha");
    EXPECT_EQ(testsupport::evaluateScript(worker,
                                          ("self.statuses[" + std::to_string(alphaID) + "].join()").c_str()),
              "loading,complete");
    // Ids stay: the first tab is still the one it was, and a query never sees the private one.
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "return (await chrome.tabs.query({})).map((t) => t.id + ' ' + t.index)"),
              "[" + quoted(std::to_string(firstID) + " 0") + "]");
    EXPECT_EQ(testsupport::callAsJson(worker, "return (await chrome.tabs.get(" + std::to_string(firstID) +
                                                  ")).active"),
              "true");
    EXPECT_EQ(
        testsupport::callAsJson(worker, "return (await chrome.tabs.get(" + std::to_string(alphaID) + ")).id"),
        "error: No tab with id: " + std::to_string(alphaID) + ".");
}

TEST_F(ExtensionApisTest, AnExtensionPageListsTheTabsAndSelectsTheOneClicked) {
    launch();
    auto context =
        install("switcher",
                {{"manifest.json", manifest("Switcher", R"(, "permissions": ["tabs"])")},
                 {"list.html", "<html><head><title>Tabs</title><script src='list.js'></script></head><body>"
                               "<ul id='list'></ul></body></html>"},
                 {"list.js", R"js(
             // Listed again whenever a tab's title changes, its own included.
             const render = async () => {
                 const list = document.getElementById('list');
                 list.replaceChildren();
                 for (const tab of await chrome.tabs.query({currentWindow: true})) {
                     const button = document.createElement('button');
                     button.textContent = tab.title;
                     button.onclick = () => chrome.tabs.update(tab.id, {active: true});
                     list.appendChild(button);
                 }
             };
             chrome.tabs.onUpdated.addListener((id, change) => change.title && render());
             addEventListener('DOMContentLoaded', render);)js"},
                 {"page.html", page("Extension Page")},
                 {"pages/index.html", page("Index")},
                 {"pages/detail.html", page("Detail")}});
    ASSERT_TRUE(context);
    std::string base = context->baseURL().string();
    selected().load(*platform::Url::parse(server.url("/Alpha")));
    ASSERT_TRUE(finished(selected(), "Alpha"));
    BrowserTab& beta = open(server.url("/Beta"), "Beta");
    BrowserTab& list = open(base + "list.html", "Tabs");
    std::string titles = "Array.from(document.querySelectorAll('button'), (b) => b.textContent).join()";
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(list.webView(), titles.c_str()) == "Alpha,Beta,Tabs";
    })) << testsupport::evaluateScript(list.webView(), titles.c_str()).value_or("?");
    testsupport::evaluateScript(list.webView(), "document.querySelectorAll('button')[1].click()");
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->tabs().selected() == &beta; }));

    // Opening: resolved against the extension's address, selected, described with its id.
    std::size_t count = browser->tabs().size();
    std::string made =
        testsupport::callAsJson(list.webView(), "const tab = await chrome.tabs.create({url: 'page.html'});"
                                                "return [tab.id > 0, tab.active, tab.index];");
    EXPECT_EQ(made, "[true,true," + std::to_string(count) + "]");
    ASSERT_EQ(browser->tabs().size(), count + 1);
    EXPECT_TRUE(finished(selected(), "Extension Page"));
    EXPECT_EQ(selected().webViewURL()->string(), base + "page.html");
    // A page in a folder opens its neighbour by its relative address.
    BrowserTab& index = open(base + "pages/index.html", "Index");
    EXPECT_EQ(
        testsupport::callAsJson(index.webView(), "await chrome.tabs.create({url: 'detail.html'}); return 1;"),
        "1");
    EXPECT_TRUE(finished(selected(), "Detail"));
    EXPECT_EQ(selected().webViewURL()->string(), base + "pages/detail.html");
    count += 2;
    // Script addresses and other extensions' pages are not the extension's to open.
    for (const char* refused :
         {"javascript:alert(1)", "chrome-extension://abcdefghijklmnopabcdefghijklmnop/x.html"})
        EXPECT_EQ(testsupport::callAsJson(list.webView(),
                                          std::string("await chrome.tabs.create({url: '") + refused + "'});"),
                  std::string("error: Cannot open the address “") + refused + "” in a tab.");
    EXPECT_EQ(browser->tabs().size(), count + 1);

    // Reloading fetches the page again; removing closes every tab named, or none when one
    // id is unknown.
    int betaID = *tabId(beta);
    std::size_t fetched = server.count("/Beta");
    EXPECT_EQ(testsupport::callAsJson(list.webView(), "return await chrome.tabs.reload(" +
                                                          std::to_string(betaID) + ") ?? null"),
              "null");
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/Beta") == fetched + 1; }));
    int newID = *tabId(selected());
    EXPECT_EQ(testsupport::callAsJson(list.webView(),
                                      "await chrome.tabs.remove([" + std::to_string(newID) + ", 999]);"),
              "error: No tab with id: 999.");
    EXPECT_EQ(browser->tabs().size(), count + 1);
    EXPECT_EQ(testsupport::callAsJson(list.webView(), "await chrome.tabs.remove([" + std::to_string(newID) +
                                                          ", " + std::to_string(betaID) + "]); return true;"),
              "true");
    EXPECT_EQ(browser->tabs().size(), count - 1);

    // The one window, populated with the tabs; the tab the page is shown in.
    EXPECT_EQ(testsupport::callAsJson(
                  list.webView(),
                  "const all = await chrome.windows.getAll({populate: true});"
                  "const current = await chrome.windows.getCurrent();"
                  "return [all.length, all[0].id, all[0].focused, all[0].tabs.length, current.id,"
                  " (await chrome.windows.get(chrome.windows.WINDOW_ID_CURRENT)).tabs === undefined];"),
              "[1,1,true," + std::to_string(count - 1) + ",1,true]");
    EXPECT_EQ(testsupport::callAsJson(list.webView(), "return (await chrome.tabs.getCurrent()).title"),
              "\"Tabs\"");
    EXPECT_EQ(testsupport::callAsJson(list.webView(), "return (await chrome.windows.get(7)).id"),
              "error: No window with id: 7.");
    // Ids past 32 bits are refused, not cut to window 1 or to the current window.
    for (const char* id : {"4294967297", "4294967294", "-4294967295"})
        EXPECT_EQ(testsupport::callAsJson(list.webView(),
                                          std::string("return (await chrome.windows.get(") + id + ")).id"),
                  "error: The window id must be an integer.")
            << id;

    // A page may close its own tab.
    platform::Uuid listID = list.id();
    testsupport::evaluateScript(list.webView(),
                                "chrome.tabs.getCurrent().then((tab) => chrome.tabs.remove(tab.id)); 1");
    EXPECT_TRUE(testsupport::runUntil([&] { return !browser->tabs().withID(listID); }));
    EXPECT_EQ(browser->tabs().size(), count - 2);
}

TEST_F(ExtensionApisTest, ReddenPageRunsAFunctionOnlyWhereTheExtensionHasAccess) {
    launch();
    auto painter = install(
        "painter", {{"manifest.json", manifest("Painter", R"(, "permissions": ["scripting", "storage"],
                                             "host_permissions": ["http://127.0.0.1/*"],
                                             "background": {"service_worker": "worker.js"})")},
                    {"worker.js", "self.started = true;"},
                    {"paint.js", "document.body.dataset.painted = 'by file'; 'file result';"},
                    {"page.html", page("Painter Page")}});
    auto stranger =
        install("stranger", {{"manifest.json", manifest("Stranger", R"(, "permissions": ["scripting"],
                                             "background": {"service_worker": "worker.js"})")},
                             {"worker.js", "self.started = true;"}});
    ASSERT_TRUE(painter && stranger);
    WebKitWebView* worker = background(*painter);
    WebKitWebView* other = background(*stranger);
    ASSERT_TRUE(worker && other);
    server.page("/red", "<html><head><title>Red Me</title><script>var pageValue = 'page';</script></head>"
                        "<body>text</body></html>");
    BrowserTab& tab = open(server.url("/red"), "Red Me");
    std::string id = std::to_string(*tabId(tab));

    // Redden page: the current tab's page turns red, and the function's value comes back.
    std::string redden = "const [tab] = await chrome.tabs.query({active: true, currentWindow: true});"
                         "return (await chrome.scripting.executeScript({target: {tabId: tab.id},"
                         " func: (colour) => { document.body.style.backgroundColor = colour;"
                         " return getComputedStyle(document.body).backgroundColor; }, args: ['red']}))";
    EXPECT_EQ(testsupport::callAsJson(worker, redden + ".map((r) => r.frameId + ' ' + r.result)"),
              "[\"0 rgb(255, 0, 0)\"]");
    EXPECT_EQ(testsupport::evaluateScript(tab.webView(), "getComputedStyle(document.body).backgroundColor"),
              "rgb(255, 0, 0)");
    // Without host access: refused with the sentence, and the page stays as it was.
    EXPECT_EQ(testsupport::callAsJson(other, redden.substr(0, redden.find("args")) + "args: ['blue']}))"),
              std::string("error: ") + noAccess);
    EXPECT_EQ(testsupport::evaluateScript(tab.webView(), "getComputedStyle(document.body).backgroundColor"),
              "rgb(255, 0, 0)");
    // Nor does it read the tab's address or title, or find the tab by them.
    EXPECT_EQ(testsupport::callAsJson(
                  other, "const [tab] = await chrome.tabs.query({active: true, currentWindow: true});"
                         "const found = await chrome.tabs.query({url: '<all_urls>'});"
                         "return [tab.id, 'url' in tab, 'title' in tab, found.length]"),
              "[" + id + ",false,false,0]");
    EXPECT_EQ(testsupport::callAsJson(worker, "return (await chrome.tabs.get(" + id + ")).title"),
              "\"Red Me\"");

    // The isolated world has the extension's `chrome` and not the page's variables; the
    // page's own world the other way round; files run in order and give the last value.
    EXPECT_EQ(
        testsupport::callAsJson(
            worker, "return (await chrome.scripting.executeScript({target: {tabId: " + id +
                        "}, func: async () => { await chrome.storage.local.set({seen: location.pathname});"
                        " return typeof pageValue; }}))[0].result"),
        "\"undefined\"");
    EXPECT_EQ(testsupport::callAsJson(worker, "return (await chrome.storage.local.get('seen')).seen"),
              "\"/red\"");
    EXPECT_EQ(testsupport::callAsJson(
                  worker, "return (await chrome.scripting.executeScript({target: {tabId: " + id +
                              "}, world: 'MAIN', func: () => pageValue + ' ' + typeof chrome}))[0].result"),
              "\"page undefined\"");
    EXPECT_EQ(testsupport::callAsJson(worker,
                                      "return (await chrome.scripting.executeScript({target: {tabId: " + id +
                                          "}, files: ['paint.js']}))[0].result"),
              "\"file result\"");
    EXPECT_EQ(testsupport::evaluateScript(tab.webView(), "document.body.dataset.painted"), "by file");
    EXPECT_EQ(testsupport::callAsJson(worker, "await chrome.scripting.executeScript({target: {tabId: " + id +
                                                  "}, files: ['missing.js']});"),
              "error: Could not load file: “missing.js”.");

    // A style sheet goes in and out again, and never outlives the page.
    std::string colour = "getComputedStyle(document.body).color";
    std::string css = "{target: {tabId: " + id + "}, css: 'body { color: rgb(0, 0, 255) !important; }'}";
    EXPECT_EQ(testsupport::callAsJson(worker, "return await chrome.scripting.insertCSS(" + css + ") ?? null"),
              "null");
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return testsupport::evaluateScript(tab.webView(), colour.c_str()) == "rgb(0, 0, 255)"; }));
    testsupport::callAsJson(worker, "await chrome.scripting.removeCSS(" + css + ");");
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return testsupport::evaluateScript(tab.webView(), colour.c_str()) == "rgb(0, 0, 0)"; }));
    testsupport::callAsJson(worker, "await chrome.scripting.insertCSS(" + css + ");");
    EXPECT_TRUE(testsupport::runUntil(
        [&] { return testsupport::evaluateScript(tab.webView(), colour.c_str()) == "rgb(0, 0, 255)"; }));
    tab.load(*platform::Url::parse(server.url("/Alpha")));
    ASSERT_TRUE(finished(tab, "Alpha"));
    EXPECT_EQ(testsupport::evaluateScript(tab.webView(), colour.c_str()), "rgb(0, 0, 0)");

    // Pages of other schemes and other extensions' pages are never reached.
    tab.load(*platform::Url::parse(stranger->baseURL().string() + "worker.js"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !tab.isLoading(); }));
    EXPECT_EQ(testsupport::callAsJson(worker, "await chrome.scripting.executeScript({target: {tabId: " + id +
                                                  "}, func: () => 1});"),
              std::string("error: ") + noAccess);
    EXPECT_EQ(testsupport::callAsJson(worker, "await chrome.scripting.insertCSS(" + css + ");"),
              std::string("error: ") + noAccess);
}

namespace {

// Reads an address the way a published extension's page or service worker does, in its
// own words: the text, or the error's name when the engine refused the response.
constexpr const char* reader = R"js(
async function readSite(url) {
    try {
        const response = await fetch(url);
        return 'read ' + (await response.text());
    } catch (error) {
        return error.name;
    }
}
self.started = true;
)js";

std::map<std::string, std::string> siteReader(const std::string& name, const std::string& hosts) {
    return {
        {"manifest.json", manifest(name, R"(, "background": {"service_worker": "service-worker.js"},
            "host_permissions": )" + hosts + R"(, "optional_host_permissions": ["http://localhost/*"],
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}])")},
        {"service-worker.js", reader},
        {"content.js", reader},
        {"reader.html", "<!DOCTYPE html><html><head><title>Reader</title><script src=\"reader.js\"></script>"
                        "</head><body><p>Reader</p></body></html>"},
        {"reader.js", reader},
    };
}

} // namespace

// The extension's own documents read the sites its host permissions match from a server
// that sends no CORS header; an optional host works from its grant on; an extension
// without the permission and every content script keep the web's rules.
TEST_F(ExtensionApisTest, HostPermissionsLetTheExtensionsOwnDocumentsReadOtherSites) {
    launch();
    server.page("/data", "loaded", "text/plain");
    auto reading = install("reading", siteReader("Site Reader", R"(["http://127.0.0.1/*"])"));
    auto other = install("other", siteReader("No Access", "[]"));
    ASSERT_TRUE(reading && other);
    WebKitWebView* worker = background(*reading);
    WebKitWebView* stranger = background(*other);
    ASSERT_TRUE(worker && stranger);
    const std::string numbered = "http://127.0.0.1:" + std::to_string(server.port()) + "/data";
    const std::string named = "http://localhost:" + std::to_string(server.port()) + "/data";
    // Each read asks anew, past every cache.
    int reads = 0;
    auto read = [&reads](WebKitWebView* view, const std::string& url) {
        return testsupport::callAsJson(view, "return await readSite('" + url + "?" + std::to_string(++reads) +
                                                 "')");
    };
    const std::string readIt = quoted("read loaded");
    const std::string refused = quoted("TypeError");

    EXPECT_EQ(read(worker, numbered), readIt);
    EXPECT_EQ(read(worker, named), refused);
    EXPECT_EQ(read(stranger, numbered), refused);
    BrowserTab& page = open(reading->baseURL().string() + "reader.html", "Reader");
    EXPECT_EQ(read(page.webView(), numbered), readIt);
    EXPECT_EQ(read(page.webView(), named), refused);

    // The optional host, granted from the page after the prompt, works at once everywhere.
    testsupport::evaluateScript(page.webView(),
                                "chrome.permissions.request({origins: ['http://localhost/*']})"
                                ".then((granted) => { self.granted = granted; }); 1");
    EXPECT_EQ(answerAlert(allowButton),
              "Allow additional extension access? | Site Reader requests: http://localhost/*");
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return testsupport::evaluateScript(page.webView(), "String(self.granted)") == "true"; }));
    EXPECT_EQ(read(page.webView(), named), readIt);
    EXPECT_EQ(read(worker, named), readIt);

    // A content script is the page's: it reads neither host across origins.
    BrowserTab& site = open(server.url("/Alpha"), "Alpha");
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, reading->baseHost());
    ASSERT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(site.webView(), "String(self.started)", world.c_str()) == "true";
    }));
    auto answer = testsupport::callFunction(site.webView(), "return await readSite('" + named + "?content')",
                                            world.c_str());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "TypeError");
    // The same tab, once it shows the extension's page, reads like the extension.
    site.load(*platform::Url::parse(reading->baseURL().string() + "reader.html"));
    ASSERT_TRUE(finished(site, "Reader"));
    EXPECT_EQ(read(site.webView(), named), readIt);

    // Removed, it is no longer listed; the sites the extension still holds stay readable.
    // (The engine keeps what a web process was once let read for that process's life.)
    EXPECT_EQ(
        testsupport::callAsJson(page.webView(),
                                "return await chrome.permissions.remove({origins: ['http://localhost/*']})"),
        "true");
    EXPECT_EQ(testsupport::callAsJson(page.webView(), "return (await chrome.permissions.getAll()).origins"),
              R"(["http://127.0.0.1/*"])");
    EXPECT_EQ(read(page.webView(), numbered), readIt);
}

// A content script's request for the location names its frame, as the page's own does, so
// the user is asked about the page's site; the error it gets keeps its fields in the log.
TEST_F(ExtensionApisTest, AContentScriptsLocationRequestIsAskedLikeThePagesOwn) {
    launch();
    testsupport::LogCapture log;
    auto context = install("locator", {{"manifest.json", manifest("Locator", R"(,
                                            "content_scripts": [{"matches": ["http://127.0.0.1/*"],
                                                                 "js": ["locate.js"]}])")},
                                       {"locate.js", R"js(
// Asks where the user is, as the page's button asks it to.
function locate() {
    navigator.geolocation.getCurrentPosition(
        (position) => {
            document.title = 'Found';
        },
        (error) => {
            console.log('Location failed:', error);
            document.title = 'Failed ' + error.code;
        });
}
self.ready = true;
)js"}});
    ASSERT_TRUE(context);
    const std::string question = "“127.0.0.1” wants to use your location. | "
                                 "You can change this for every website in Settings → Websites.";
    BrowserTab& tab = open(server.url("/Alpha"), "Alpha");
    std::string world = webext::Bridge::worldName(webext::Bridge::Kind::contentScript, context->baseHost());
    ASSERT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(tab.webView(), "String(self.ready)", world.c_str()) == "true";
    }));
    testsupport::evaluateScript(tab.webView(), "locate(); 1", world.c_str());
    ASSERT_TRUE(
        testsupport::runUntil([&] { return !testsupport::visibleWindows<Gtk::MessageDialog>().empty(); }));
    EXPECT_EQ(answerAlert(1), question);
    EXPECT_TRUE(finished(tab, "Failed 1")) << tab.title();

    const std::string logged =
        "Extension “Locator” content script " + server.url("/Alpha") +
        ": console.log: Location failed: GeolocationPositionError {\"code\":1,\"message\":";
    EXPECT_TRUE(testsupport::runUntil([&] {
        return std::any_of(log.lines().begin(), log.lines().end(),
                           [&](const std::string& line) { return line.starts_with(logged); });
    })) << logged;
}

// What the browser does not offer is said in the review, once, and at each load in the log;
// asking for it fails with its name, and it is never held.
TEST_F(ExtensionApisTest, WhatTheBrowserDoesNotOfferIsNamed) {
    launch();
    testsupport::LogCapture log;
    std::filesystem::path folder = sources / "notifier";
    testsupport::writeFile(folder / "manifest.json",
                           manifest("Notifier", R"(, "permissions": ["notifications", "storage"],
                                        "optional_permissions": ["topSites"],
                                        "chrome_url_overrides": {"newtab": "newtab.html"})"));
    testsupport::writeFile(folder / "newtab.html", "<!DOCTYPE html><title>New</title><p>New tab</p>");
    std::optional<std::optional<platform::Error>> outcome;
    host().installer().installFolder(folder,
                                     [&](const std::optional<platform::Error>& error) { outcome = error; });
    const std::string review = answerAlert(1);
    EXPECT_NE(review.find("Permissions: notifications, storage\nSites: None\n"
                          "This browser does not offer: chrome_url_overrides, notifications, topSites.\n\n"),
              std::string::npos)
        << review;
    ASSERT_TRUE(testsupport::runUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(*outcome);
    auto context = host().loader().contexts().at(host().catalogue().entries().back().id);
    EXPECT_EQ(
        std::count(log.lines().begin(), log.lines().end(),
                   "Extension “Notifier”: This browser does not offer: chrome_url_overrides, notifications, "
                   "topSites."),
        1);

    BrowserTab& page = open(context->baseURL().string() + "newtab.html", "New");
    EXPECT_EQ(testsupport::callAsJson(page.webView(),
                                      "return await chrome.permissions.request({permissions: ['topSites']})"),
              "error: This browser does not offer: topSites.");
    EXPECT_EQ(
        testsupport::callAsJson(page.webView(),
                                "return [await chrome.permissions.contains({permissions: ['notifications']}),"
                                " await chrome.permissions.contains({permissions: ['storage']}),"
                                " (await chrome.permissions.getAll()).permissions]"),
        R"([false,true,["storage"]])");
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());
}

// Optional access is asked for from a real click on the extension's page.
class ExtensionApisInputGui : public ExtensionApisTest {};

TEST_F(ExtensionApisInputGui, OptionalAccessIsGrantedFromAClickAfterThePrompt) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    auto context =
        install("asker",
                {{"manifest.json", manifest("Asker", R"(, "permissions": ["scripting"],
                                       "optional_host_permissions": ["http://127.0.0.1/*"],
                                       "optional_permissions": ["nativeMessaging", "tabs"])")},
                 {"ask.html", "<html><head><title>Ask</title><script src='ask.js'></script></head><body>"
                              "<button id='ask' style='position:fixed;left:0;top:0;width:300px;height:150px'>"
                              "Allow the site</button></body></html>"},
                 {"ask.js", R"js(
                      self.outcomes = [];
                      chrome.permissions.onAdded.addListener((added) => outcomes.push('added ' + added.origins));
                      const ask = () => chrome.permissions.request({origins: ['http://127.0.0.1/*']}).then(
                          (granted) => outcomes.push('granted ' + granted),
                          (error) => outcomes.push('error ' + error.message));
                      ask();
                      addEventListener('DOMContentLoaded', () => {
                          document.getElementById('ask').onclick = ask;
                      });)js"}});
    ASSERT_TRUE(context);
    server.page("/red", page("Red Me"));
    BrowserTab& target = open(server.url("/red"), "Red Me");
    std::string redden =
        "await chrome.scripting.executeScript({target: {tabId: " + std::to_string(*tabId(target)) +
        "}, func: () => { document.body.style.backgroundColor = 'red'; }}); return 'ran';";
    std::string base = context->baseURL().string();
    BrowserTab& checker = open(base + "ask.html", "Ask");
    EXPECT_EQ(testsupport::callAsJson(checker.webView(), redden), std::string("error: ") + noAccess);
    EXPECT_EQ(
        testsupport::callAsJson(
            checker.webView(), "return await chrome.permissions.contains({origins: ['http://127.0.0.1/*']})"),
        "false");

    // A page of its own that no script of the test touches before the click. Without a
    // gesture (it asked as it loaded): refused, and nothing was asked.
    BrowserTab& asker = open(base + "ask.html", "Ask");
    ASSERT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(asker.webView(), "outcomes.join('|')") ==
               "error This function must be called during a user gesture.";
    }));
    EXPECT_TRUE(testsupport::visibleWindows<Gtk::MessageDialog>().empty());

    // The user's click asks, with the host's sentence; Allow grants it at once.
    Gtk::Widget& view = *Glib::wrap(asker.widget());
    testsupport::click(view, 100, 60);
    EXPECT_EQ(answerAlert(allowButton),
              "Allow additional extension access? | Asker requests: http://127.0.0.1/*");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(asker.webView(), "outcomes.slice(1).join('|')") ==
               "added http://127.0.0.1/*|granted true";
    })) << testsupport::evaluateScript(asker.webView(), "outcomes.join('|')").value_or("?");
    EXPECT_EQ(testsupport::callAsJson(asker.webView(), redden), "\"ran\"");
    EXPECT_EQ(
        testsupport::evaluateScript(target.webView(), "getComputedStyle(document.body).backgroundColor"),
        "rgb(255, 0, 0)");
    EXPECT_EQ(testsupport::callAsJson(asker.webView(), "const all = await chrome.permissions.getAll();"
                                                       "return [all.permissions.join(), all.origins.join()]"),
              R"(["scripting","http://127.0.0.1/*"])");

    // Only what the manifest offers may be asked for; native messaging never; a denied
    // prompt grants nothing. (The engine runs a test's scripts as a user's gesture.)
    EXPECT_EQ(testsupport::callAsJson(asker.webView(),
                                      "await chrome.permissions.request({permissions: ['cookies']});"),
              "error: Only permissions specified in the manifest may be requested.");
    EXPECT_EQ(
        testsupport::callAsJson(
            asker.webView(), "return await chrome.permissions.request({permissions: ['nativeMessaging']})"),
        "false");
    // A second click asks again (the prompt in between took the focus); Deny grants nothing.
    testsupport::evaluateScript(asker.webView(), "document.getElementById('ask').onclick = () => "
                                                 "chrome.permissions.request({permissions: ['tabs']})"
                                                 ".then((granted) => outcomes.push('tabs ' + granted)); 1");
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    testsupport::click(view, 100, 60);
    EXPECT_EQ(answerAlert(denyButton), "Allow additional extension access? | Asker requests: tabs");
    EXPECT_TRUE(testsupport::runUntil([&] {
        return testsupport::evaluateScript(asker.webView(), "outcomes[outcomes.length - 1]") == "tabs false";
    })) << testsupport::evaluateScript(asker.webView(), "outcomes.join('|')").value_or("?");
    // Removing takes the access back.
    EXPECT_EQ(
        testsupport::callAsJson(asker.webView(),
                                "return await chrome.permissions.remove({origins: ['http://127.0.0.1/*']})"),
        "true");
    EXPECT_EQ(testsupport::callAsJson(asker.webView(), redden), std::string("error: ") + noAccess);
}
