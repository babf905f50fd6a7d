// Action popups in real engine views: sized to their content within the limits, following
// its growth, without scroll bars; shown even when the page never finishes loading; closed by
// `window.close()`, which takes the view along; addresses that leave the extension open in a tab instead.
#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include "support/LogCapture.h"
#include "support/PublishedPopups.h"
#include "support/ReadingListPopup.h"
#include "support/WidgetImage.h"
#include "webext/PopupBin.h"
#include "webext/RuntimeFixture.h"
#include "webext/WebExtensionAction.h"
#include "webext/WebExtensionControllerDelegate.h"

namespace webext {
// Sizes read as such in failures.
void PrintTo(const PopupBin::Size& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}
} // namespace webext

namespace {

// Shows popups as the browser does, in a window of its own; records the tabs asked for.
class PopupDelegate : public webext::WebExtensionControllerDelegate {
public:
    PopupDelegate() {
        window.set_default_size(1000, 700);
        window.set_child(content);
        window.present();
    }
    ~PopupDelegate() override {
        for (auto& popover : owned)
            if (popover->get_parent())
                popover->unparent();
    }
    void presentPopup(webext::WebExtensionController&, webext::WebExtensionAction& action,
                      webext::WebExtensionContext&, Completion completion) override {
        std::unique_ptr<Gtk::Popover> made = action.popupPopover();
        Gtk::Popover* popover = made.get();
        if (!popover) {
            completion(platform::Error("test", "no popover"));
            return;
        }
        popover->set_parent(content);
        popover->set_pointing_to(Gdk::Rectangle(990, 40, 1, 1));
        popover->set_position(Gtk::PositionType::BOTTOM);
        // Other tests' windows on the shared display take the focus, which closes a popover
        // that hides itself when its window goes inactive.
        popover->set_autohide(false);
        // The size it is first shown at.
        popover->signal_map().connect([this, popover] {
            if (auto* bin = dynamic_cast<webext::PopupBin*>(popover->get_child()))
                mappedSizes[popover] = bin->size();
        });
        webext::WebExtensionAction::popupWhenSized(*popover);
        popovers.push_back(popover);
        owned.push_back(std::move(made));
        completion(std::nullopt);
    }
    void openNewTab(webext::WebExtensionController&,
                    const webext::WebExtensionTabConfiguration& configuration, webext::WebExtensionContext&,
                    TabCompletion completion) override {
        openedTabs.push_back(configuration.url ? configuration.url->string() : "");
        completion(nullptr, std::nullopt);
    }

    Gtk::Window window;
    Gtk::Box content;
    std::vector<Gtk::Popover*> popovers;
    std::vector<std::unique_ptr<Gtk::Popover>> owned;
    std::vector<std::string> openedTabs;
    std::map<Gtk::Popover*, webext::PopupBin::Size> mappedSizes;
};

class PopupGui : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        made = std::make_unique<PopupDelegate>();
        controller.setDelegate(made.get());
    }
    void TearDown() override {
        controller.setDelegate(nullptr);
        made.reset();
        RuntimeFixture::TearDown();
    }
    webext::WebExtensionController& activeController() override { return controller; }

    // Installs an extension whose popup is the page, runs its action and waits for the
    // popup on screen.
    webext::PopupBin* openPopup(const std::string& body,
                                const std::map<std::string, std::string>& more = {}) {
        auto files = more;
        files["popup.html"] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>" + body + "</html>";
        return openPopupFiles(files);
    }
    // The same with the popup's files as they are (its page is "popup.html").
    webext::PopupBin* openPopupFiles(std::map<std::string, std::string> files) {
        files["manifest.json"] = R"({"manifest_version": 3, "name": "Popup", "version": "1",
                                     "action": {"default_popup": "popup.html"}})";
        context = install(files);
        return context ? showPopup(*context) : nullptr;
    }

    // Runs the context's action and waits for its popup on screen, measured.
    webext::PopupBin* showPopup(webext::WebExtensionContext& extension) {
        std::size_t before = made->popovers.size();
        extension.performActionForTab(nullptr);
        if (!testsupport::runUntil(
                [&] { return made->popovers.size() > before && made->popovers.back()->get_visible(); })) {
            ADD_FAILURE() << "no popup shown";
            return nullptr;
        }
        popover = made->popovers.back();
        auto* bin = dynamic_cast<webext::PopupBin*>(popover->get_child());
        // On a busy machine it may have shown at the minimum before its first measurement.
        EXPECT_TRUE(bin && testsupport::runUntil([&] { return bin->isSized(); })) << "never measured";
        return bin;
    }

    // The content's own size as the page measures it, rounded up as the bin does.
    webext::PopupBin::Size contentSize(webext::PopupBin& bin) {
        std::string text =
            js(bin.view(), "const box = document.documentElement.getBoundingClientRect();"
                           "return Math.ceil(box.width - 0.01) + 'x' + Math.ceil(box.height - 0.01)");
        auto cross = text.find('x');
        return webext::PopupBin::clamped(std::stod(text.substr(0, cross)), std::stod(text.substr(cross + 1)));
    }

    // The page's viewport equals the view, and the view the bin: no scroll bar takes room.
    void expectNoScrollBars(webext::PopupBin& bin) {
        auto size = bin.size();
        testsupport::runUntil(
            [&] { return bin.get_width() == size.width && bin.get_height() == size.height; });
        EXPECT_EQ(bin.get_width(), size.width);
        EXPECT_EQ(bin.get_height(), size.height);
        EXPECT_TRUE(
            eventually(bin.view(),
                       "const root = document.documentElement;"
                       "return [innerWidth, innerHeight, root.clientWidth, root.clientHeight].join(' ')",
                       std::to_string(size.width) + " " + std::to_string(size.height) + " " +
                           std::to_string(size.width) + " " + std::to_string(size.height)));
    }

    webext::WebExtensionController controller{webext::WebExtensionController::Configuration{}};
    std::unique_ptr<PopupDelegate> made;
    std::shared_ptr<webext::WebExtensionContext> context;
    Gtk::Popover* popover = nullptr;
};

} // namespace

TEST_F(PopupGui, AFixedWidthBodyGivesItsWidthAndGrowthIsFollowed) {
    auto* bin = openPopup("<body style=\"width: 320px\"><p>Three clicks so far</p></body>");
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->size().width, 336); // the body and its margins
    EXPECT_EQ(bin->size(), contentSize(*bin));
    expectNoScrollBars(*bin);

    int before = bin->size().height;
    js(bin->view(), "const grown = document.createElement('div'); grown.style.height = '150px';"
                    "document.body.append(grown); return 1");
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->size().height >= before + 150; }))
        << bin->size().height << " after " << before;
    EXPECT_EQ(bin->size(), contentSize(*bin));
    EXPECT_EQ(bin->size().width, 336);
    expectNoScrollBars(*bin);
}

TEST_F(PopupGui, WithoutAWidthTheLongestLineDecidesAndLargePagesAreClamped) {
    auto* bin =
        openPopup("<body><p>Short</p><p id=\"long\">The longest line of this popup, unwrapped</p></body>");
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->size(), contentSize(*bin));
    EXPECT_GT(bin->size().width, 200);
    EXPECT_LT(bin->size().width, 800);
    EXPECT_EQ(js(bin->view(), "return document.getElementById('long').getClientRects().length"), "1");
    expectNoScrollBars(*bin);

    struct Case {
        const char* body;
        webext::PopupBin::Size size;
    } cases[] = {
        {"<body><div style=\"height: 2000px\">Tall</div></body>", {0, 600}},
        {"<body><div style=\"width: 1200px\">Wide</div></body>", {800, 0}},
    };
    for (const auto& test : cases) {
        auto* large = openPopup(test.body);
        ASSERT_TRUE(large) << test.body;
        if (test.size.width) {
            EXPECT_EQ(large->size().width, test.size.width) << test.body;
        }
        if (test.size.height) {
            EXPECT_EQ(large->size().height, test.size.height) << test.body;
            // It scrolls inside its popup.
            EXPECT_EQ(js(large->view(), "scrollTo(0, 500); return scrollY"), "500");
        }
        expectNoScrollBars(*large);
    }
}

TEST_F(PopupGui, APageTiedToTheViewportOpensAtItsContentsSize) {
    // `html, body { height: 100% }` makes the root's box the viewport itself, whatever the
    // content; the popup still opens as tall as its buttons, and stays there.
    auto* bin = openPopup("<head><style>html, body { height: 100%; } button { display: block; margin: 8px 0 }"
                          "</style></head><body><h1>Tabs</h1><button>One</button><button>Two</button>"
                          "<button id=\"last\">Three</button></body>");
    ASSERT_TRUE(bin);
    EXPECT_GT(bin->size().height, 120);
    EXPECT_LT(bin->size().height, 400);
    // Every button shows within the popup, the last one included, without scrolling.
    EXPECT_TRUE(eventually(bin->view(),
                           "const box = document.getElementById('last').getBoundingClientRect();"
                           "return String(box.bottom <= innerHeight && box.bottom > innerHeight - 40)",
                           "true"));
    // The measurement does not feed on itself: the body's margins do not grow it further.
    int height = bin->size().height;
    js(bin->view(), "document.body.dataset.touched = '1'; return 1");
    testsupport::runUntil([&] { return bin->size().height != height; }, std::chrono::milliseconds(500));
    EXPECT_EQ(bin->size().height, height);
    expectNoScrollBars(*bin);
}

// Each is first shown at its content's size and keeps it: no resize loop, no growth by its
// margins at each report, the popup no larger than what it shows.
TEST_F(PopupGui, PublishedPopupsShowOnceAtTheirContentsSizeAndKeepIt) {
    for (const auto& popup : testsupport::publishedPopups()) {
        SCOPED_TRACE(popup.name);
        auto* bin = openPopupFiles(popup.files);
        ASSERT_TRUE(bin);
        ASSERT_TRUE(eventually(bin->view(), std::string("return String(") + popup.done + ")", "true"));
        ASSERT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
        // Whatever it still changes has happened; from here on it keeps its size.
        auto sizes = testsupport::valuesOver([&] { return bin->size(); }, std::chrono::milliseconds(2500));
        EXPECT_EQ(sizes.size(), 1u) << "resized to " << sizes.back().width << "x" << sizes.back().height;
        webext::PopupBin::Size size = bin->size();
        if (popup.at.width) {
            EXPECT_EQ(size.width, popup.at.width);
        }
        if (popup.at.height) {
            EXPECT_EQ(size.height, popup.at.height);
        }
        EXPECT_LE(size.width, popup.atMost.width);
        EXPECT_LE(size.height, popup.atMost.height);
        EXPECT_GT(size.height, 60);
        // Shown at that size unless it grew after its load.
        ASSERT_EQ(made->mappedSizes.count(popover), 1u);
        if (popup.afterLoad == testsupport::PublishedPopup::AfterLoad::stays) {
            EXPECT_EQ(made->mappedSizes[popover], size);
        }
        // All of it shows, without scrolling.
        expectNoScrollBars(*bin);
        EXPECT_EQ(js(bin->view(),
                     "const page = document.scrollingElement;"
                     "return [page.scrollWidth <= innerWidth, page.scrollHeight <= innerHeight].join()"),
                  "true,true");
        testsupport::WidgetImage image;
        testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(popover->gobj()));
            return !image.empty();
        });
        image.savePng(testsupport::screenshotFolder() / (std::string("popup-") + popup.name + ".png"));
    }
}

TEST_F(PopupGui, APageWhoseImageNeverArrivesStillShowsAtItsParsedSizeAndGrowsWithIt) {
    server.route("/slow.svg", [](const testsupport::LoopbackServer::Request&,
                                 testsupport::LoopbackServer::Response& response) {
        response.contentType = "image/svg+xml";
        response.body = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="150"></svg>)";
        response.hold = true;
    });
    auto* bin =
        openPopup("<body style=\"width: 200px; margin: 0\"><p style=\"margin: 0; height: 40px\">Waiting"
                  "</p><img style=\"display: block\" src=\"" +
                  server.url("/slow.svg") + "\"></body>");
    ASSERT_TRUE(bin);
    // Shown while the image is still on its way, at the size of what is there.
    EXPECT_EQ(js(bin->view(), "return document.readyState"), "interactive");
    EXPECT_EQ(bin->size(), (webext::PopupBin::Size{200, 40}));
    server.release("/slow.svg");
    EXPECT_TRUE(eventually(bin->view(), "return document.readyState", "complete"));
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->size().height == 190; })) << bin->size().height;
}

TEST_F(PopupGui, ThePopupsConsoleReachesTheLog) {
    testsupport::LogCapture log;
    auto* bin = openPopup("<body><p>Talk</p><script src=\"popup.js\"></script></body>",
                          {{"popup.js", "\nconsole.warn('popup open', [1, 2]);\n"}});
    ASSERT_TRUE(bin);
    std::string expected = "Extension “Popup” page " + context->baseURL().string() +
                           "popup.html: console.warn: popup open [1,2] (" + context->baseURL().string() +
                           "popup.js:2:";
    EXPECT_TRUE(testsupport::runUntil([&] {
        for (const auto& line : log.lines())
            if (line.starts_with(expected))
                return true;
        return false;
    })) << expected;
}

TEST_F(PopupGui, WindowCloseClosesThePopupAndItsViewGoes) {
    auto* bin = openPopup("<body><p>Closing</p></body>");
    ASSERT_TRUE(bin);
    WebKitWebView* view = bin->view();
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    js(view, "setTimeout(() => window.close(), 0); return 1");
    EXPECT_TRUE(testsupport::runUntil([&] { return !popover->get_visible(); }));
    EXPECT_EQ(bin->view(), nullptr);
    EXPECT_TRUE(testsupport::runUntil([&] { return view == nullptr; })) << "the closed popup's view stays";
    if (view)
        g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
}

TEST_F(PopupGui, AddressesOutsideTheExtensionOpenInATab) {
    auto* bin = openPopup("<body><p>Links</p></body>", {{"second.html", "<p>second</p>"}});
    ASSERT_TRUE(bin);
    // Its own pages stay in the popup.
    js(bin->view(), "location.href = 'second.html'; return 1");
    EXPECT_TRUE(eventually(bin->view(), "return location.pathname", "/second.html"));
    EXPECT_TRUE(popover->get_visible());
    EXPECT_TRUE(made->openedTabs.empty());

    std::string page = server.url("/other/page");
    js(bin->view(), "location.href = " + platform::compactJson(platform::Json(page)) + "; return 1");
    EXPECT_TRUE(testsupport::runUntil([&] { return !made->openedTabs.empty(); }))
        << js(bin->view(), "return location.href");
    EXPECT_EQ(made->openedTabs, std::vector<std::string>{page});
    EXPECT_FALSE(popover->get_visible());

    // A new window too.
    auto* again = openPopup("<body><p>Opener</p></body>");
    ASSERT_TRUE(again);
    js(again->view(), "window.open('https://example.invalid/new'); return 1");
    EXPECT_TRUE(testsupport::runUntil([&] { return made->openedTabs.size() == 2; }));
    EXPECT_EQ(made->openedTabs.back(), "https://example.invalid/new");
}

TEST_F(PopupGui, TheActionNamespaceReadsItsArgumentsStrictly) {
    auto* bin = openPopup("<body><p>API</p></body>");
    ASSERT_TRUE(bin);
    WebKitWebView* page = bin->view();
    EXPECT_EQ(js(page,
                 "await chrome.action.setTitle({title: 'Counted'});"
                 "await chrome.action.setBadgeText({text: '7'});"
                 "await chrome.action.setBadgeBackgroundColor({color: '#00f'});"
                 "await chrome.action.setBadgeTextColor({color: [1, 2, 3, 255]});"
                 "return [await chrome.action.getTitle({}), await chrome.action.getBadgeText({}),"
                 "  (await chrome.action.getBadgeBackgroundColor({})).join(),"
                 "  (await chrome.action.getBadgeTextColor({})).join(), await chrome.action.getPopup({}),"
                 "  await chrome.action.isEnabled()].join(' | ')"),
              "Counted | 7 | 0,0,255,255 | 1,2,3,255 | " + context->baseURL().string() + "popup.html | true");
    EXPECT_EQ(context->action().badgeText(), "7");
    // The callback form, with `lastError` while it runs.
    EXPECT_EQ(js(page, "return await new Promise((done) => chrome.action.setBadgeText({text: 3}, () =>"
                       "  done(chrome.runtime.lastError.message)))"),
              "The badge text must be a string.");
    EXPECT_EQ(js(page, "return await new Promise((done) => chrome.action.getBadgeText(done))"), "7");
    struct Case {
        const char* call;
        std::string message;
    } cases[] = {
        {"chrome.action.setBadgeBackgroundColor({color: 'nope'})", "“nope” is not a colour."},
        {"chrome.action.setTitle({title: 'x', tabId: 999})", "No tab with id: 999."},
        {"chrome.action.setTitle('x')", "The details must be an object."},
        {"chrome.action.setPopup({popup: 'https://example.com/'})",
         "The popup must be a page of the extension."},
        {"chrome.action.setIcon({path: 'missing.png'})",
         "The icon “missing.png” is not a file of the extension."},
        {"chrome.action.setIcon({imageData: {width: 2, height: 2, data: [1, 2, 3, 4]}})",
         "The icon's data must hold 4 bytes for each of its pixels."},
    };
    for (const auto& test : cases)
        EXPECT_EQ(js(page, std::string("try { await ") + test.call +
                               "; return 'resolved'; }"
                               " catch (error) { return error.message; }"),
                  test.message)
            << test.call;
    // Drawn icons arrive as their pixels.
    EXPECT_EQ(js(page, "const image = new ImageData(2, 1); image.data[0] = 255;"
                       "await chrome.action.setIcon({imageData: image}); return 'set'"),
              "set");
    ASSERT_EQ(context->action().icon().images.count(2), 1u);
    EXPECT_EQ(context->action().icon().images.at(2).rgba[0], 255);

    // Disabled, the action does nothing: no popup opens.
    EXPECT_EQ(js(page, "await chrome.action.disable(); return String(await chrome.action.isEnabled())"),
              "false");
    std::size_t shown = made->popovers.size();
    context->performActionForTab(nullptr);
    testsupport::drainMainLoop();
    EXPECT_EQ(made->popovers.size(), shown);

    // Manifest version 2 names it after its key; without one there is none.
    auto older = install({{"manifest.json", R"({"manifest_version": 2, "name": "Old", "version": "1",
                                                "browser_action": {"default_title": "Old"}})"},
                          {"page.html", "<p>page</p>"}});
    auto none = install({{"manifest.json", R"({"manifest_version": 3, "name": "None", "version": "1"})"},
                         {"page.html", "<p>page</p>"}});
    ASSERT_TRUE(older && none);
    WebKitWebView* tab = view();
    load(tab, older->baseURL().string() + "page.html");
    EXPECT_EQ(js(tab, "return [typeof chrome.action, await chrome.browserAction.getTitle({}),"
                      " typeof chrome.pageAction.show].join()"),
              "undefined,Old,function");
    load(tab, none->baseURL().string() + "page.html");
    EXPECT_EQ(js(tab, "return typeof chrome.action + typeof chrome.browserAction"), "undefinedundefined");
}

// A popup is the extension's own page: it reads the sites its host permissions match from a
// server that sends no CORS header, and no other.
TEST_F(PopupGui, APopupReadsTheSitesItsHostPermissionsMatch) {
    server.page("/data", "loaded", "text/plain");
    context = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Reader", "version": "1",
            "host_permissions": ["http://127.0.0.1/*"], "action": {"default_popup": "popup.html"}})"},
        {"popup.html",
         "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>Reader</p></body></html>"},
        {"reader-worker.js", R"js(onmessage = async (event) => {
    try {
        const response = await fetch(event.data);
        postMessage(await response.text());
    } catch (error) {
        postMessage(error.name);
    }
};
)js"},
    });
    ASSERT_TRUE(context);
    auto* bin = showPopup(*context);
    ASSERT_TRUE(bin);
    auto read = [&](const std::string& host) {
        return js(bin->view(),
                  "try { const response = await fetch('http://" + host + ":" + std::to_string(server.port()) +
                      "/data?" + host +
                      "'); return await response.text(); } catch (error) { return error.name; }");
    };
    EXPECT_EQ(read("127.0.0.1"), "loaded");
    EXPECT_EQ(read("localhost"), "TypeError");
    // So does a worker it starts.
    auto readInWorker = [&](const std::string& host) {
        return js(bin->view(),
                  "const worker = new Worker('reader-worker.js'); return await new Promise((done) => {"
                  " worker.onmessage = (event) => done(event.data); worker.postMessage('http://" +
                      host + ":" + std::to_string(server.port()) + "/data?worker-" + host + "'); });");
    };
    EXPECT_EQ(readInWorker("127.0.0.1"), "loaded");
    EXPECT_EQ(readInWorker("localhost"), "TypeError");
}

TEST_F(PopupGui, HttpsOnlyHoldsThePopupsPlainRequestsToTheHostExceptions) {
    holdToHttpsOnlyExceptLocalhost(controller);
    auto* bin = openPopup("<body><p>Fetching</p></body>");
    ASSERT_TRUE(bin);
    auto fetchFrom = [&](const std::string& host, const std::string& query) {
        return plainFetch(bin->view(), host, query);
    };
    auto reached = [&](const std::string& query) { return requestsWithQuery(query); };
    EXPECT_EQ(fetchFrom("127.0.0.1", "plain"), "failed");
    EXPECT_EQ(fetchFrom("localhost", "excepted"), "sent");
    EXPECT_EQ(reached("plain"), 0);
    EXPECT_EQ(reached("excepted"), 1);
}

namespace {

// Counts the ends of a view's web process.
struct ProcessEnds {
    explicit ProcessEnds(WebKitWebView* view)
        : connection(view, g_signal_connect(view, "web-process-terminated",
                                            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                                           gpointer count) { ++*static_cast<int*>(count); }),
                                            &count)) {}
    int count = 0;
    platform::SignalConnection connection;
};

} // namespace

// The popup of an extension whose background runs joins the background's web process (its
// end is the popup's too) and keeps what every popup has: its own settings, the extension's
// API, its size measured, HTTPS-only mode from its first request. While that process is
// gone, and once the background left for a web page, a popup starts a process of its own.
TEST_F(PopupGui, APopupRunsInItsBackgroundsProcessOnlyWhileThatHoldsTheExtensionsOwnPage) {
    holdToHttpsOnlyExceptLocalhost(controller);
    context = install(testsupport::readingListPopupFiles(testsupport::WithBackground::yes));
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    ASSERT_EQ(controller.extensionProcessView(*context), background);

    auto* bin = showPopup(*context);
    ASSERT_TRUE(bin && bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
    EXPECT_EQ(bin->size(), contentSize(*bin));
    EXPECT_NE(webkit_web_view_get_settings(bin->view()), webkit_web_view_get_settings(background));
    EXPECT_EQ(js(bin->view(), "return document.querySelectorAll('li').length + ' ' + chrome.runtime.id"),
              "4 " + context->baseHost());
    EXPECT_EQ(plainFetch(bin->view(), "127.0.0.1", "shared-plain"), "failed");
    EXPECT_EQ(plainFetch(bin->view(), "localhost", "shared-excepted"), "sent");
    EXPECT_EQ(requestsWithQuery("shared-plain"), 0);
    EXPECT_EQ(requestsWithQuery("shared-excepted"), 1);

    // One process: its end reaches the popup too.
    ProcessEnds sharedEnds(bin->view());
    webkit_web_view_terminate_web_process(background);
    EXPECT_TRUE(testsupport::runUntil([&] { return sharedEnds.count == 1; }))
        << "the popup has its own process";
    EXPECT_EQ(controller.extensionProcessView(*context), nullptr);

    // Before the background is made again, a popup starts its own process, which outlives
    // the next background's.
    bin = showPopup(*context);
    ASSERT_TRUE(bin && bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
    EXPECT_EQ(bin->size(), contentSize(*bin));
    ProcessEnds ownEnds(bin->view());
    WebKitWebView* restarted = nullptr;
    ASSERT_TRUE(testsupport::runUntil([&] {
        restarted = controller.extensionProcessView(*context);
        return restarted && !webkit_web_view_is_loading(restarted);
    }));
    webkit_web_view_terminate_web_process(restarted);
    EXPECT_TRUE(testsupport::runUntil([&] { return controller.extensionProcessView(*context) == nullptr; }));
    EXPECT_EQ(js(bin->view(), "return document.querySelectorAll('li').length"), "4");
    EXPECT_EQ(ownEnds.count, 0);
}

// A popup's page that takes down the process it shares with its background: the popup
// closes, the background starts again as after a crash of its own, and the next popup,
// from the same toolbar button, reaches the new background with messages and storage.
TEST_F(PopupGui, ACrashOfTheProcessAPopupSharesClosesItAndTheBackgroundComesBack) {
    auto files = testsupport::readingListPopupFiles(testsupport::WithBackground::yes);
    files["manifest.json"] = R"({"manifest_version": 3, "name": "Reading List", "version": "1",
        "permissions": ["storage"], "background": {"service_worker": "background.js"},
        "action": {"default_title": "Reading list", "default_popup": "popup.html"}})";
    // Each start of the background is counted in its storage; an answer says the note the
    // storage holds and which start answered.
    files["background.js"] = R"(const started = chrome.storage.local.get('starts').then(({starts}) =>
    chrome.storage.local.set({starts: (starts || 0) + 1}).then(() => (starts || 0) + 1));
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
    Promise.all([started, chrome.storage.local.get('note')])
        .then(([starts, {note}]) => sendResponse(message + ':' + note + ':' + starts));
    return true;
});
)";
    context = install(files);
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    auto* bin = showPopup(*context);
    ASSERT_TRUE(bin && bin->view());
    ASSERT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
    ASSERT_EQ(js(bin->view(), "return await chrome.runtime.sendMessage('first')"), "first:undefined:1");

    ProcessEnds backgroundEnds(background);
    Gtk::Popover* crashed = popover;
    webkit_web_view_terminate_web_process(bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] { return backgroundEnds.count == 1; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return !crashed->get_visible(); }))
        << "the popup stays up, empty";
    EXPECT_EQ(bin->view(), nullptr);

    // Made again on its own; the next popup joins it.
    ASSERT_TRUE(testsupport::runUntil([&] {
        WebKitWebView* restarted = controller.extensionProcessView(*context);
        return restarted && restarted != background && !webkit_web_view_is_loading(restarted);
    }));

    bin = showPopup(*context);
    ASSERT_TRUE(bin && bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
    EXPECT_EQ(js(bin->view(), "return document.querySelectorAll('li').length"), "4");
    EXPECT_EQ(js(bin->view(), "await chrome.storage.local.set({note: 'kept'});"
                              "return await chrome.runtime.sendMessage('again')"),
              "again:kept:2");
}

// A background view that showed a web page shares its process with no popup, even once it
// is back at a page of the extension.
TEST_F(PopupGui, ABackgroundThatLeftForAWebPageSharesNoProcessWithThePopup) {
    context = install(testsupport::readingListPopupFiles(testsupport::WithBackground::yes));
    ASSERT_TRUE(context);
    WebKitWebView* background = backgroundView(*context);
    ASSERT_TRUE(background);
    std::string page = "http://127.0.0.1:" + std::to_string(server.port()) + "/match/page";
    webkit_web_view_load_uri(background, page.c_str());
    ASSERT_TRUE(testsupport::runUntil([&] {
        const char* uri = webkit_web_view_get_uri(background);
        return uri && uri == page && !webkit_web_view_is_loading(background);
    }));
    EXPECT_EQ(controller.extensionProcessView(*context), nullptr);
    // Back at a page of the extension, the view's process may still be the one that held
    // the web page.
    std::string own = context->baseURL().string() + "popup.html";
    webkit_web_view_load_uri(background, own.c_str());
    ASSERT_TRUE(testsupport::runUntil([&] {
        const char* uri = webkit_web_view_get_uri(background);
        return uri && uri == own && !webkit_web_view_is_loading(background);
    }));
    EXPECT_EQ(controller.extensionProcessView(*context), nullptr);

    auto* bin = showPopup(*context);
    ASSERT_TRUE(bin && bin->view());
    EXPECT_TRUE(testsupport::runUntil([&] { return bin->isSettled(); }));
    ProcessEnds popupEnds(bin->view());
    ProcessEnds pageEnds(background);
    webkit_web_view_terminate_web_process(background);
    EXPECT_TRUE(testsupport::runUntil([&] { return pageEnds.count == 1; }));
    EXPECT_EQ(js(bin->view(), "return document.querySelectorAll('li').length"), "4");
    EXPECT_EQ(popupEnds.count, 0);
}
