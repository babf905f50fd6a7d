// Proves the GUI harness: a real engine view under the test display loads a page from
// the loopback server.
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

TEST(WebViewHarness, LoadsAPageFromTheLoopbackServer) {
    testsupport::initGui();
    testsupport::LoopbackServer server;
    server.page("/hello", "<html><head><title>Hello harness</title></head><body>hi</body></html>");

    GtkWidget* window = gtk_window_new();
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));

    bool finished = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(data) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), server.url("/hello").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return finished; }));
    EXPECT_EQ(server.count("/hello"), 1u);
    EXPECT_TRUE(testsupport::runUntil([&] {
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
        return title && std::string(title) == "Hello harness";
    }));
    EXPECT_NE(server.requests().front().headers.count("user-agent"), 0u);
    gtk_window_destroy(GTK_WINDOW(window));
}
