// The browser window from the keyboard, with real key and pointer input: F10, the Tab
// order of the toolbar and its focus ring, where the focus goes when the tab changes, the
// navigation buttons of a tab without history, Close Tab after the settings window, and
// the reader's direction.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "MenuInput.h"
#include "ShellFixture.h"
#include "support/PageScript.h"
#include "support/WidgetImage.h"
#include "support/XInput.h"

namespace {

// A page with a link box at the top left, and enough text for the reader.
std::string linkPage(const std::string& title, const std::string& target) {
    return "<html><head><title>" + title + "</title></head><body><a href='" + target +
           "' "
           "style='position:fixed;left:0;top:0;width:300px;height:100px;display:block'>link</a></body></"
           "html>";
}

std::string article(const std::string& htmlAttributes, const std::string& containerAttributes) {
    std::string paragraph =
        "<p>Reader text that runs long enough to wrap onto several lines of the column, so "
        "that its first line is a full one whichever side it starts from, and then some "
        "more words to be sure of it.</p>";
    return "<html " + htmlAttributes + "><head><title>Article</title></head><body><div " +
           containerAttributes + "><article><h1>Heading</h1>" + paragraph + paragraph + paragraph +
           "</article></div></body></html>";
}

} // namespace

class WindowKeyboardInputGui : public ShellTest {
protected:
    void chord(unsigned modifier, unsigned key) {
        testsupport::pressKey(modifier);
        testsupport::tapKey(key);
        testsupport::releaseKey(modifier);
    }
    BrowserWindow& window() { return *browser->window(); }
    void launchActive() {
        launch();
        ASSERT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));
    }
    bool fieldFocused() {
        Gtk::Widget* focus = window().get_focus();
        Gtk::Widget& field = window().addressBar().field();
        return focus && (focus == &field || focus->is_ancestor(field));
    }
    // Presses Tab (or Shift+Tab) and gives the widget the focus moved to.
    Gtk::Widget* tab(bool backwards = false) {
        Gtk::Widget* before = window().get_focus();
        if (backwards)
            chord(GDK_KEY_Shift_L, GDK_KEY_Tab);
        else
            testsupport::tapKey(GDK_KEY_Tab);
        EXPECT_TRUE(testsupport::runUntil([&] { return window().get_focus() != before; }));
        return window().get_focus();
    }
    // The widgets Tab reaches from the field until it is back there (at most `limit`).
    std::vector<Gtk::Widget*> tabCycle(bool backwards = false, int limit = 16) {
        std::vector<Gtk::Widget*> reached;
        for (int i = 0; i < limit; ++i) {
            tab(backwards);
            if (fieldFocused())
                return reached;
            reached.push_back(window().get_focus());
        }
        ADD_FAILURE() << "Tab never came back to the address field";
        return reached;
    }
    std::vector<Gtk::Widget*> toolbarButtons() {
        BrowserWindow& w = window();
        return {&w.backButton(),   &w.forwardButton(),  &w.reloadButton(),  &w.addressBar().starButton(),
                &w.readerButton(), &w.passwordButton(), &w.profileButton(), &w.moreButton()};
    }
};

TEST_F(WindowKeyboardInputGui, F10OpensTheMenuAndTabReachesEveryToolbarButtonInOrder) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/a", page("A"));
    server.page("/b", page("B"));
    launchActive();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));

    // F10 opens the ⋯ menu from the field, and Escape closes it again.
    testsupport::tapKey(GDK_KEY_F10);
    ASSERT_TRUE(testsupport::runUntil([&] { return menuinput::moreMenuShown(window()); }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !menuinput::moreMenuShown(window()); }));
    // The menu hands the focus back to its button, as a menu button's does.
    EXPECT_TRUE(testsupport::runUntil([&] { return window().get_focus() == &window().moreButton(); }));
    window().focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));

    // A blank tab: Tab goes from the field through the buttons it can use and comes back.
    std::vector<Gtk::Widget*> blank = tabCycle();
    EXPECT_NE(std::find(blank.begin(), blank.end(), &window().profileButton()), blank.end());
    EXPECT_NE(std::find(blank.begin(), blank.end(), &window().moreButton()), blank.end());
    EXPECT_NE(std::find(blank.begin(), blank.end(), &window().reloadButton()), blank.end());

    // A page with history: every button the page can use, in the order shown, each with its
    // accessible label.
    type(server.url("/a"));
    ASSERT_TRUE(finished(selected(), "A"));
    type(server.url("/b"));
    ASSERT_TRUE(finished(selected(), "B"));
    ASSERT_TRUE(testsupport::runUntil([&] { return window().backButton().get_sensitive(); }));
    window().focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));
    std::vector<Gtk::Widget*> shown;
    for (Gtk::Widget* button : toolbarButtons())
        if (button->is_visible() && button->is_sensitive())
            shown.push_back(button);
    for (Gtk::Widget* widget : shown)
        if (auto* button = dynamic_cast<chrome::HoverButton*>(widget)) {
            ASSERT_TRUE(button->accessibilityLabel());
            EXPECT_FALSE(button->accessibilityLabel()->empty());
        }
    // The field sits between Reload and the star: Tab goes from it to the buttons after it
    // and on into the page; Shift+Tab to the ones before it.
    auto field = std::find(shown.begin(), shown.end(), &window().addressBar().starButton());
    const std::vector<Gtk::Widget*> after(field, shown.end());
    std::vector<Gtk::Widget*> before(shown.begin(), field);
    std::reverse(before.begin(), before.end());
    std::vector<Gtk::Widget*> forwards;
    while (forwards.size() <= after.size() && window().get_focus() != Glib::wrap(selected().widget()))
        forwards.push_back(tab());
    forwards.pop_back();
    EXPECT_EQ(forwards, after);
    window().focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));
    std::vector<Gtk::Widget*> backwards;
    while (backwards.size() < before.size())
        backwards.push_back(tab(true));
    EXPECT_EQ(backwards, before);

    // The ⋯ button reached by Tab shows its focus ring, and Return opens its menu.
    window().focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));
    Gtk::Widget& more = window().moreButton();
    // The ring lies just inside the button's left edge.
    auto ringPixel = [&] {
        testsupport::WidgetImage image;
        EXPECT_TRUE(testsupport::runUntil([&] {
            image = testsupport::renderWidget(more.gobj());
            return !image.empty();
        }));
        return image.empty() ? testsupport::WidgetImage::Pixel{} : image.at(1, image.height / 2);
    };
    auto resting = ringPixel();
    while (window().get_focus() != &more)
        tab();
    ASSERT_TRUE(testsupport::runUntil([&] { return more.has_visible_focus(); }));
    auto focused = ringPixel();
    // For a person to look at.
    std::filesystem::create_directories(testsupport::screenshotFolder());
    testsupport::renderWidget(more.gobj())
        .savePng(testsupport::screenshotFolder() / "focused-more-button.png");
    // The accent ring: warm and clearly apart from the bar's own colour there.
    EXPECT_GT(focused.red, focused.blue + 60);
    EXPECT_GT(std::abs(focused.red - resting.red) + std::abs(focused.blue - resting.blue), 80);
    testsupport::tapKey(GDK_KEY_Return);
    EXPECT_TRUE(testsupport::runUntil([&] { return menuinput::moreMenuShown(window()); }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !menuinput::moreMenuShown(window()); }));

    // F10 while the page has the focus opens the menu too.
    gtk_widget_grab_focus(selected().widget());
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(selected().widget()); }));
    testsupport::tapKey(GDK_KEY_F10);
    EXPECT_TRUE(testsupport::runUntil([&] { return menuinput::moreMenuShown(window()); }));
    testsupport::tapKey(GDK_KEY_Escape);
    ASSERT_TRUE(testsupport::runUntil([&] { return !menuinput::moreMenuShown(window()); }));
}

TEST_F(WindowKeyboardInputGui, TabLeavesThePageAtItsEndsInBothDirections) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/links", "<html><head><title>Links</title></head><body>"
                          "<a id='first' href='#one'>one</a> <a id='second' href='#two'>two</a>"
                          "</body></html>");
    launchActive();
    type(server.url("/links"));
    ASSERT_TRUE(finished(selected(), "Links"));
    GtkWidget* view = selected().widget();
    auto activeElement = [&] {
        return testsupport::evaluateScript(selected().webView(), "document.activeElement.id || 'none'")
            .value_or("no answer");
    };
    // Presses a key that moves the focus inside the page, and waits for the element.
    auto tabInPage = [&](bool backwards, const std::string& element) {
        if (backwards)
            chord(GDK_KEY_Shift_L, GDK_KEY_Tab);
        else
            testsupport::tapKey(GDK_KEY_Tab);
        return testsupport::runUntil([&] { return activeElement() == element; });
    };

    // Forwards: from the field over the buttons into the page, through its links in order,
    // and from the last one back to the field.
    window().focusAddressField();
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));
    for (int i = 0; i < 16 && window().get_focus() != Glib::wrap(view); ++i)
        tab();
    ASSERT_EQ(window().get_focus(), Glib::wrap(view));
    ASSERT_TRUE(tabInPage(false, "first"));
    ASSERT_TRUE(tabInPage(false, "second"));
    testsupport::tapKey(GDK_KEY_Tab);
    EXPECT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }))
        << "the focus stayed in " << G_OBJECT_TYPE_NAME(window().get_focus()->gobj());

    // Backwards: from the page's first link to the toolbar's last button.
    gtk_widget_grab_focus(view);
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(view); }));
    testsupport::evaluateScript(selected().webView(), "document.getElementById('first').focus()");
    ASSERT_EQ(activeElement(), "first");
    chord(GDK_KEY_Shift_L, GDK_KEY_Tab);
    EXPECT_TRUE(testsupport::runUntil([&] { return window().get_focus() == &window().moreButton(); }))
        << "the focus went to " << G_OBJECT_TYPE_NAME(window().get_focus()->gobj());
}

TEST_F(WindowKeyboardInputGui, BackAndForwardAreInsensitiveWithoutHistoryFromTheStart) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launchActive();
    BrowserWindow& w = window();
    for (chrome::HoverButton* button : {&w.backButton(), &w.forwardButton(), &w.readerButton()}) {
        EXPECT_FALSE(button->get_sensitive()) << *button->accessibilityLabel();
        EXPECT_FALSE(button->look().enabled);
    }
    // Under the pointer the button stays as it is and a click does nothing.
    menuinput::clickCentre(w.backButton());
    testsupport::drainMainLoop();
    EXPECT_FALSE(w.backButton().look().enabled);
    EXPECT_FALSE(w.backButton().get_sensitive());
    EXPECT_TRUE(selected().isBlank());
}

TEST_F(WindowKeyboardInputGui, APageWithTheFocusHandsItToTheNextTabsPage) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/a", linkPage("A", "/c"));
    server.page("/b", page("B"));
    server.page("/c", page("C"));
    server.page("/home", page("Home"));
    launchActive();
    BrowserTab& a = selected();
    type(server.url("/a"));
    ASSERT_TRUE(finished(a, "A"));
    browser->newTab();
    BrowserTab& b = selected();
    type(server.url("/b"));
    ASSERT_TRUE(finished(b, "B"));
    browser->tabs().select(a.id());
    // The user clicks into the page.
    Gtk::Widget& view = *Glib::wrap(a.widget());
    testsupport::click(view, 400, 300);
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(a.widget()); }));

    // Ctrl+2: the second tab's page has the focus, and a typed key leaves the address be.
    chord(GDK_KEY_Control_L, GDK_KEY_2);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().selected() == &b; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(b.widget()); }));
    EXPECT_FALSE(fieldFocused());
    testsupport::typeText("x");
    testsupport::drainMainLoop();
    EXPECT_EQ(window().addressBar().field().text(), server.url("/b"));

    // A Ctrl-click that opens its tab in front.
    chord(GDK_KEY_Control_L, GDK_KEY_1);
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(a.widget()); }));
    // The page is laid out again before it is clicked.
    ASSERT_TRUE(testsupport::runUntil([&] { return view.get_mapped() && view.get_width() > 0; }));
    testsupport::drainMainLoop();
    testsupport::movePointer(view, 100, 50);
    testsupport::drainMainLoop();
    std::size_t before = browser->tabs().size();
    testsupport::pressKey(GDK_KEY_Control_L);
    testsupport::click(view, 100, 50);
    testsupport::releaseKey(GDK_KEY_Control_L);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == before + 1; }));
    BrowserTab* opened = browser->tabs().selected();
    ASSERT_NE(opened, &a);
    EXPECT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(opened->widget()); }));
    EXPECT_FALSE(fieldFocused());

    // Ctrl+T with the homepage for new tabs.
    setPreferences([&](BrowserPreferences& values) {
        values.newTab = NewTabPage::homepage;
        values.homepage = server.url("/home");
    });
    chord(GDK_KEY_Control_L, GDK_KEY_t);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == before + 2; }));
    BrowserTab* home = browser->tabs().selected();
    ASSERT_TRUE(finished(*home, "Home"));
    EXPECT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(home->widget()); }));
    EXPECT_FALSE(fieldFocused());

    // A blank tab still puts the focus in the field.
    setPreferences([&](BrowserPreferences& values) { values.newTab = NewTabPage::start; });
    chord(GDK_KEY_Control_L, GDK_KEY_t);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == before + 3; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return fieldFocused(); }));
}

TEST_F(WindowKeyboardInputGui, CloseTabGoesBackToTheTabsOnceTheSettingsWindowIsClosed) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    launchActive();
    browser->newTab();
    browser->newTab();
    ASSERT_EQ(browser->tabs().size(), 3u);
    // Closed by Close Tab, and then by Escape: either way it hides while it has the focus.
    for (unsigned closer : {GDK_KEY_w, GDK_KEY_Escape}) {
        std::size_t tabs = browser->tabs().size();
        chord(GDK_KEY_Control_L, GDK_KEY_comma);
        ASSERT_TRUE(testsupport::runUntil(
            [&] { return browser->settingsWindow() && browser->settingsWindow()->window().get_mapped(); }));
        Gtk::Window& settings = browser->settingsWindow()->window();
        ASSERT_TRUE(testsupport::runUntil([&] { return settings.is_active(); }));
        if (closer == GDK_KEY_w)
            chord(GDK_KEY_Control_L, GDK_KEY_w);
        else
            testsupport::tapKey(GDK_KEY_Escape);
        ASSERT_TRUE(testsupport::runUntil([&] { return !settings.get_visible(); }));
        EXPECT_EQ(browser->tabs().size(), tabs);

        testsupport::activateWindow(window());
        ASSERT_TRUE(testsupport::runUntil([&] { return window().is_active(); }));
        chord(GDK_KEY_Control_L, GDK_KEY_w);
        EXPECT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == tabs - 1; }));
    }
}

TEST_F(WindowKeyboardInputGui, TheReaderRunsInTheArticlesDirection) {
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    struct Case {
        const char* path;
        std::string document;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"/document", article("dir='rtl'", ""), true},
        {"/container", article("", "dir='rtl'"), true},
        {"/plain", article("", ""), false},
    };
    for (const Case& c : cases)
        server.page(c.path, c.document);
    launchActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        type(server.url(c.path));
        ASSERT_TRUE(finished(selected(), "Article"));
        gtk_widget_grab_focus(selected().widget());
        testsupport::pressKey(GDK_KEY_Control_L);
        chord(GDK_KEY_Shift_L, GDK_KEY_R);
        testsupport::releaseKey(GDK_KEY_Control_L);
        ASSERT_TRUE(testsupport::runUntil([&] { return window().readerView() != nullptr; }));
        chrome::ReaderView& reader = *window().readerView();
        ASSERT_TRUE(testsupport::runUntil([&] { return reader.textView().get_width() > 0; }));
        EXPECT_EQ(reader.article()->direction, c.rightToLeft ? chrome::ReaderArticle::Direction::rightToLeft
                                                             : chrome::ReaderArticle::Direction::leftToRight);
        // The first body paragraph (after the title and the host line) starts at the side the
        // article runs from.
        Gtk::TextView& text = reader.textView();
        Gdk::Rectangle start;
        text.get_iter_location(text.get_buffer()->get_iter_at_line(2), start);
        const int middle = reader.columnLeft() + reader.columnWidth() / 2;
        if (c.rightToLeft)
            EXPECT_GT(start.get_x(), middle);
        else
            EXPECT_LT(start.get_x(), middle);
        testsupport::renderWidget(GTK_WIDGET(reader.gobj()))
            .savePng(testsupport::screenshotFolder() / (std::string("reader") + (c.path + 1) + ".png"));
        window().dismissReader();
    }
}
