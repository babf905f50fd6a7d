/*
 * Tests the address field's suggestion popup and the reader toggle in a launched browser, mostly
 * through the window's commands rather than real keys. Popup tests feed edits as the field reports
 * them, then check visibility, the highlighted row, the suppressed state and the field's text
 * after each Up, Down, Return or Escape. Reader tests serve an article whose script blocks in a
 * held /hold request. Extractions can then be seen pending, repeated, dropped when the tab
 * changes, or failing into a single alert.
 */
#include <gtest/gtest.h>

#include <gtkmm/messagedialog.h>

#include "ShellFixture.h"
#include "platform/toolkit/Alerts.h"
#include "support/XInput.h"

using chrome::FieldCommand;

namespace {

class EditingTest : public ShellTest {
protected:
    chrome::AddressField& field() { return browser->window()->addressBar().field(); }
    // Spins the main loop until the popup shows and gives false if it never does. Checks that it
    // stays hidden read isVisible directly.
    bool popupShown() {
        return testsupport::runUntil([&] { return browser->window()->address().suggestions().isVisible(); });
    }
    // The user typing `text` into the field: the field's edit report with its text.
    void edit(const std::string& text) {
        // Setting the text alone does not count as typing, as the X input test shows. textChanged
        // is the report that updates the suggestions.
        field().setText(text);
        browser->window()->address().textChanged();
    }
    void addBookmarks(const std::vector<std::string>& urls) {
        for (const auto& url : urls)
            browser->profile().state.bookmarks.push_back(PageRecord{"Example bookmark", url, 0});
    }
    // Any visible message dialog among all toplevels counts as an alert, however it is attached.
    std::vector<Gtk::MessageDialog*> alerts() {
        std::vector<Gtk::MessageDialog*> found;
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window); dialog && dialog->get_visible())
                found.push_back(dialog);
        return found;
    }
    GtkWidget* focusWidget() { return GTK_WIDGET(browser->window()->get_focus()->gobj()); }
};

// An article the reader finds; a script that, once the page has loaded, blocks the page
// in a synchronous request to /hold until the test releases it (the title then becomes
// "Released"), so that an extraction asked for meanwhile waits.
std::string articlePage(bool holding) {
    // The request is synchronous, so the page's script stalls until the server answers /hold.
    // Running it in a zero-delay timeout after load lets the load finish first. The 300-character
    // paragraph gives the reader an article to find.
    std::string script = holding ? "<script>addEventListener('load', () => setTimeout(() => {"
                                   "const r = new XMLHttpRequest(); r.open('GET', '/hold', false); r.send();"
                                   "document.title = 'Released'; }, 0));</script>"
                                 : "";
    return "<html><head><title>Story</title>" + script + "</head><body><article><h2>Heading</h2><p>" +
           std::string(300, 'w') + "</p></article></body></html>";
}

// Drives the display's one keyboard: runs alone.
class EditingInputGui : public EditingTest {};

} // namespace

TEST_F(EditingTest, TheFieldsKeysDriveThePopupAsTheTableSays) {
    testsupport::LoopbackServer server;
    server.page("/chosen", page("Chosen"));
    launch();
    addBookmarks({server.url("/chosen"), "https://b.example/", "https://c.example/", "https://d.example/",
                  "https://e.example/", "https://f.example/", "https://g.example/"});
    BrowserTab& tab = selected();
    browser->window()->address().beginEditing();

    // Hidden popup: Up and Return go to the field; Escape on a blank tab empties it.
    edit("e");
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    EXPECT_FALSE(browser->window()->address().command(FieldCommand::moveUp));
    EXPECT_FALSE(browser->window()->address().command(FieldCommand::accept));
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::cancel));
    EXPECT_EQ(field().text(), "");

    edit(" 127.0.0.1 ");
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(browser->window()->address().suggestions().items().size(), 1u);
    edit("example");
    ASSERT_TRUE(popupShown());
    EXPECT_EQ(browser->window()->address().suggestions().items().size(), 6u);
    // No row starts highlighted, and Up from none goes to the last row, index 5 of 6.
    EXPECT_FALSE(browser->window()->address().suggestions().selectedIndex());
    // Return with no row highlighted opens the typed text instead.
    EXPECT_FALSE(browser->window()->address().command(FieldCommand::accept));
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::moveUp));
    EXPECT_EQ(browser->window()->address().suggestions().selectedIndex(), 5u);
    // Escape with the popup up only closes it.
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::cancel));
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    EXPECT_EQ(field().text(), "example");

    // Down brings it back with no row highlighted, even while suppressed; then moves.
    browser->window()->address().endEditing();
    EXPECT_TRUE(browser->window()->address().suppressed());
    edit("examples");
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    edit("example");
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::moveDown));
    ASSERT_TRUE(popupShown());
    EXPECT_FALSE(browser->window()->address().suppressed());
    EXPECT_FALSE(browser->window()->address().suggestions().selectedIndex());
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::moveDown));
    EXPECT_EQ(browser->window()->address().suggestions().selectedIndex(), 0u);

    // Return loads the highlighted suggestion, not the typed text.
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::accept));
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    EXPECT_TRUE(browser->window()->address().suppressed());
    ASSERT_TRUE(finished(tab, "Chosen"));
    EXPECT_EQ(field().text(), server.url("/chosen"));

    // Escape with the popup hidden puts the page address back, all selected.
    edit("something else");
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::cancel));
    EXPECT_EQ(field().text(), server.url("/chosen"));
    // The selection must span the whole restored address; for this ASCII URL its character count
    // equals its byte size.
    int start = 0, end = 0;
    EXPECT_TRUE(field().get_selection_bounds(start, end));
    EXPECT_EQ(end - start, static_cast<int>(server.url("/chosen").size()));
}

// A navigation that commits while the popup is open closes it and suppresses it, so further edits
// keep it closed until Down.
TEST_F(EditingTest, ACommitWhileTypingKeepsThePopupClosedUntilDown) {
    testsupport::LoopbackServer server;
    server.page("/late", page("Late"));
    launch();
    addBookmarks({"https://docs.example/"});
    BrowserTab& tab = selected();
    browser->window()->address().beginEditing();
    edit("docs");
    ASSERT_TRUE(popupShown());
    // The load bypasses the field, so only the commit can close the popup.
    webkit_web_view_load_uri(tab.webView(), server.url("/late").c_str());
    ASSERT_TRUE(finished(tab, "Late"));
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    edit("docs.");
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::moveDown));
    EXPECT_TRUE(popupShown());
}

// In a private tab Down is still handled, yet nothing shows. Draining the loop first gives a late
// show its chance before the check.
TEST_F(EditingTest, APrivateTabNeverShowsThePopup) {
    launch();
    addBookmarks({"https://docs.example/"});
    browser->newPrivateTab();
    ASSERT_TRUE(selected().isPrivate());
    browser->window()->address().beginEditing();
    edit("docs");
    EXPECT_TRUE(browser->window()->address().command(FieldCommand::moveDown));
    testsupport::drainMainLoop();
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
}

// Sends real key events through the X test extension and skips where that is missing.
TEST_F(EditingInputGui, TypingShowsThePopupAndProgrammaticTextDoesNot) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launch();
    addBookmarks({"https://docs.example/"});
    browser->window()->focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->addressBar().isFocused(); }));
    field().setText("docs.example");
    testsupport::drainMainLoop();
    EXPECT_FALSE(browser->window()->address().suggestions().isVisible());
    // Both -1 put the cursor at the end with nothing selected, so the typed "/" appends instead of
    // replacing the text.
    field().select_region(-1, -1);
    testsupport::typeText("/");
    EXPECT_TRUE(popupShown());
    EXPECT_EQ(field().text(), "docs.example/");
}

TEST_F(EditingTest, TwoTogglesStartOneExtractionAndTheReaderTogglesBackToThePage) {
    testsupport::LoopbackServer server;
    server.page("/story", articlePage(true));
    server.route("/hold", [](const testsupport::LoopbackServer::Request&,
                             testsupport::LoopbackServer::Response& r) { r.hold = true; });
    launch();
    BrowserTab& tab = selected();
    tab.load(platform::Url::parse(server.url("/story")).value());
    ASSERT_TRUE(finished(tab, "Story"));
    // Waiting until /hold is requested ensures the page is blocked before the toggle, so the
    // extraction stays pending.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/hold") == 1; }));

    browser->window()->toggleReader();
    ASSERT_TRUE(browser->window()->pendingReaderRequest());
    auto request = *browser->window()->pendingReaderRequest();
    // A toggle while one is pending starts nothing: the same request remains.
    browser->window()->toggleReader();
    EXPECT_EQ(browser->window()->pendingReaderRequest(), request);
    server.release("/hold");
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->readerView() != nullptr; }));
    EXPECT_FALSE(browser->window()->pendingReaderRequest());
    // The two blocks are the heading and the paragraph. The reader takes the tab's place, and the
    // button's tooltip changes.
    EXPECT_EQ(browser->window()->readerView()->article()->blocks.size(), 2u);
    EXPECT_TRUE(browser->window()->readerView()->is_visible());
    EXPECT_FALSE(gtk_widget_get_visible(tab.widget()));
    EXPECT_EQ(browser->window()->readerButton().get_tooltip_text(), "Close Reader (Shift+Ctrl+R)");

    // Toggling with the reader shown closes it at once and gives the tab back its visibility, its
    // focus and the first tooltip.
    browser->window()->toggleReader();
    EXPECT_FALSE(browser->window()->readerView());
    EXPECT_TRUE(gtk_widget_get_visible(tab.widget()));
    EXPECT_EQ(focusWidget(), tab.widget());
    EXPECT_EQ(browser->window()->readerButton().get_tooltip_text(), "Show Reader (Shift+Ctrl+R)");
    EXPECT_TRUE(alerts().empty());
}

TEST_F(EditingTest, AHugeStoredTextSizeShowsTheLargestReaderSize) {
    testsupport::LoopbackServer server;
    server.page("/story", articlePage(false));
    launch();
    BrowserPreferences values = browser->preferences().values();
    // The expected 30 is the largest reader size, so the stored value has to be limited rather
    // than wrapped into a negative.
    values.readerTextSize = std::int64_t{2147483648}; // past 32 bits: wraps when cut to int
    browser->preferences().setValues(values);
    BrowserTab& tab = selected();
    tab.load(platform::Url::parse(server.url("/story")).value());
    ASSERT_TRUE(finished(tab, "Story"));
    browser->window()->toggleReader();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->readerView() != nullptr; }));

    // The article's last paragraph is body text, at the largest size.
    auto buffer = browser->window()->readerView()->textView().get_buffer();
    // Two characters from the end lies in the paragraph text. The loop keeps the font size of the
    // last tag there, converted from Pango units.
    auto iter = buffer->get_iter_at_offset(buffer->get_char_count() - 2);
    double size = 0;
    for (auto& tag : iter.get_tags()) {
        PangoFontDescription* font = nullptr;
        g_object_get(tag->gobj(), "font-desc", &font, nullptr);
        size = pango_font_description_get_size(font) / double(PANGO_SCALE);
        pango_font_description_free(font);
    }
    EXPECT_EQ(size, 30);
}

TEST_F(EditingTest, ATabSwitchDuringExtractionShowsNeitherReaderNorAlert) {
    testsupport::LoopbackServer server;
    server.page("/story", articlePage(true));
    server.route("/hold", [](const testsupport::LoopbackServer::Request&,
                             testsupport::LoopbackServer::Response& r) { r.hold = true; });
    launch();
    BrowserTab& tab = selected();
    platform::Uuid storyID = tab.id();
    tab.load(platform::Url::parse(server.url("/story")).value());
    ASSERT_TRUE(finished(tab, "Story"));
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/hold") == 1; }));
    browser->window()->toggleReader();
    ASSERT_TRUE(browser->window()->pendingReaderRequest());

    browser->newTab();
    // A new tab drops the pending request, and its result must then be ignored when it arrives.
    EXPECT_FALSE(browser->window()->pendingReaderRequest());
    browser->tabs().select(storyID);
    // The reader can be asked for again at once; that request is the one that counts.
    browser->window()->toggleReader();
    ASSERT_TRUE(browser->window()->pendingReaderRequest());
    browser->newTab();
    server.release("/hold");
    // The "Released" title shows the script got past the block.
    ASSERT_TRUE(testsupport::runUntil([&] { return tab.title() == "Released"; }));
    // The page answers its queued extractions in order, so once a new one has come back
    // the two late results have been dropped.
    browser->tabs().select(storyID);
    // This third request is answered after the two dropped ones, so once its view appears, they
    // have been discarded with no alert or sheet.
    browser->window()->toggleReader();
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->readerView() != nullptr; }));
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(platform::hasAttachedSheet(*browser->window()));
}

TEST_F(EditingTest, APageWithoutAnArticleAlertsOnceAndNeverUnderAnotherSheet) {
    testsupport::LoopbackServer server;
    server.page("/short", page("Short"));
    server.page("/local", page("Local"));
    launch();
    BrowserTab& tab = selected();
    tab.load(platform::Url::parse(server.url("/short")).value());
    ASSERT_TRUE(finished(tab, "Short"));
    browser->window()->toggleReader();
    // The first failure shows exactly one alert with the fixed texts and clears the pending
    // request.
    ASSERT_TRUE(testsupport::runUntil([&] { return !alerts().empty(); }));
    EXPECT_FALSE(browser->window()->pendingReaderRequest());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->property_text().get_value(), "Reader couldn’t find an article");
    EXPECT_EQ(alerts()[0]->property_secondary_text().get_value(),
              "Try opening a page with a distinct article or main text.");

    // Toggling again starts a new extraction, whose failure is dropped under the sheet.
    browser->window()->toggleReader();
    ASSERT_TRUE(browser->window()->pendingReaderRequest());
    // The second extraction fails while the alert's sheet is attached. Draining the loop gives any
    // second alert time to appear, yet the count stays at one.
    ASSERT_TRUE(testsupport::runUntil([&] { return !browser->window()->pendingReaderRequest(); }));
    testsupport::drainMainLoop();
    EXPECT_EQ(alerts().size(), 1u);
    // Dismissing with OK detaches the sheet, and the failed toggles leave no reader view.
    alerts()[0]->response(Gtk::ResponseType::OK);
    ASSERT_TRUE(testsupport::runUntil([&] { return !platform::hasAttachedSheet(*browser->window()); }));
    EXPECT_FALSE(browser->window()->readerView());
}

TEST_F(EditingTest, PagesLoadingOrNotOnTheWebStartNoExtraction) {
    testsupport::LoopbackServer server;
    server.route("/slow",
                 [](const testsupport::LoopbackServer::Request&, testsupport::LoopbackServer::Response& r) {
                     r.hold = true;
                     r.body = articlePage(false);
                 });
    testsupport::TempDir folder;
    testsupport::writeFile(folder.path() / "story.html", articlePage(false));
    launch();
    BrowserTab& tab = selected();
    tab.load(platform::Url::fromPath(folder.path() / "story.html"));
    ASSERT_TRUE(finished(tab, "Story"));
    // A local file is not on the web, so no extraction starts even though the page has an article.
    browser->window()->toggleReader();
    EXPECT_FALSE(browser->window()->pendingReaderRequest());
    tab.load(platform::Url::parse(server.url("/slow")).value());
    ASSERT_TRUE(testsupport::runUntil([&] { return server.count("/slow") == 1; }));
    // While /slow is held the page is still loading, so again nothing starts. Releasing it lets
    // the load finish before the test ends.
    browser->window()->toggleReader();
    EXPECT_FALSE(browser->window()->pendingReaderRequest());
    server.release("/slow");
    ASSERT_TRUE(finished(tab, "Story"));
}
