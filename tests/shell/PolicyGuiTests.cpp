// The navigation policy and page callbacks under a real engine, against the loopback server.
#include <algorithm>

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/messagedialog.h>

#include "MenuInput.h"
#include "ShellFixture.h"
#include "shell/BrowserDownloads.h"
#include "shell/DownloadDestination.h"
#include "support/PageScript.h"
#include "support/TestCertificates.h"
#include "support/XInput.h"

namespace fs = std::filesystem;

namespace {

// Visible message dialogs among all top-level windows; hidden ones are skipped, so alerts already
// answered do not count.
std::vector<Gtk::MessageDialog*> shownAlerts() {
    std::vector<Gtk::MessageDialog*> out;
    for (Gtk::Window* top : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(top); dialog && dialog->get_visible())
            out.push_back(dialog);
    return out;
}

// Primary and secondary text joined by " | ", so one search can cover both.
std::string alertText(Gtk::MessageDialog* dialog) {
    return dialog->property_text().get_value() + " | " + dialog->property_secondary_text().get_value();
}

class PolicyTest : public ShellTest {
protected:
    void TearDown() override {
        // An alert left up would leave its window marked busy for the next test's.
        for (Gtk::MessageDialog* alert : shownAlerts())
            alert->response(Gtk::ResponseType::OK);
        ShellTest::TearDown();
    }
    // The address of the same loopback server under the host name "localhost".
    std::string otherHost(const std::string& path) const {
        return "http://localhost:" + std::to_string(server.port()) + path;
    }
    // One loopback server per test; its request counts show whether a navigation ever left the
    // browser.
    testsupport::LoopbackServer server;
};

} // namespace

// A typed plain address under HTTPS-only brings an alert over the browser window and sends no
// request. The blank tab is left with no address in the bar, the tab or the saved state. An
// exception for the host then lets the same address load.
TEST_F(PolicyTest, HTTPSOnlyCancelsATypedPlainAddressAndRevertsToThePageOnScreen) {
    server.page("/plain", page("Plain"));
    launch();
    setPreferences([](BrowserPreferences& values) { values.httpsOnly = true; });
    BrowserTab& tab = selected();
    type(server.url("/plain"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alertText(alerts[0]),
              "HTTP connection blocked | Vannic Ostrel requires HTTPS. To allow HTTP for "
              "127.0.0.1, add an exception in Settings → Websites.");
    EXPECT_EQ(alerts[0]->get_transient_for(), browser->window());
    // No request at all: the navigation was stopped before it left, not after a response.
    EXPECT_EQ(server.count("/plain"), 0u);
    // A blank tab goes back to an empty field, and the saved tab has no address.
    EXPECT_EQ(browser->window()->addressBar().field().text(), "");
    EXPECT_FALSE(tab.lastAddress());
    // Read back from the profile's store on disk, so the check covers what would be restored.
    BrowserState saved = decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_FALSE(saved.tabs[0].url);
    alerts[0]->response(Gtk::ResponseType::OK);
    // Waiting for the alert to close keeps it out of the later check that none is shown.
    ASSERT_TRUE(testsupport::runUntil([&] { return shownAlerts().empty(); }));

    // With an exception for the host the page loads.
    setPreferences([](BrowserPreferences& values) { values.websites["127.0.0.1"].allowHTTP = true; });
    type(server.url("/plain"));
    ASSERT_TRUE(finished(tab, "Plain"));
    EXPECT_TRUE(shownAlerts().empty());
}

// Navigations the page starts itself, a POST form and a location change, go to localhost, which
// has no exception. They are refused without a request while the tab, its address and the bar stay
// on Start. Once localhost is excepted, each goes through exactly once, and the form arrives with
// its method and body intact.
TEST_F(PolicyTest, HTTPSOnlyRefusesFormsAndScriptNavigationsBeforeTheyLeave) {
    server.page("/form", page("Form reached"));
    server.page("/script", page("Script reached"));
    server.route("/start", [&](const auto&, auto& response) {
        response.body = "<html><head><title>Start</title></head><body><form method='post' action='" +
                        otherHost("/form") + "'><input name='secret' value='kept'></form></body></html>";
    });
    launch();
    setPreferences([](BrowserPreferences& values) {
        values.httpsOnly = true;
        values.websites["127.0.0.1"].allowHTTP = true;
    });
    testsupport::drainMainLoop();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));

    struct Case {
        const char* what;
        std::string script, path, reached;
    } cases[] = {
        {"a submitted form", "document.forms[0].submit()", "/form", "Form reached"},
        {"a location.href change", "location.href = '" + otherHost("/script") + "'", "/script",
         "Script reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::evaluateScript(tab.webView(), c.script.c_str(), nullptr);
        // Waits for both the alert and the end of loading, so the checks below see the tab
        // settled.
        ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty() && !tab.isLoading(); }));
        EXPECT_NE(alertText(shownAlerts()[0]).find("To allow HTTP for localhost,"), std::string::npos);
        EXPECT_EQ(server.count(c.path), 0u);
        EXPECT_EQ(tab.title(), "Start");
        EXPECT_EQ(tab.pageAddress()->string(), server.url("/start"));
        EXPECT_EQ(browser->window()->addressBar().field().text(), server.url("/start"));
        shownAlerts()[0]->response(Gtk::ResponseType::OK);
        ASSERT_TRUE(testsupport::runUntil([&] { return shownAlerts().empty(); }));
    }
    // The refused navigations added nothing to history; only Start is there.
    ASSERT_EQ(browser->profile().state.history.size(), 1u);
    EXPECT_EQ(browser->profile().state.history[0].url, server.url("/start"));

    // An excepted host is reached, once for each.
    setPreferences([](BrowserPreferences& values) { values.websites["localhost"].allowHTTP = true; });
    testsupport::drainMainLoop();
    // Start is typed afresh for each case because the case before left the tab on the page it
    // reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type(server.url("/start"));
        ASSERT_TRUE(finished(tab, "Start"));
        testsupport::evaluateScript(tab.webView(), c.script.c_str(), nullptr);
        ASSERT_TRUE(finished(tab, c.reached));
        EXPECT_EQ(server.count(c.path), 1u);
    }
    // Finds the request the form produced, to check it was sent as submitted.
    auto form = std::find_if(server.requests().begin(), server.requests().end(),
                             [](const auto& request) { return request.path == "/form"; });
    ASSERT_NE(form, server.requests().end());
    EXPECT_EQ(form->method, "POST");
    // The form's single field, urlencoded.
    EXPECT_EQ(form->body, "secret=kept");
    EXPECT_TRUE(shownAlerts().empty());
}

TEST_F(PolicyTest, HTTPSOnlyCatchesARedirectAndAFrameOfAHostWithoutItsOwnException) {
    server.route("/hop", [&](const auto&, auto& response) {
        response.status = 302;
        response.headers["Location"] = otherHost("/target");
    });
    server.page("/target", page("Target"));
    server.page("/inner", page("Inner"));
    server.page("/excepted", page("Excepted"));
    server.route("/framed", [&](const auto&, auto& response) {
        // A frame of a host without an exception, and one of the page's own excepted host.
        response.body = "<html><head><title>Framed</title></head><body><iframe src='" + otherHost("/inner") +
                        "'></iframe><iframe src='" + server.url("/excepted") + "'></iframe></body></html>";
    });
    launch();
    setPreferences([](BrowserPreferences& values) {
        values.httpsOnly = true;
        values.websites["127.0.0.1"].allowHTTP = true;
    });
    BrowserTab& tab = selected();
    type(server.url("/framed"));
    ASSERT_TRUE(finished(tab, "Framed"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/excepted") == 1; }));
    // The frame of the host without an exception never reaches the server, a frame sent
    // there by the page's script neither, and the page says nothing about either.
    testsupport::evaluateScript(
        tab.webView(), ("document.querySelector('iframe').src = '" + otherHost("/inner?again") + "'").c_str(),
        nullptr);
    testsupport::evaluateScript(
        tab.webView(),
        ("document.querySelectorAll('iframe')[1].src = '" + server.url("/excepted?again") + "'").c_str(),
        nullptr);
    // The second frame's new load, started after the first frame's, gives a point to wait for;
    // only after it has arrived is the zero count for /inner read.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/excepted") == 2; }));
    EXPECT_EQ(server.count("/inner"), 0u);
    EXPECT_TRUE(shownAlerts().empty());

    // /hop answers 302 to localhost, so the first request goes to an excepted host and only the
    // redirect is refused.
    type(server.url("/hop"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty() && !tab.isLoading(); }));
    EXPECT_NE(alertText(shownAlerts()[0]).find("To allow HTTP for localhost,"), std::string::npos);
    EXPECT_EQ(tab.title(), "Framed");
    // The committed address is still the framed page; nothing from the redirect was committed.
    EXPECT_EQ(tab.committedAddress()->string(), server.url("/framed"));
    // Only Framed is in history; neither the frames nor the refused redirect added an entry.
    ASSERT_EQ(browser->profile().state.history.size(), 1u);
}

// A host whose scripts are blocked loads without running them, yet scripts the browser runs in its
// own "reader" world still work there. The rule is chosen by the host of each new page, whether
// the page was typed or started by a script.
TEST_F(PolicyTest, ABlockedHostRunsNoPageScriptWhileTheBrowsersOwnWorldStillWorks) {
    const std::string scripted = "<html><head><title>Quiet</title><script>document.title = 'Script "
                                 "ran';</script></head><body>Text</body></html>";
    server.page("/scripted", scripted);
    launch();
    setPreferences(
        [](BrowserPreferences& values) { values.websites["localhost"].javaScript = SiteRule::block; });
    BrowserTab& tab = selected();
    type(otherHost("/scripted"));
    ASSERT_TRUE(finished(tab, "Quiet"));
    // Read through the "reader" world; value_or gives "?" when the call returns nothing, which
    // fails the check.
    EXPECT_EQ(testsupport::evaluateScript(tab.webView(), "document.body.textContent", "reader").value_or("?"),
              "Text");

    // Another host runs its scripts again.
    type(server.url("/scripted"));
    ASSERT_TRUE(finished(tab, "Script ran"));
    // A link to the blocked host: the rule follows the host of each new page.
    testsupport::evaluateScript(tab.webView(), ("location.href = '" + otherHost("/scripted") + "'").c_str(),
                                nullptr);
    ASSERT_TRUE(finished(tab, "Quiet"));
    // Started from the "reader" world because the blocked page runs no page scripts.
    testsupport::evaluateScript(tab.webView(), ("location.href = '" + server.url("/scripted") + "'").c_str(),
                                "reader");
    ASSERT_TRUE(finished(tab, "Script ran"));
}

// Moving between hosts with different script rules loads each page once. Every typed or
// script-started navigation is counted at the server once, and the blocked host's page keeps its
// static title.
TEST_F(PolicyTest, APageOfAHostWithAnotherScriptRuleIsAskedForOnce) {
    const std::string scripted = "<html><head><title>static</title><script>document.title = 'ran';"
                                 "</script></head><body>Text</body></html>";
    // Four paths serve the same page, so each navigation's requests can be counted on their own.
    for (const char* path : {"/loud", "/typed", "/linked", "/back"})
        server.page(path, scripted);
    launch();
    setPreferences(
        [](BrowserPreferences& values) { values.websites["localhost"].javaScript = SiteRule::block; });
    testsupport::drainMainLoop();
    BrowserTab& tab = selected();
    type(server.url("/loud"));
    ASSERT_TRUE(finished(tab, "ran"));

    // Typed, and by the page's own script: one request each, and no page script ran.
    type(otherHost("/typed"));
    ASSERT_TRUE(finished(tab, "static"));
    EXPECT_EQ(server.count("/typed"), 1u);
    type(server.url("/loud"));
    ASSERT_TRUE(finished(tab, "ran"));
    testsupport::evaluateScript(tab.webView(), ("location.href = '" + otherHost("/linked") + "'").c_str(),
                                nullptr);
    // The title may follow the finished load by a moment; a page whose script ran says "ran".
    ASSERT_TRUE(testsupport::runUntil([&] {
        // Either title ends the wait, so a page whose script did run makes the check below fail
        // rather than the wait time out.
        return !tab.isLoading() && tab.pageAddress() && tab.pageAddress()->string() == otherHost("/linked") &&
               (tab.title() == "static" || tab.title() == "ran");
    }));
    EXPECT_EQ(tab.title(), "static");
    EXPECT_EQ(server.count("/linked"), 1u);

    // Back to a host whose scripts run, from a page that runs none.
    testsupport::evaluateScript(tab.webView(), ("location.href = '" + server.url("/back") + "'").c_str(),
                                "reader");
    ASSERT_TRUE(finished(tab, "ran"));
    EXPECT_EQ(server.count("/back"), 1u);
    // /loud was typed twice, at the start and before the script navigation, hence two requests.
    EXPECT_EQ(server.count("/loud"), 2u);
}

// A frame's camera request is judged by the frame's host, not the page's. The page's own request
// is granted under its allow, and the localhost frame's is refused under its block with no prompt.
// With the frame's host left inherited, the prompt names localhost.
TEST_F(PolicyTest, AFramesDeviceRequestFollowsItsOwnHostsRules) {
    server.page("/frame", "<html><body><script>navigator.mediaDevices.getUserMedia({video: true})"
                          ".then(() => parent.postMessage('granted', '*'),"
                          " e => parent.postMessage('refused ' + e.name, '*'));</script></body></html>");
    server.route("/top", [&](const auto&, auto& response) {
        response.body = "<html><head><title>Top</title><script>addEventListener('message', e => "
                        "document.title = e.data);</script></head><body><iframe allow='camera' src='" +
                        otherHost("/frame") + "'></iframe></body></html>";
    });
    server.page("/own", "<html><head><title>Own</title></head><body><script>"
                        "navigator.mediaDevices.getUserMedia({video: true}).then(() => document.title = "
                        "'granted', e => document.title = 'refused ' + e.name);</script></body></html>");
    launch();
    BrowserTab& tab = selected();
    // Mock devices let getUserMedia succeed without real capture hardware.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(tab.webView()), TRUE);
    // The page's host may use the camera; the frame's host may not.
    setPreferences([](BrowserPreferences& values) {
        values.websites["127.0.0.1"].camera = SiteRule::allow;
        values.websites["localhost"].camera = SiteRule::block;
    });
    testsupport::drainMainLoop();
    type(server.url("/own"));
    ASSERT_TRUE(finished(tab, "granted"));
    type(server.url("/top"));
    // The frame, from localhost, is refused under its host's block without a prompt.
    ASSERT_TRUE(finished(tab, "refused NotAllowedError")) << tab.title();
    EXPECT_TRUE(shownAlerts().empty());

    // With its own host's rule left to the default, the frame's host is the one asked about.
    setPreferences(
        [](BrowserPreferences& values) { values.websites["localhost"].camera = SiteRule::inherited; });
    testsupport::drainMainLoop();
    // Reloading makes the frame ask again under the changed rule.
    webkit_web_view_reload(tab.webView());
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
    EXPECT_EQ(shownAlerts()[0]->property_text().get_value(), "“localhost” wants to use your camera.");
    // Response 1 refuses, as the camera test below also shows.
    shownAlerts()[0]->response(1);
    EXPECT_TRUE(finished(tab, "refused NotAllowedError")) << tab.title();
}

// An attachment response, its token in capitals with spaces around it, is saved to the user's
// downloads folder. The tab, bar, title and history stay on the page before it.
TEST_F(PolicyTest, AnAttachmentBecomesADownloadAndTheTabKeepsItsPage) {
    server.page("/start", page("Start"));
    server.route("/report", [](const auto&, auto& response) {
        response.contentType = "text/plain";
        response.headers["Content-Disposition"] = "ATTACHMENT ; filename=\"report.txt\"";
        response.body = "the report";
    });
    launch();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    type(server.url("/report"));
    fs::path saved = downloads::userDownloadsFolder() / "report.txt";
    ASSERT_TRUE(testsupport::runUntil([&] { return fs::exists(saved) && !tab.isLoading(); }));
    EXPECT_TRUE(testsupport::runUntil([&] { return testsupport::readFile(saved) == "the report"; }));
    // The tab reports that its navigation became a download.
    EXPECT_TRUE(tab.isDownloadingNavigation());
    EXPECT_EQ(tab.lastAddress()->string(), server.url("/start"));
    EXPECT_EQ(browser->window()->addressBar().field().text(), server.url("/start"));
    EXPECT_EQ(tab.title(), "Start");
    ASSERT_EQ(browser->profile().state.history.size(), 1u);
    EXPECT_EQ(browser->profile().state.history[0].url, server.url("/start"));
}

// A tab opened for an address that turns out to be a file has nothing to show: it goes
// again. One the user asked for the address in stays.
TEST_F(PolicyTest, ATabOpenedOnlyForADownloadClosesAgain) {
    server.route("/report", [](const auto&, auto& response) {
        response.contentType = "text/plain";
        response.headers["Content-Disposition"] = "attachment; filename=\"report.txt\"";
        response.body = "the report";
    });
    server.page("/start", "<html><head><title>Start</title></head><body><a id=link target=_blank "
                          "href='/report'>report</a></body></html>");
    launch();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    // Kept so the test can check that selection returns here once the download-only tab has
    // closed.
    const platform::Uuid first = tab.id();
    // Handed over by the desktop.
    browser->open({server.url("/report")});
    fs::path saved = downloads::userDownloadsFolder() / "report.txt";
    // The tab opened for the desktop's address closes once the file is saved, leaving one tab.
    ASSERT_TRUE(testsupport::runUntil([&] { return fs::exists(saved) && browser->tabs().size() == 1; }));
    EXPECT_EQ(browser->tabs().selectedID(), first);
    EXPECT_TRUE(testsupport::runUntil([&] { return testsupport::readFile(saved) == "the report"; }));
    // A link that opens a new window.
    testsupport::evaluateScript(tab.webView(), "document.getElementById('link').click()", nullptr);
    // report.txt is already there from the first download, so the second is saved as "report
    // 2.txt".
    fs::path again = downloads::userDownloadsFolder() / "report 2.txt";
    ASSERT_TRUE(testsupport::runUntil([&] { return fs::exists(again) && server.count("/report") == 2; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 1; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return testsupport::readFile(again) == "the report"; }));
    // A new tab the user typed the address into stays.
    browser->openTab(TabRequest::page(std::nullopt));
    // Typed into a tab the user opened empty, the same download leaves that tab open.
    type(server.url("/report"));
    ASSERT_TRUE(
        testsupport::runUntil([&] { return server.count("/report") == 3 && !selected().isLoading(); }));
    // Runs pending work before counting, so a late close would show.
    testsupport::drainMainLoop();
    EXPECT_EQ(browser->tabs().size(), 2u);
}

// The engine takes a download whose server closes the connection after a part of the
// announced length for a whole file: it is a failure, and the part goes.
TEST_F(PolicyTest, ADownloadCutShortIsAFailureAndLeavesNoFile) {
    // cutAfter ends the connection long before the 100,000-byte body is sent, so the engine sees a
    // short download.
    server.route("/short.bin", [](const auto&, auto& response) {
        response.contentType = "application/zip";
        response.headers["Connection"] = "close";
        response.body = std::string(100000, 's');
        response.cutAfter = 140;
    });
    launch();
    type(server.url("/short.bin"));
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
    EXPECT_EQ(std::string(shownAlerts()[0]->property_text().get_value()), "Download couldn’t be saved")
        << alertText(shownAlerts()[0]);
    testsupport::drainMainLoop();
    // No partial file is left under the name it would have had.
    EXPECT_FALSE(fs::exists(downloads::userDownloadsFolder() / "short.bin"));
}

// A load to a port nothing listens on fails without adding to history; the title falls back to the
// host and no address is committed.
TEST_F(PolicyTest, AFailedLoadRecordsNothing) {
    launch();
    BrowserTab& tab = selected();
    // Nothing listens on the port of a server that is gone.
    std::string gone = std::make_unique<testsupport::LoopbackServer>()->url("/gone");
    // The temporary server above was destroyed at the end of its statement, so this address points
    // at a closed port.
    type(gone);
    ASSERT_TRUE(testsupport::runUntil([&] { return tab.navigationFailed() && !tab.isLoading(); }));
    testsupport::drainMainLoop();
    EXPECT_TRUE(browser->profile().state.history.empty());
    EXPECT_TRUE(tab.failedLoad());
    EXPECT_EQ(tab.title(), "127.0.0.1");
    EXPECT_FALSE(tab.committedAddress());
}

// Script pop-ups are refused by default without reaching the server, while a link with a blank
// target opens a tab; a site allow for pop-ups lets window.open through.
TEST_F(PolicyTest, ScriptPopUpsFollowTheSiteRuleAndLinkWindowsAlwaysOpen) {
    server.page("/opener",
                "<html><head><title>Opener</title></head><body><a id=link target=_blank href='/linked'>x</a>"
                "<script>window.open('/popup');</script></body></html>");
    server.page("/popup", page("Popup"));
    server.page("/linked", page("Linked"));
    launch();
    BrowserTab& tab = selected();
    type(server.url("/opener"));
    ASSERT_TRUE(finished(tab, "Opener"));
    testsupport::drainMainLoop();
    EXPECT_EQ(browser->tabs().size(), 1u); // pop-ups are off by default
    EXPECT_EQ(server.count("/popup"), 0u);

    // A link with a blank target opens a tab even so.
    testsupport::evaluateScript(tab.webView(), "document.getElementById('link').click()", nullptr);
    // The link window opens as the second tab and loads its page.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 2; }));
    EXPECT_TRUE(finished(*browser->tabs()[1], "Linked"));

    // Typing /opener again runs its window.open again, now under the allow.
    setPreferences([](BrowserPreferences& values) { values.websites["127.0.0.1"].popups = SiteRule::allow; });
    type(server.url("/opener"));
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 3; }));
    BrowserTab& popup = *browser->tabs()[2];
    EXPECT_TRUE(finished(popup, "Popup"));
    EXPECT_EQ(browser->tabs().selectedID(), popup.id()); // new tabs come to the front by default
    // A pop-up opened from a normal tab is not private.
    EXPECT_FALSE(popup.isPrivate());
}

// Device requests follow host and global rules, and a combined request is refused when either
// device is blocked. With one device unresolved the browser prompts; answer 1 refuses and 2
// grants.
TEST_F(PolicyTest, CameraAndMicrophoneFollowTheRulesAndPromptsAreAnswered) {
    server.page("/capture",
                "<html><head><title>Idle</title><script>function ask(video, audio) {"
                " navigator.mediaDevices.getUserMedia({video, audio})"
                "  .then(() => document.title = 'granted', e => document.title = 'refused ' + e.name); }"
                "</script></head><body></body></html>");
    launch();
    BrowserTab& tab = selected();
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(tab.webView()), TRUE);
    setPreferences([](BrowserPreferences& values) {
        values.websites["127.0.0.1"].camera = SiteRule::allow;
        values.microphone = SiteRule::block;
    });
    type(server.url("/capture"));
    ASSERT_TRUE(finished(tab, "Idle"));
    auto ask = [&](const char* call, const std::string& expected) {
        // Resets the title first so finished cannot match the result of an earlier ask.
        testsupport::evaluateScript(tab.webView(), "document.title = 'asking'", nullptr);
        testsupport::evaluateScript(tab.webView(), call, nullptr);
        EXPECT_TRUE(finished(tab, expected)) << call << " gave " << tab.title();
    };
    ask("ask(true, false)", "granted");
    ask("ask(false, true)", "refused NotAllowedError");
    // Refused because the microphone is blocked, though the camera is allowed.
    ask("ask(true, true)", "refused NotAllowedError");

    // Camera allowed and microphone inherited from "Use default": the browser asks.
    setPreferences([](BrowserPreferences& values) { values.microphone = SiteRule::inherited; });
    for (int answer : {1, 2}) {
        testsupport::evaluateScript(tab.webView(), "document.title = 'asking'; ask(true, true)", nullptr);
        ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty(); }));
        EXPECT_EQ(shownAlerts()[0]->property_text().get_value(),
                  "“127.0.0.1” wants to use your camera and microphone.");
        shownAlerts()[0]->response(answer);
        EXPECT_TRUE(finished(tab, answer == 2 ? "granted" : "refused NotAllowedError")) << tab.title();
    }
}

// Real clicks: the engine reads the modifiers of the user's own input event only.
class PolicyInputGui : public PolicyTest {};

// From a private tab, Ctrl-Shift-click on a web link opens a private tab behind it, and Ctrl-click
// on an about link loads in place without a new tab.
TEST_F(PolicyInputGui, CtrlClickOpensWebLinksInANewTabOfTheSameKind) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    // Each link is a fixed 300 by 100 box at the left; a click at y 50 hits the first, one at 200
    // the second, which starts at 150.
    const char* box = "style='position:fixed;left:0;width:300px;height:100px;display:block;";
    server.page("/links", std::string("<html><head><title>Links</title></head><body>") + "<a href='/next' " +
                              box + "top:0'>web</a><a href='about:blank' " + box +
                              "top:150px'>data</a></body></html>");
    server.page("/next", page("Next"));
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    browser->newPrivateTab();
    BrowserTab& source = selected();
    ASSERT_TRUE(source.isPrivate());
    type(server.url("/links"));
    ASSERT_TRUE(finished(source, "Links"));
    Gtk::Widget& view = *Glib::wrap(source.widget());
    // Presses Control, then Shift if asked, clicks, and releases in reverse order, so both keys
    // are down during the click.
    auto ctrlClick = [&](double y, bool shift) {
        testsupport::pressKey(GDK_KEY_Control_L);
        if (shift)
            testsupport::pressKey(GDK_KEY_Shift_L);
        testsupport::click(view, 100, y);
        if (shift)
            testsupport::releaseKey(GDK_KEY_Shift_L);
        testsupport::releaseKey(GDK_KEY_Control_L);
    };
    std::size_t before = browser->tabs().size();
    // New tabs come to the front by default; Shift keeps this one behind.
    ctrlClick(50, true);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == before + 1; }));
    BrowserTab& opened = *browser->tabs().back();
    EXPECT_TRUE(opened.isPrivate());
    // The source stays selected because Shift kept the new tab behind.
    EXPECT_EQ(browser->tabs().selectedID(), source.id());
    EXPECT_TRUE(finished(opened, "Next"));
    EXPECT_EQ(source.title(), "Links");

    // Only web links open a tab: an about link loads in place.
    ctrlClick(200, false);
    EXPECT_TRUE(testsupport::runUntil([&] {
        return std::string(webkit_web_view_get_uri(source.webView())) == "about:blank" && !source.isLoading();
    }));
    // Still one new tab: the about link opened none.
    EXPECT_EQ(browser->tabs().size(), before + 1);
}

// Under HTTPS-only, a real click on an http link to localhost is refused with no request while the
// tab stays on Start; once localhost is excepted, another click follows the link.
TEST_F(PolicyInputGui, AClickedPlainLinkNeverLeavesUnderHTTPSOnly) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    server.page("/clicked", page("Clicked"));
    // The link covers the whole page, so a click anywhere in the view follows it.
    server.route("/start", [&](const auto&, auto& response) {
        response.body = "<html><head><title>Start</title><style>a { position: fixed; inset: 0; }</style>"
                        "</head><body><a href='" +
                        otherHost("/clicked") + "'>link</a></body></html>";
    });
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    setPreferences([](BrowserPreferences& values) {
        values.httpsOnly = true;
        values.websites["127.0.0.1"].allowHTTP = true;
    });
    testsupport::drainMainLoop();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    Gtk::Widget& view = *Glib::wrap(tab.widget());

    testsupport::click(view, 100, 100);
    ASSERT_TRUE(testsupport::runUntil([&] { return !shownAlerts().empty() && !tab.isLoading(); }));
    EXPECT_NE(alertText(shownAlerts()[0]).find("To allow HTTP for localhost,"), std::string::npos);
    EXPECT_EQ(server.count("/clicked"), 0u);
    EXPECT_EQ(tab.title(), "Start");
    EXPECT_EQ(tab.pageAddress()->string(), server.url("/start"));
    shownAlerts()[0]->response(Gtk::ResponseType::OK);
    ASSERT_TRUE(testsupport::runUntil([&] { return shownAlerts().empty(); }));

    // Excepting localhost, the link's host, lets the next click through.
    setPreferences([](BrowserPreferences& values) { values.websites["localhost"].allowHTTP = true; });
    testsupport::drainMainLoop();
    testsupport::click(view, 120, 120);
    ASSERT_TRUE(finished(tab, "Clicked"));
    EXPECT_EQ(server.count("/clicked"), 1u);
    EXPECT_TRUE(shownAlerts().empty());
}

// A mailto address set by the page's own script on load is not handed out. One set through the
// browser's evaluateScript is handed out with its scheme in lowercase, and the tab stays on the
// page.
TEST_F(PolicyTest, AnOutsideSchemeGoesToTheDesktopOnlyOnTheUsersAction) {
    // A mail handler of the desktop that notes every address it is given.
    fs::path marker = dataDir.path() / "handed.txt";
    // The handler is registered under the data and config folders the environment names.
    fs::path data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
    fs::path handler = dataDir.path() / "handler.sh";
    // The handler appends its first argument to the marker, one line per address it receives.
    testsupport::writeFile(handler, "#!/bin/sh\necho \"$1\" >> '" + marker.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    testsupport::writeFile(
        data / "applications" / "test-mail.desktop",
        "[Desktop Entry]\nType=Application\nName=Mail\nMimeType=x-scheme-handler/mailto;\nExec=" +
            handler.string() + " %u\n");
    // Makes the handler the default for mailto addresses.
    testsupport::writeFile(config / "mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n");
    server.page("/mail", "<html><head><title>Mail</title></head><body>"
                         "<script>location.href = 'mailto:script@example.org';</script></body></html>");
    launch();
    BrowserTab& tab = selected();
    type(server.url("/mail"));
    ASSERT_TRUE(finished(tab, "Mail"));
    // What the browser runs itself counts as the user's action, like a click.
    testsupport::evaluateScript(tab.webView(), "location.href = 'MAILTO:user@example.org'", nullptr);
    ASSERT_TRUE(
        testsupport::runUntil([&] { return fs::exists(marker) && !testsupport::readFile(marker).empty(); }));
    EXPECT_EQ(testsupport::readFile(marker), "mailto:user@example.org\n"); // the script's own never went out
    // The committed address and the bar still show /mail after the hand-off.
    EXPECT_EQ(tab.committedAddress()->string(), server.url("/mail"));
    EXPECT_EQ(browser->window()->addressBar().field().text(), server.url("/mail"));
}

// Clicking a link with a bare download attribute saves the file under the name from its address
// and leaves the tab on Start.
TEST_F(PolicyTest, ALinkWithADownloadAttributeDownloads) {
    server.route("/saved.txt", [](const auto&, auto& response) {
        response.contentType = "text/plain";
        response.body = "kept";
    });
    server.page("/start", "<html><head><title>Start</title></head><body><a id=get download "
                          "href='/saved.txt'>get</a></body></html>");
    launch();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    testsupport::evaluateScript(tab.webView(), "document.getElementById('get').click()", nullptr);
    fs::path saved = downloads::userDownloadsFolder() / "saved.txt";
    ASSERT_TRUE(
        testsupport::runUntil([&] { return fs::exists(saved) && testsupport::readFile(saved) == "kept"; }));
    EXPECT_EQ(tab.title(), "Start");
    EXPECT_EQ(browser->window()->addressBar().field().text(), server.url("/start"));
}

// What HTTPS-only mode holds of a web page's WebSockets: the engine refuses a secure page's
// plain ones as mixed content, while a plain page of an excepted host connects as it loads
// its other plain resources (the mode governs documents).
TEST_F(PolicyTest, HTTPSOnlyWebPagesOpenPlainWebSocketsOnlyFromExceptedPlainPages) {
    // Certificates for localhost let a second, TLS server run beside the plain one.
    testsupport::TempDir folder;
    testsupport::TestCertificates certificates{folder.path(), {"localhost"}};
    testsupport::LoopbackServer secure(certificates.serverCertificate());
    server.webSocket("/socket");
    secure.page("/secure", page("Secure"));
    server.page("/plain", page("Plain"));
    launch();
    setPreferences([](BrowserPreferences& values) {
        values.httpsOnly = true;
        values.websites["127.0.0.1"].allowHTTP = true;
    });
    BrowserTab& tab = selected();
    webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(tab.webView()),
                                                          certificates.serverCertificate(), "127.0.0.1");
    // Opens a WebSocket to localhost with a query naming the case and resolves to open or refused;
    // a call with no result gives "no answer".
    auto connect = [&](const std::string& query) {
        auto answer = testsupport::callFunction(
            tab.webView(),
            "const url = 'ws://localhost:" + std::to_string(server.port()) + "/socket?" + query + "';" + R"(
                return await new Promise((resolve) => {
                    let socket;
                    try { socket = new WebSocket(url); } catch (e) { resolve('refused'); return; }
                    socket.onopen = () => { socket.close(); resolve('open'); };
                    socket.onerror = () => resolve('refused');
                });)");
        return answer ? answer->text : "no answer";
    };
    // Counts the requests the server saw with that query, showing whether the socket's handshake
    // reached it.
    auto reached = [&](const std::string& query) {
        return std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const auto& request) { return request.query == query; });
    };
    type(server.url("/plain"));
    ASSERT_TRUE(finished(tab, "Plain"));
    EXPECT_EQ(connect("excepted"), "open");
    EXPECT_EQ(reached("excepted"), 1);

    type(secure.url("/secure"));
    ASSERT_TRUE(finished(tab, "Secure"));
    // From the https page the plain socket is refused and never reaches the server.
    EXPECT_EQ(connect("secure"), "refused");
    EXPECT_EQ(reached("secure"), 0);
}

// New-tab clicks on links with a download attribute save the file instead of opening a tab.
// Ctrl-click uses the attribute's name, and middle click on an empty attribute uses the name from
// the address. Ctrl-click on a link without the attribute still opens a tab.
TEST_F(PolicyInputGui, ANewTabClickOnALinkWithADownloadAttributeDownloadsIt) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    server.route("/file.txt", [](const auto&, auto& response) {
        response.contentType = "text/plain";
        response.body = "kept";
    });
    server.page("/plain", page("Plain"));
    const char* box = "style='position:fixed;left:0;width:300px;height:100px;display:block;";
    // Three stacked boxes starting at top 0, 150 and 300; clicks at y 50, 200 and 350 hit them in
    // turn.
    server.page("/start", std::string("<html><head><title>Start</title></head><body>") +
                              "<a download='named by the link.txt' href='/file.txt' " + box +
                              "top:0'>named</a>" + "<a download href='/file.txt' " + box +
                              "top:150px'>unnamed</a>" + "<a href='/plain' " + box +
                              "top:300px'>plain</a></body></html>");
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    Gtk::Widget& view = *Glib::wrap(tab.widget());
    const fs::path folder = downloads::userDownloadsFolder();

    // Ctrl-click: the link's own name.
    testsupport::pressKey(GDK_KEY_Control_L);
    testsupport::click(view, 100, 50);
    testsupport::releaseKey(GDK_KEY_Control_L);
    ASSERT_TRUE(testsupport::runUntil([&] {
        return fs::exists(folder / "named by the link.txt") &&
               testsupport::readFile(folder / "named by the link.txt") == "kept";
    }));
    // Middle click: the server's name.
    testsupport::click(view, 100, 200, 2);
    // The empty attribute names nothing, so the file takes file.txt from its address.
    ASSERT_TRUE(testsupport::runUntil([&] {
        return fs::exists(folder / "file.txt") && testsupport::readFile(folder / "file.txt") == "kept";
    }));
    testsupport::drainMainLoop();
    // The download clicks opened no tab.
    EXPECT_EQ(browser->tabs().size(), 1u);
    EXPECT_EQ(tab.title(), "Start");

    // A link without the attribute still opens in a new tab.
    testsupport::pressKey(GDK_KEY_Control_L);
    testsupport::click(view, 100, 350);
    testsupport::releaseKey(GDK_KEY_Control_L);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 2u; }));
    EXPECT_TRUE(finished(*browser->tabs().back(), "Plain"));
}

// A downloaded name ending in a dot keeps it: "end." and "name." are saved as given, not as end or
// name.
TEST_F(PolicyInputGui, AClickedDownloadKeepsTheTrailingDotOfItsName) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    for (const char* name : {"end.", "name."})
        server.route(std::string("/") + name, [name](const auto&, auto& response) {
            response.contentType = "application/octet-stream";
            response.headers["Content-Disposition"] = std::string("attachment; filename=\"") + name + "\"";
            response.body = std::string("contents of ") + name;
        });
    const char* box = "style='position:fixed;left:0;width:300px;height:100px;display:block;";
    server.page("/start", std::string("<html><head><title>Start</title></head><body><a href='/end.' ") + box +
                              "top:0'>end</a><a href='/name.' " + box + "top:150px'>name</a></body></html>");
    const fs::path folder = downloads::userDownloadsFolder();
    // A file called name is placed first; had the dot been dropped, the download would have met it
    // and left a numbered copy or an overwrite.
    fs::create_directories(folder);
    testsupport::writeFile(folder / "name", "was there");
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    Gtk::Widget& view = *Glib::wrap(tab.widget());
    testsupport::click(view, 100, 50);
    ASSERT_TRUE(testsupport::runUntil([&] {
        return fs::exists(folder / "end.") && testsupport::readFile(folder / "end.") == "contents of end.";
    }));
    testsupport::click(view, 100, 200);
    ASSERT_TRUE(testsupport::runUntil([&] {
        return fs::exists(folder / "name.") && testsupport::readFile(folder / "name.") == "contents of name.";
    }));
    EXPECT_FALSE(fs::exists(folder / "end"));
    EXPECT_FALSE(fs::exists(folder / "name 2"));
    // The existing file is untouched.
    EXPECT_EQ(testsupport::readFile(folder / "name"), "was there");
}
