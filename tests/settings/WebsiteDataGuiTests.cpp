// The website data sheet against a real network session seeded with cookies and local
// storage for several sites.
#include <gtest/gtest.h>

#include <algorithm>

#include <gtkmm/messagedialog.h>
#include <libsoup/soup.h>

#include "platform/toolkit/WebViews.h"
#include "settings/SettingsWindowController.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace fs = std::filesystem;

namespace {

// The names of the session's records, as the engine gives them.
std::vector<std::string> storedSites(WebKitNetworkSession* session) {
    // The same fetch-and-wait pattern as the cache test, collecting each record's name instead of
    // its kinds.
    struct Answer {
        bool done = false;
        std::vector<std::string> names;
    } answer;
    // All data types are asked for, so a site holding any kind of data shows up.
    webkit_website_data_manager_fetch(
        webkit_network_session_get_website_data_manager(session), WEBKIT_WEBSITE_DATA_ALL, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                                      result, nullptr);
            for (GList* item = records; item; item = item->next)
                answer->names.emplace_back(
                    webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(item->data)));
            g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            answer->done = true;
        },
        &answer);
    EXPECT_TRUE(testsupport::runUntil([&] { return answer.done; }));
    // Sorted byte-wise, so comparisons don't depend on the engine's order: "site10.example" sorts
    // before "site2.example" because '1' < '2'.
    std::sort(answer.names.begin(), answer.names.end());
    return answer.names;
}

// Adds a cookie named "seen" for the domain and path "/", with a max age of 3600 seconds, and
// waits until the cookie manager reports completion.
void addCookie(WebKitNetworkSession* session, const std::string& domain) {
    SoupCookie* cookie = soup_cookie_new("seen", "1", domain.c_str(), "/", 3600);
    bool done = false;
    webkit_cookie_manager_add_cookie(
        webkit_network_session_get_cookie_manager(session), cookie, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
            *static_cast<bool*>(data) = true;
        },
        &done);
    soup_cookie_free(cookie);
    // A fatal assertion here only returns from this helper; the calling test goes on.
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }));
}

// Local storage written by a page of `origin`.
void addLocalStorage(WebKitNetworkSession* session, const std::string& origin) {
    // The view lives only until this function returns, once its load has finished and the page
    // script has run.
    platform::GRef<WebKitWebView> view = platform::makeWebView({session});
    bool finished = false;
    g_signal_connect(view.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    // The origin is passed as the base URI, so the stored item belongs to that origin.
    webkit_web_view_load_html(view.get(), "<script>localStorage.setItem('kept', 'yes')</script>",
                              origin.c_str());
    ASSERT_TRUE(testsupport::runUntil([&] { return finished; }));
}

// The alert transient for `window`, once it is up.
Gtk::MessageDialog* alertOn(Gtk::Window& window) {
    // Every visible message dialog transient for the window is checked on each poll; if several
    // match, the last one in the toplevel list is kept.
    Gtk::MessageDialog* found = nullptr;
    EXPECT_TRUE(testsupport::runUntil([&] {
        for (Gtk::Window* top : Gtk::Window::list_toplevels())
            if (auto* alert = dynamic_cast<Gtk::MessageDialog*>(top);
                alert && alert->get_visible() && alert->get_transient_for() == &window)
                found = alert;
        return found != nullptr;
    }));
    return found;
}

// Emits "clicked" directly, so the button's handlers run without any pointer input.
void press(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

} // namespace

TEST(WebsiteDataGui, ListsRemovesSelectedAndRemovesAll) {
    testsupport::initGui();
    testsupport::TempDir profile;
    WebKitNetworkSession* session =
        platform::persistentNetworkSession(profile.path(), "website-data-sheet-test");
    // "site10" and "site9" are chosen so that byte order and natural order differ.
    for (const char* domain : {"site10.example", "site9.example", "alpha.example"})
        addCookie(session, domain);
    addLocalStorage(session, "http://site2.example/");
    // Listed in byte order, matching what storedSites returns.
    const std::vector<std::string> seeded{"alpha.example", "site10.example", "site2.example",
                                          "site9.example"};
    // The local storage record may appear late, so the store is polled until all four sites are
    // there.
    ASSERT_TRUE(testsupport::runUntil([&] { return storedSites(session) == seeded; }));

    PreferencesStore store(profile.path());
    BrowserProfiles profiles(profile.path());
    auto controller = std::make_shared<SettingsWindowController>(
        SettingsWindowController::Request{store, profiles, session, SettingsSection::privacy});
    controller->showWindow();
    ASSERT_TRUE(testsupport::runUntil([&] { return controller->window().get_mapped(); }));
    // Setting the flag opens the sheet, which websiteDataSheet then returns.
    controller->model().setWebsiteData(true);
    WebsiteDataView* sheet = controller->websiteDataSheet();
    ASSERT_NE(sheet, nullptr);
    // Before the first fetch ends: a progress indicator, nothing to remove, no empty text.
    EXPECT_FALSE(sheet->ready());
    EXPECT_TRUE(sheet->progress().get_visible());
    EXPECT_FALSE(sheet->emptyText().is_drawable());
    EXPECT_FALSE(sheet->removeSelectedButton().get_sensitive());
    EXPECT_FALSE(sheet->removeAllButton().get_sensitive());

    ASSERT_TRUE(testsupport::runUntil([&] { return sheet->ready(); }));
    // The sheet orders names naturally (2, 9, 10), unlike storedSites' byte order (10, 2, 9).
    EXPECT_EQ(sheet->names(), (std::vector<std::string>{"alpha.example", "site2.example", "site9.example",
                                                        "site10.example"}));
    EXPECT_FALSE(sheet->progress().get_visible());
    EXPECT_TRUE(sheet->removeAllButton().get_sensitive());
    EXPECT_FALSE(sheet->removeSelectedButton().get_sensitive());
    {
        testsupport::WidgetImage image;
        // Rendering is retried until it gives a non-empty image, since the sheet may not have been
        // laid out yet.
        ASSERT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(sheet->gobj()));
            return !image.empty();
        }));
        fs::create_directories(testsupport::screenshotFolder());
        image.savePng(testsupport::screenshotFolder() / "settings-website-data.png");
    }

    // Remove Selected: exactly the chosen sites, then a fresh list with nothing selected.
    sheet->list().select_row(*sheet->list().get_row_at_index(0));
    // Rows 0 and 2 are alpha.example and site9.example, so those two should go and site2 and
    // site10 remain.
    sheet->list().select_row(*sheet->list().get_row_at_index(2));
    EXPECT_TRUE(sheet->removeSelectedButton().get_sensitive());
    press(sheet->removeSelectedButton());
    // The removal is already marked as running right after the click, and Remove All stays
    // insensitive while it runs.
    EXPECT_TRUE(sheet->removing());
    EXPECT_FALSE(sheet->removeAllButton().get_sensitive());
    ASSERT_TRUE(testsupport::runUntil([&] { return !sheet->removing(); }));
    EXPECT_EQ(sheet->names(), (std::vector<std::string>{"site2.example", "site10.example"}));
    EXPECT_TRUE(sheet->list().get_selected_rows().empty());
    // The store in byte order: site10 before site2.
    EXPECT_EQ(storedSites(session), (std::vector<std::string>{"site10.example", "site2.example"}));

    // Remove All, cancelled: nothing goes.
    press(sheet->removeAllButton());
    // The confirmation alert is transient for the sheet itself.
    Gtk::MessageDialog* alert = alertOn(*sheet);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->property_text().get_value(), "Remove all website data?");
    // Answered with response id 2; the checks that follow expect the list unchanged and no removal
    // running.
    alert->response(2);
    // Lets any handler queued by the response run before the checks.
    testsupport::drainMainLoop();
    EXPECT_EQ(sheet->names(), (std::vector<std::string>{"site2.example", "site10.example"}));
    EXPECT_FALSE(sheet->removing());

    // Confirmed: also what was stored after the list was fetched.
    addCookie(session, "late.example");
    press(sheet->removeAllButton());
    alert = alertOn(*sheet);
    ASSERT_NE(alert, nullptr);
    alert->response(1);
    // Waits first for the removal to start and then for it to end, since it need not begin at the
    // moment of the response.
    ASSERT_TRUE(testsupport::runUntil([&] { return sheet->removing(); }));
    ASSERT_TRUE(testsupport::runUntil([&] { return !sheet->removing(); }));
    EXPECT_EQ(sheet->names(), std::vector<std::string>{});
    // With nothing left, the empty text shows and Remove All is disabled.
    EXPECT_TRUE(sheet->emptyText().is_drawable());
    EXPECT_FALSE(sheet->removeAllButton().get_sensitive());
    EXPECT_EQ(storedSites(session), std::vector<std::string>{});

    // Done closes the sheet and clears the flag.
    press(sheet->doneButton());
    EXPECT_FALSE(controller->model().websiteData());
    EXPECT_EQ(controller->websiteDataSheet(), nullptr);

    // A removal still running when the sheet goes completes, and its answer touches nothing.
    addCookie(session, "gone.example");
    controller->model().setWebsiteData(true);
    sheet = controller->websiteDataSheet();
    // Only gone.example is left in the store, so the list should hold one name.
    ASSERT_TRUE(testsupport::runUntil([&] { return sheet->ready() && sheet->names().size() == 1; }));
    sheet->list().select_row(*sheet->list().get_row_at_index(0));
    press(sheet->removeSelectedButton());
    // Done is pressed while the removal started just before is still running; `sheet` is not used
    // after this.
    press(sheet->doneButton());
    EXPECT_EQ(controller->websiteDataSheet(), nullptr);
    // The removal still completes in the store after its sheet has gone.
    EXPECT_TRUE(testsupport::runUntil([&] { return storedSites(session).empty(); }));
    // Lets the removal's completion run while the controller still exists, then releases the
    // controller.
    testsupport::drainMainLoop();
    controller.reset();
}
