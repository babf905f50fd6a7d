// The cache confirmation against a real profile data store: a page's cached resources go,
// its cookie stays.
#include <gtest/gtest.h>

#include "platform/toolkit/WebViews.h"
#include "settings/SettingsModel.h"
#include "settings/WebsiteCaches.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace {

// The kinds of data the store holds now, over all its records.
unsigned heldTypes(WebKitNetworkSession* session) {
    // Filled in by the fetch callback through the pointer passed as its user data, while runUntil
    // below spins the main loop until `done` is set.
    struct Answer {
        bool done = false;
        unsigned types = 0;
    } answer;
    // Only these two kinds are asked for, so the returned mask can carry no other bit.
    auto types =
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_COOKIES);
    webkit_website_data_manager_fetch(
        webkit_network_session_get_website_data_manager(session), types, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            // No error is collected: a failed fetch gives a null list, the loop adds nothing, and
            // the answer is 0.
            GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                                      result, nullptr);
            // The kinds are OR-ed over all records, so a cache on one record and a cookie on
            // another together give both bits.
            for (GList* item = records; item; item = item->next)
                answer->types |= webkit_website_data_get_types(static_cast<WebKitWebsiteData*>(item->data));
            // The caller owns the returned list, so each record is unreferenced and the list
            // freed.
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            answer->done = true;
        },
        &answer);
    // EXPECT rather than ASSERT because the function returns a value; on a timeout the types
    // gathered so far, possibly 0, are returned.
    EXPECT_TRUE(testsupport::runUntil([&] { return answer.done; }));
    return answer.types;
}

} // namespace

TEST(WebsiteCachesGui, ClearingCachesKeepsCookies) {
    testsupport::initGui();
    testsupport::TempDir profile;
    testsupport::LoopbackServer server;
    // One response both asks to be cached for an hour and sets a cookie, so a single load leaves
    // both kinds of data in the store.
    server.route("/cached",
                 [](const testsupport::LoopbackServer::Request&, testsupport::LoopbackServer::Response& r) {
                     r.headers["Cache-Control"] = "max-age=3600";
                     r.headers["Set-Cookie"] = "kept=1; Max-Age=3600; Path=/";
                     r.body = "<html><head><title>Cached</title></head><body>cached</body></html>";
                 });
    // A persistent session under the temporary profile, so the cache and cookie are held in that
    // profile's data store.
    WebKitNetworkSession* session = platform::persistentNetworkSession(profile.path(), "settings-cache-test");
    platform::GRef<WebKitWebView> view = platform::makeWebView({session});
    bool finished = false;
    // The unary plus turns the capture-less lambda into a plain function pointer for G_CALLBACK;
    // `finished` travels as the user data.
    g_signal_connect(view.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    webkit_web_view_load_uri(view.get(), server.url("/cached").c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return finished; }));
    // The data may be recorded after the load ends, so each poll fetches afresh until both kinds
    // are present.
    ASSERT_TRUE(testsupport::runUntil([&] {
        unsigned types = heldTypes(session);
        return (types & WEBKIT_WEBSITE_DATA_DISK_CACHE) && (types & WEBKIT_WEBSITE_DATA_COOKIES);
    }));

    // Through the confirmation, as the window runs it.
    PreferencesStore store(profile.path());
    BrowserProfiles profiles(profile.path());
    // The model receives a clearing callback bound to this session; the empty braces leave that
    // slot of the request at its default.
    SettingsModel model(
        {store, profiles, {}, [session] { clearWebsiteCaches(session); }, SettingsSection::privacy});
    model.confirm(SettingsConfirmation::cache());
    // Clearing finishes asynchronously, so the store is polled until the disk cache bit is gone.
    EXPECT_TRUE(
        testsupport::runUntil([&] { return !(heldTypes(session) & WEBKIT_WEBSITE_DATA_DISK_CACHE); }));
    EXPECT_TRUE(heldTypes(session) & WEBKIT_WEBSITE_DATA_COOKIES);
    // The confirmation is expected to end without leaving a message in the model.
    EXPECT_EQ(model.message(), std::nullopt);
}
