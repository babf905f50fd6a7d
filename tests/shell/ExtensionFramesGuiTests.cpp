// Extension files and pages in frames, through the browser against a loopback site: what a
// web frame inside an extension page may load and open, web-accessible files judged for
// every frame that may ask, and pages back from the back-forward cache keeping the rules
// of the frames they had.
#include "ExtensionInstallFixture.h"

#include "support/PageScript.h"
#include "webext/WebExtensionContext.h"

namespace {

// Adds two helpers to the install fixture. `install` turns the installed context into the
// extension's base address, or into an empty string when the install failed. `reports` polls the
// page's `reports` array, which the `listener` script fills with the data of every message posted
// to the page, until it holds the wanted number of entries.
class ExtensionFramesTest : public ExtensionInstallTest {
protected:
    // Installs the extension's files; its base address, "chrome-extension://…" without the
    // final slash.
    std::string install(const std::map<std::string, std::string>& files) {
        // The folder name is always "framed". A null context, as on a failed install, becomes an
        // empty string, and each test stops on it with ASSERT_FALSE before building addresses from
        // it.
        auto context = ExtensionInstallTest::install("framed", files);
        return context ? "chrome-extension://" + context->baseHost() : "";
    }

    // What the frames of the tab's page reported to it, once `count` reports came.
    std::string reports(BrowserTab& tab, std::size_t count) {
        std::string last;
        // The script answers "length:entries", with the entries joined by commas, for example
        // "2:ready,none" after two reports. The prefix "2:" then tells when exactly two have come;
        // "1:" cannot match "10:…".
        const std::string prefix = std::to_string(count) + ":";
        // The predicate re-evaluates the script on each turn; the boolean `runUntil` returns is
        // not checked here, so a wait that never succeeds falls through to the return below.
        testsupport::runUntil([&] {
            // A script that fails to evaluate reads as "?", which never matches a prefix and keeps
            // the wait going.
            last = testsupport::evaluateScript(tab.webView(), "reports.length + ':' + reports").value_or("?");
            return last.rfind(prefix, 0) == 0;
        });
        // The count is stripped only when it was reached. Otherwise the raw answer, such as
        // "1:ready" or "?", is returned, so the failed expectation prints what came instead of
        // what was wanted.
        return last.rfind(prefix, 0) == 0 ? last.substr(prefix.size()) : last;
    }
};

// The extension page's listener, from a file: its pages run no inline script.
constexpr const char* listener =
    "window.reports = []; addEventListener('message', e => reports.push(e.data));";

} // namespace

TEST_F(ExtensionFramesTest, AWebFrameInsideAnExtensionPageLoadsOnlyWebAccessibleFiles) {
    launchAndRestore();
    // The address is needed before the install because page.html embeds it in its iframe.
    std::string framed = server.url("/framed");
    std::string base = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Framer", "version": "1.0",
            "web_accessible_resources": [{"resources": ["shared.js"], "matches": ["http://127.0.0.1/*"]}]})"},
        {"listen.js", listener},
        {"page.html", "<html><head><title>Framer</title><script src=\"listen.js\"></script></head>"
                      "<body><iframe src=\"" +
                          framed + "\"></iframe></body></html>"},
        {"private.js", "loaded.push('private');"},
        {"shared.js", "loaded.push('shared');"},
    });
    ASSERT_FALSE(base.empty());
    // This page is registered only after the install, because its script addresses need the base.
    // It still comes before the tab opens, and so before anything asks for it. Each script pushes
    // its name only if it loads; "none" means neither did.
    server.page("/framed",
                "<html><body><script>window.loaded = [];</script>"
                "<script src=\"" +
                    base +
                    "/private.js\"></script>"
                    "<script src=\"" +
                    base +
                    "/shared.js\"></script>"
                    "<script>parent.postMessage(loaded.join('+') || 'none', '*');</script></body></html>");
    // `open` waits for the tab's title to become "Framer", so the listener is in place before the
    // frame's report arrives.
    BrowserTab& tab = open(base + "/page.html", "Framer");
    EXPECT_EQ(reports(tab, 1), "shared");
}

TEST_F(ExtensionFramesTest, WebAccessibleFilesAreJudgedForEveryFrameThatMayAsk) {
    launchAndRestore();
    std::string base = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Shared", "version": "1.0",
            "web_accessible_resources": [{"resources": ["site-only.js"], "matches": ["http://127.0.0.1/*"]},
                                         {"resources": ["everyone.js"], "matches": ["<all_urls>"]}]})"},
        {"site-only.js", "loaded.push('site-only');"},
        {"everyone.js", "loaded.push('everyone');"},
    });
    ASSERT_FALSE(base.empty());
    // A site on 127.0.0.1 frames one on localhost, which asks for both files: the grant of
    // the site on top is not the frame's.
    std::string frame = "http://localhost:" + std::to_string(server.port()) + "/frame";
    // Both host names reach the same loopback server on the same port; only the origin the frame
    // is judged by differs.
    server.page("/frame",
                "<html><body><script>window.loaded = [];</script>"
                "<script src=\"" +
                    base +
                    "/site-only.js\"></script>"
                    "<script src=\"" +
                    base +
                    "/everyone.js\"></script>"
                    "<script>parent.postMessage(loaded.join('+') || 'none', '*');</script></body></html>");
    // The top page is web content and so may run the listener inline, unlike the extension pages,
    // which load it from listen.js.
    server.page("/top", std::string("<html><head><title>Top</title><script>") + listener +
                            "</script></head><body><iframe src=\"" + frame + "\"></iframe></body></html>");
    BrowserTab& tab = open(server.url("/top"), "Top");
    // One report is awaited, from the localhost frame.
    EXPECT_EQ(reports(tab, 1), "everyone");
}

// The extension's own page may frame secret.html, which is not web-accessible. A web frame inside
// that page that navigates itself to secret.html must not get it. A decide-policy hook proves the
// attempt happened, and a later marker frame bounds when its effects would have shown.
TEST_F(ExtensionFramesTest, OnlyTheExtensionFramesItsPrivatePages) {
    launchAndRestore();
    std::string base = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Framer", "version": "1.0"})"},
        {"listen.js", listener},
        {"page.html", "<html><head><title>Framer</title><script src=\"listen.js\"></script></head>"
                      "<body></body></html>"},
        {"secret.html", "<html><head><script src=\"secret.js\"></script></head><body>secret</body></html>"},
        {"secret.js", "parent.postMessage('secret page ran with ' + location.search, '*');"},
    });
    ASSERT_FALSE(base.empty());
    // Web content framed by the page sends its own frame to the private page, with
    // parameters of its choosing.
    std::string hijack = base + "/secret.html?from-web";
    // This page first reports that it loaded, then sends its own frame to the private page with
    // "?from-web", which secret.js would echo in its report.
    server.page("/navigator", "<html><body><script>parent.postMessage('web frame loaded', '*');"
                              "location.href = '" +
                                  hijack + "';</script></body></html>");
    server.page("/marker", "<html><body><script>parent.postMessage('marker', '*');</script></body></html>");
    BrowserTab& tab = open(base + "/page.html", "Framer");
    // The braces scope `f` so that repeated calls do not redeclare it. The trailing string gives
    // the evaluation a plain value instead of the element.
    auto addFrame = [&](const std::string& address) {
        testsupport::evaluateScript(tab.webView(),
                                    ("{ const f = document.createElement('iframe'); f.src = '" + address +
                                     "'; document.body.appendChild(f); } 'added'")
                                        .c_str());
    };

    // The extension's own page frames its private page.
    addFrame(base + "/secret.html?from-extension");
    // This is the baseline: the private page runs, and posts its query string, when the
    // extension's own page frames it.
    EXPECT_EQ(reports(tab, 1), "secret page ran with ?from-extension");

    // Records whether any navigation request for the hijack address reached the policy check. It
    // lives on the stack, so the hook that points at it must be removed before the test ends.
    struct Asked {
        std::string address;
        bool asked = false;
    } asked{hijack};
    // An emission hook sees every web view's decide-policy emission, so it catches the frame's
    // navigation attempt whatever the decision turns out to be.
    guint decidePolicy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(
        decidePolicy, 0,
        +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* out = static_cast<Asked*>(data);
            // For decide-policy, values[0] is the emitting web view and values[1] is the decision
            // object.
            auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
            if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                // The const char* from WebKit is compared through std::string's operator==. The
                // `||` keeps the flag set once any matching request is seen.
                out->asked = out->asked || webkit_uri_request_get_uri(
                                               webkit_navigation_action_get_request(action)) == out->address;
            }
            // Returning TRUE keeps the hook installed for later emissions.
            return TRUE;
        },
        &asked, nullptr);
    addFrame(server.url("/navigator"));
    // The marker frame is added only after the attempt has been seen, so that it comes second in
    // time.
    EXPECT_TRUE(testsupport::runUntil([&] { return asked.asked; }));
    // Without this removal the hook would keep writing through a pointer to `asked` after this
    // test's stack is gone.
    g_signal_remove_emission_hook(decidePolicy, hook);
    // A frame added after the attempt reports after anything the attempt would have run.
    addFrame(server.url("/marker"));
    // A private page that had run in the web frame would report "…?from-web" before the marker.
    // The three entries would then not match, since that report would take the third place.
    EXPECT_EQ(reports(tab, 3), "secret page ran with ?from-extension,web frame loaded,marker");
}

// The page is left for another site and brought back from history; fetching its own data.json must
// still work after the return.
TEST_F(ExtensionFramesTest, AnExtensionPageShownAgainFromHistoryStillReadsItsFiles) {
    launchAndRestore();
    std::string base = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Options", "version": "1.0"})"},
        {"page.html", "<html><head><title>Options</title></head><body></body></html>"},
        {"data.json", R"({"saved": "yes"})"},
    });
    ASSERT_FALSE(base.empty());
    server.page("/elsewhere", page("Elsewhere"));
    BrowserTab& tab = open(base + "/page.html", "Options");
    // `callAsJson` answers with the JSON of the returned value, so the string yes reads as
    // "\"yes\"".
    auto readData = [&] {
        return testsupport::callAsJson(tab.webView(),
                                       "return (await (await fetch('data.json')).json()).saved");
    };
    EXPECT_EQ(readData(), "\"yes\"");
    // `parse` yields an optional, which is dereferenced here; the address is known to be a valid
    // loopback URL.
    tab.load(*platform::Url::parse(server.url("/elsewhere")));
    EXPECT_TRUE(finished(tab, "Elsewhere"));
    // Going back is expected to restore the extension page, whose title "Options" is awaited
    // before reading again.
    tab.goBack();
    EXPECT_TRUE(finished(tab, "Options"));
    EXPECT_EQ(readData(), "\"yes\"");
}

// The framed web page is denied private.js. After the tab leaves and returns through history, the
// same frame asking again must still be denied.
TEST_F(ExtensionFramesTest, AWebFrameBackFromHistoryStillGetsNoPrivateFile) {
    launchAndRestore();
    std::string framed = server.url("/framed");
    std::string base = install({
        {"manifest.json", R"({"manifest_version": 3, "name": "Framer", "version": "1.0"})"},
        {"listen.js", listener},
        {"page.html", "<html><head><title>Framer</title><script src=\"listen.js\"></script></head>"
                      "<body><iframe src=\"" +
                          framed + "\"></iframe></body></html>"},
        {"private.js", "loaded.push('private');"},
    });
    ASSERT_FALSE(base.empty());
    // On each message the framed page tries the private file once more.
    server.page("/framed",
                "<html><body><script>window.loaded = [];"
                "addEventListener('message', () => {"
                "  const s = document.createElement('script'); s.src = '" +
                    base +
                    "/private.js';"
                    "  s.onload = s.onerror = () => parent.postMessage(loaded.join('+') || 'none', '*');"
                    "  document.body.appendChild(s); });"
                    "parent.postMessage('ready', '*');</script></body></html>");
    server.page("/elsewhere", page("Elsewhere"));
    BrowserTab& tab = open(base + "/page.html", "Framer");
    // "ready" shows the frame's message listener is in place before the first try is sent.
    EXPECT_EQ(reports(tab, 1), "ready");
    // frames[0] is the iframe's window. The 'sent' string keeps the evaluation's value simple.
    testsupport::evaluateScript(tab.webView(), "frames[0].postMessage('try', '*'); 'sent'");
    // The first try, before leaving the page: refused, so "none".
    EXPECT_EQ(reports(tab, 2), "ready,none");
    tab.load(*platform::Url::parse(server.url("/elsewhere")));
    EXPECT_TRUE(finished(tab, "Elsewhere"));
    tab.goBack();
    EXPECT_TRUE(finished(tab, "Framer"));
    // The same request is sent to the frame restored with the page.
    testsupport::evaluateScript(tab.webView(), "frames[0].postMessage('try', '*'); 'sent'");
    // A third entry of "private" instead of "none" would mean the restored frame had lost the
    // rules it had before.
    EXPECT_EQ(reports(tab, 3), "ready,none,none");
}
