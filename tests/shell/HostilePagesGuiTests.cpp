// Pages made to hurt, under a real engine against the loopback server: what they may open,
// close and hold, and that the user keeps the window.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "support/PageScript.h"
#include "support/XInput.h"

namespace {

class HostilePageTest : public ShellTest {
protected:
    void TearDown() override {
        blocked_.clear();
        ShellTest::TearDown();
    }
    // Counts the windows the tab's page asks for and the browser refuses: a handler after
    // the browser's own hears only the requests that got no view.
    void countRefusedWindows(BrowserTab& tab) {
        blocked_.emplace_back(tab.webView(),
                              g_signal_connect(tab.webView(), "create",
                                               G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                                              gpointer data) -> GtkWidget* {
                                                   ++*static_cast<int*>(data);
                                                   return nullptr;
                                               }),
                                               &refused));
    }
    // A page with a link to a new window that its button's click, or its own script after
    // loading, follows `count` times.
    std::string floodPage(int count, const std::string& when) const {
        std::string flood = "for (let i = 0; i < " + std::to_string(count) + "; ++i) link.click();";
        return "<html><head><title>Flood</title><style>button { position: fixed; inset: 0; }</style></head>"
               "<body><a id=link target=_blank href='/linked'>x</a><button onclick='" +
               (when == "click" ? flood : std::string()) + "'>go</button><script>" +
               (when == "load" ? "setTimeout(() => { " + flood + " }, 0);" : std::string()) +
               "</script></body></html>";
    }
    // The windows asked for so far: refused ones and the tabs beside the first.
    std::size_t windowsAsked() const {
        return static_cast<std::size_t>(refused) + browser->tabs().size() - 1;
    }
    testsupport::LoopbackServer server;
    int refused = 0;
    std::vector<platform::SignalConnection> blocked_;
};

class HostilePageInputGui : public HostilePageTest {};

} // namespace

TEST_F(HostilePageTest, LinksAScriptClicksOnItsOwnOpenNoTabs) {
    server.page("/linked", page("Linked"));
    server.page("/flood", floodPage(20, "load"));
    launch();
    BrowserTab& tab = selected();
    countRefusedWindows(tab);
    type(server.url("/flood"));
    ASSERT_TRUE(testsupport::runUntil([&] { return windowsAsked() == 20; }))
        << browser->tabs().size() << " tabs";
    EXPECT_EQ(browser->tabs().size(), 1u); // pop-ups are off by default
    EXPECT_EQ(server.count("/linked"), 0u);
}

TEST_F(HostilePageInputGui, OneClickOpensOneWindowHoweverManyLinksItsScriptClicks) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    server.page("/linked", page("Linked"));
    server.page("/flood", floodPage(20, "click"));
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    BrowserTab& tab = selected();
    countRefusedWindows(tab);
    Gtk::Widget& view = *Glib::wrap(tab.widget());
    for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
        // The page again for each click, in front: the new tab comes to the front.
        browser->tabs().select(tab.id());
        type(server.url("/flood"));
        ASSERT_TRUE(finished(tab, "Flood"));
        testsupport::drainMainLoop();
        testsupport::click(view, 100, 100);
        ASSERT_TRUE(testsupport::runUntil([&] { return windowsAsked() == 20 * clicks; }))
            << browser->tabs().size() << " tabs after " << clicks << " clicks";
        EXPECT_EQ(browser->tabs().size(), 1 + clicks);
    }
    EXPECT_TRUE(finished(*browser->tabs().back(), "Linked"));
}

TEST_F(HostilePageTest, APageClosesTheTabItsScriptOpenedButNeverTheUsersTab) {
    // The engine lets a page close its tab when the tab has one page in its history.
    server.page("/opener",
                "<html><head><title>Opener</title></head><body><script>"
                "onload = () => { window.close(); window.open('/popup'); };</script></body></html>");
    server.page("/popup", "<html><head><title>Popup</title></head><body><script>"
                          "onload = () => setTimeout(() => window.close(), 0);</script></body></html>");
    launch();
    setPreferences([](BrowserPreferences& values) { values.websites["127.0.0.1"].popups = SiteRule::allow; });
    BrowserTab& tab = selected();
    type(server.url("/opener"));
    // The pop-up comes after the opener's own request to close, and goes by its own.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 2; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 1; }));
    testsupport::drainMainLoop();
    ASSERT_EQ(browser->tabs().size(), 1u);
    EXPECT_EQ(browser->tabs()[0].get(), &tab);
    EXPECT_EQ(tab.title(), "Opener");
}

TEST_F(HostilePageTest, AnAddressWithALongUserPartShowsItsRealHostButStaysWhole) {
    server.page("/landing", "<html><body>no title</body></html>");
    // The user part is a whole address of another site, its slashes escaped.
    std::string user = "www.bank.example.com%2Fsecure%2Flogin%2F";
    for (int i = 0; i < 20; ++i)
        user += "step" + std::to_string(i) + "%2F";
    user += "confirm";
    const std::string whole =
        "http://" + user + ":pw@127.0.0.1:" + std::to_string(server.port()) + "/landing";
    const std::string shown = server.url("/landing");
    server.page("/start", "<html><head><title>Start</title></head><body><a id=link href='" + whole +
                              "'>bank</a></body></html>");
    launch();
    BrowserTab& tab = selected();
    type(server.url("/start"));
    ASSERT_TRUE(finished(tab, "Start"));
    ASSERT_TRUE(testsupport::callFunction(tab.webView(), "document.getElementById('link').click()"));
    ASSERT_TRUE(finished(tab, "127.0.0.1"));
    ASSERT_TRUE(tab.pageAddress());
    const std::string kept = tab.pageAddress()->string();
    EXPECT_NE(kept.find("confirm:pw@"), std::string::npos) << kept;

    chrome::AddressField& field = browser->window()->addressBar().field();
    EXPECT_EQ(field.text(), shown);
    EXPECT_EQ(browser->window()->get_title(), "127.0.0.1 — Vannic Ostrel Browser");

    // Copying the whole unchanged field takes the whole address.
    field.grab_focus();
    field.selectAll();
    GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(field.gobj()));
    g_signal_emit_by_name(text, "copy-clipboard");
    std::optional<std::string> copied;
    gdk_clipboard_read_text_async(
        gtk_widget_get_clipboard(GTK_WIDGET(field.gobj())), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            char* value = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
            *static_cast<std::optional<std::string>*>(data) = value ? value : "";
            g_free(value);
        },
        &copied);
    ASSERT_TRUE(testsupport::runUntil([&] { return copied.has_value(); }));
    EXPECT_EQ(*copied, kept);

    // Return on it loads the whole address again.
    const std::size_t before = server.count("/landing");
    browser->window()->address().open();
    ASSERT_TRUE(
        testsupport::runUntil([&] { return server.count("/landing") == before + 1 && !tab.isLoading(); }));
    EXPECT_EQ(tab.pageAddress()->string(), kept);
    EXPECT_EQ(field.text(), shown);
}
