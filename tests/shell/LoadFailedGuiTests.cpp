// A page that cannot be loaded: the browser says why in place of the page, the tab stands
// for the address that failed, and Reload asks for that address again.
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "data/Models.h"
#include "platform/toolkit/Symbols.h"
#include "support/Environment.h"
#include "support/TestCertificates.h"
#include "support/WidgetImage.h"
#include "support/XInput.h"

namespace {

// A loopback port nothing listens on: the system's choice for a socket closed at once.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "no loopback port";
    close(fd);
    return ntohs(address.sin_port);
}

std::string closedAddress(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// A server that starts listening on a given port later, as a server that comes back does.
class LateServer {
public:
    LateServer(int port, std::string html) : html_(std::move(html)) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, nullptr,
            +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
                auto* self = static_cast<LateServer*>(data);
                ++self->requests_;
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, self->html_.data(),
                                                 self->html_.size());
            },
            this, nullptr);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
        GError* error = nullptr;
        if (!soup_server_listen(server_, address, SoupServerListenOptions(0), &error)) {
            ADD_FAILURE() << "listen: " << error->message;
            g_error_free(error);
        }
        g_object_unref(address);
        g_object_unref(loopback);
    }
    ~LateServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    int requests() const { return requests_; }

private:
    SoupServer* server_ = nullptr;
    std::string html_;
    int requests_ = 0;
};

// A server that answers whatever arrives with a plain-HTTP error and hangs up, as a web
// server does when a secure connection is asked of its plain port.
class PlainAnswerServer {
public:
    PlainAnswerServer() {
        service_ = g_socket_service_new();
        GError* error = nullptr;
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
            ADD_FAILURE() << "listen: " << error->message;
            g_error_free(error);
        } else {
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        g_signal_connect(service_, "incoming",
                         G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                        gpointer data) -> gboolean {
                             static const char answer[] =
                                 "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                             GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                             g_output_stream_write_all(out, answer, sizeof answer - 1, nullptr, nullptr,
                                                       nullptr);
                             g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                             ++static_cast<PlainAnswerServer*>(data)->connections_;
                             return TRUE;
                         }),
                         this);
        g_socket_service_start(service_);
    }
    ~PlainAnswerServer() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    std::string secureURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    int connections() const { return connections_; }

private:
    GSocketService* service_ = nullptr;
    int port_ = 0;
    int connections_ = 0;
};

} // namespace

class LoadFailedTest : public ShellTest {
protected:
    BrowserWindow& window() { return *browser->window(); }
    bool failed(BrowserTab& tab) {
        return testsupport::runUntil([&] { return tab.failedLoad().has_value() && !tab.isLoading(); });
    }
    // Counts the tab's failed loads from now on.
    void countFailures(BrowserTab& tab) {
        tab.signalChanged().connect([this](TabEvent event) {
            if (event == TabEvent::loadFailed)
                ++failures;
        });
    }
    // Waits for one more failed load than `before`.
    bool failedAgain(BrowserTab& tab, int before) {
        return testsupport::runUntil([&] { return failures > before && !tab.isLoading(); });
    }
    int failures = 0;
    void screenshot(const std::string& name) {
        testsupport::WidgetImage image;
        EXPECT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(window().gobj()));
            return !image.empty();
        }));
        image.savePng(testsupport::screenshotFolder() / name);
    }
    std::string glyphIcon() { return platform::shownSymbolIcon(window().addressBar().glyph()); }
    BrowserState savedState() {
        return decodeBrowserState(testsupport::readFile(browser->profile().store().path()));
    }
};

TEST_F(LoadFailedTest, AnAddressThatRefusesTheConnectionSaysSoAndReloadAsksForItAgain) {
    launch();
    BrowserTab& tab = selected();
    countFailures(tab);
    ASSERT_TRUE(tab.isBlank());
    const int port = closedPort();
    const std::string address = closedAddress(port, "/page");
    type(address);
    ASSERT_TRUE(failed(tab));

    // A new tab shows the browser's page, not a blank "New Tab".
    chrome::LoadFailedView& view = window().loadFailedView();
    EXPECT_EQ(tab.failedLoad()->failure.kind, loadfailure::Kind::cannotConnect);
    EXPECT_TRUE(view.get_visible());
    EXPECT_FALSE(gtk_widget_get_visible(tab.widget()));
    EXPECT_FALSE(window().startView().get_visible());
    EXPECT_EQ(view.heading().get_text(), "Unable to connect");
    EXPECT_EQ(std::string(view.address().get_text()), address);
    EXPECT_FALSE(view.reason().get_text().empty());
    EXPECT_EQ(window().addressBar().field().text(), address);
    EXPECT_EQ(tab.title(), "127.0.0.1");
    EXPECT_EQ(std::string(window().get_title()).rfind("127.0.0.1 — ", 0), 0u) << window().get_title();
    // The page the user typed for had the focus; the Reload button takes it.
    EXPECT_EQ(window().get_focus(), &view.reloadButton());
    EXPECT_TRUE(view.reloadButton().get_focusable());
    EXPECT_TRUE(view.reloadButton().has_css_class("suggested-action"));
    screenshot("load-failed-page.png");
    browser->profile().store().save(browser->profile().state);
    EXPECT_EQ(savedState().tabs.at(0).url.value_or(""), address);

    // The button asks again; the server is still away, so the page stays.
    int before = failures;
    view.reloadButton().activate();
    EXPECT_TRUE(view.get_visible());
    ASSERT_TRUE(failedAgain(tab, before));
    EXPECT_TRUE(view.get_visible());

    // Once the server is back, Ctrl+R's action loads the page.
    LateServer back(port, page("Back up"));
    ASSERT_TRUE(window().activate_action("browser.reloadPage"));
    ASSERT_TRUE(finished(tab, "Back up"));
    EXPECT_EQ(back.requests(), 1);
    EXPECT_FALSE(tab.failedLoad());
    EXPECT_FALSE(view.get_visible());
    EXPECT_TRUE(gtk_widget_get_visible(tab.widget()));
    EXPECT_EQ(window().addressBar().field().text(), address);

    // Over a page on show, the failed address is the tab's: the field keeps it, the title
    // names its host, and Ctrl+R asks for it, not for the page underneath.
    const std::string other = "http://localhost:" + std::to_string(closedPort()) + "/elsewhere";
    type(other);
    ASSERT_TRUE(failed(tab));
    EXPECT_TRUE(view.get_visible());
    EXPECT_FALSE(gtk_widget_get_visible(tab.widget()));
    EXPECT_EQ(window().addressBar().field().text(), other);
    EXPECT_EQ(tab.title(), "localhost");
    EXPECT_EQ(*tab.pageAddress(), *platform::Url::parse(other));
    // The page underneath is not the tab's: no reader of it.
    EXPECT_FALSE(window().readerButton().isEnabled());
    before = failures;
    ASSERT_TRUE(window().activate_action("browser.reloadPage"));
    ASSERT_TRUE(failedAgain(tab, before));
    EXPECT_EQ(back.requests(), 1);
    EXPECT_EQ(window().addressBar().field().text(), other);

    // Going to another tab and back shows the failure again.
    browser->openTab(TabRequest::page(std::nullopt));
    EXPECT_FALSE(view.get_visible());
    browser->tabs().select(tab.id());
    EXPECT_TRUE(view.get_visible());
    EXPECT_EQ(window().addressBar().field().text(), other);
}

TEST_F(LoadFailedTest, ACertificateNobodyTrustsIsNotSecureAndReachesNothing) {
    testsupport::TempDir folder;
    testsupport::TestCertificates certificates{folder.path(), {"localhost"}};
    testsupport::LoopbackServer secure(certificates.serverCertificate());
    secure.page("/account", page("Account"));
    PlainAnswerServer plain;
    launch();
    BrowserTab& tab = selected();
    countFailures(tab);
    chrome::LoadFailedView& view = window().loadFailedView();

    type(secure.url("/account"));
    ASSERT_TRUE(failed(tab));
    EXPECT_EQ(tab.failedLoad()->failure.kind, loadfailure::Kind::certificateNotTrusted);
    EXPECT_EQ(secure.count("/account"), 0u);
    EXPECT_TRUE(view.get_visible());
    EXPECT_EQ(view.heading().get_text(), "This connection is not secure");
    EXPECT_FALSE(view.reason().get_text().empty());
    EXPECT_EQ(platform::shownSymbolIcon(window().addressBar().glyph()), "channel-insecure-symbolic");
    EXPECT_EQ(window().addressBar().glyph().get_tooltip_text(), "Connection is not secure");
    // Reload is the page's only way on: there is no way past the certificate.
    int buttons = 0;
    for (Gtk::Widget* child = view.get_first_child(); child; child = child->get_next_sibling())
        for (Gtk::Widget* part = child->get_first_child(); part; part = part->get_next_sibling())
            buttons += dynamic_cast<Gtk::Button*>(part) != nullptr;
    EXPECT_EQ(buttons, 1);
    screenshot("certificate-failed-page.png");
    // Asking again asks the engine again, and it refuses again.
    int before = failures;
    ASSERT_TRUE(window().activate_action("browser.reloadPage"));
    ASSERT_TRUE(failedAgain(tab, before));
    EXPECT_EQ(secure.count("/account"), 0u);
    EXPECT_EQ(glyphIcon(), "channel-insecure-symbolic");

    // A secure connection to a server that speaks plain HTTP cannot be made: not secure
    // either, never the lock.
    const std::string tlsToPlain = plain.secureURL();
    type(tlsToPlain);
    ASSERT_TRUE(testsupport::runUntil([&] {
        return tab.failedLoad() && tab.failedLoad()->address == *platform::Url::parse(tlsToPlain) &&
               !tab.isLoading();
    }));
    EXPECT_TRUE(view.get_visible());
    EXPECT_GT(plain.connections(), 0);
    EXPECT_EQ(tab.failedLoad()->failure.kind, loadfailure::Kind::secureConnectionFailed)
        << tab.failedLoad()->failure.reason;
    EXPECT_EQ(glyphIcon(), "channel-insecure-symbolic");
    screenshot("secure-connection-failed-page.png");
}

TEST_F(LoadFailedTest, AFrameThatFailsStaysInItsFrame) {
    testsupport::LoopbackServer server;
    server.page("/framed", "<html><head><title>Framed</title></head><body><iframe src=\"" +
                               closedAddress(closedPort(), "/inner") + "\"></iframe></body></html>");
    launch();
    BrowserTab& tab = selected();
    tab.load(*platform::Url::parse(server.url("/framed")));
    ASSERT_TRUE(finished(tab, "Framed"));
    testsupport::drainMainLoop();
    EXPECT_FALSE(tab.failedLoad());
    EXPECT_FALSE(window().loadFailedView().get_visible());
    EXPECT_TRUE(gtk_widget_get_visible(tab.widget()));
}

// Loads that end on purpose show nothing new: a stop, a download, a refusal of plain HTTP.
TEST_F(LoadFailedTest, LoadsEndedOnPurposeShowNothingNew) {
    testsupport::TempDir downloads;
    testsupport::LoopbackServer server;
    server.page("/page", page("Page"));
    server.route("/slow", [](const auto&, auto& response) {
        response.body = page("Slow");
        response.hold = true;
    });
    server.route("/file.bin", [](const auto&, auto& response) {
        response.contentType = "application/octet-stream";
        response.headers["Content-Disposition"] = "attachment; filename=\"file.bin\"";
        response.body = "contents";
    });
    setPreferences([&](BrowserPreferences& values) { values.downloadsFolder = downloads.path().string(); });
    launch();
    BrowserTab& tab = selected();
    tab.load(*platform::Url::parse(server.url("/page")));
    ASSERT_TRUE(finished(tab, "Page"));
    auto nothingNew = [&](const char* what) {
        testsupport::drainMainLoop();
        EXPECT_FALSE(tab.failedLoad()) << what;
        EXPECT_FALSE(window().loadFailedView().get_visible()) << what;
        EXPECT_TRUE(gtk_widget_get_visible(tab.widget())) << what;
        EXPECT_EQ(tab.title(), "Page") << what;
    };

    type(server.url("/slow"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    window().reloadPage(); // stops
    ASSERT_TRUE(testsupport::runUntil([&] { return !tab.isLoading(); }));
    nothingNew("stop");
    server.release("/slow");

    type(server.url("/file.bin"));
    ASSERT_TRUE(testsupport::runUntil([&] { return std::filesystem::exists(downloads / "file.bin"); }));
    nothingNew("download");

    setPreferences([](BrowserPreferences& values) { values.httpsOnly = true; });
    type("http://localhost:" + std::to_string(server.port()) + "/page");
    testsupport::drainMainLoop();
    ASSERT_TRUE(testsupport::runUntil([&] { return !tab.isLoading(); }));
    nothingNew("refused plain HTTP");
}

using LoadFailedInputGui = LoadFailedTest;

// From the keyboard: Return on the page's Reload, then Ctrl+R, ask for the failed address.
TEST_F(LoadFailedInputGui, ReturnOnReloadAndCtrlRAskForTheFailedAddress) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launch();
    ASSERT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));
    BrowserTab& tab = selected();
    countFailures(tab);
    const int port = closedPort();
    type(closedAddress(port, "/page"));
    ASSERT_TRUE(failed(tab));
    ASSERT_TRUE(testsupport::runUntil([&] { return window().loadFailedView().reloadButton().has_focus(); }));

    int before = failures;
    testsupport::tapKey(GDK_KEY_Return);
    ASSERT_TRUE(failedAgain(tab, before));

    LateServer back(port, page("Back up"));
    testsupport::pressKey(GDK_KEY_Control_L);
    testsupport::tapKey(GDK_KEY_r);
    testsupport::releaseKey(GDK_KEY_Control_L);
    ASSERT_TRUE(finished(tab, "Back up"));
    EXPECT_EQ(back.requests(), 1);
    EXPECT_FALSE(window().loadFailedView().get_visible());
}
