// The key equivalents reach their commands with real key presses, also while a page has
// the keyboard focus.
#include <gdk/gdkkeysyms.h>

#include "ShellFixture.h"
#include "support/XInput.h"

class ShortcutsInputGui : public ShellTest {
protected:
    // Holds the modifier down while the key goes down and up, so the key event carries the
    // modifier; releasing it afterwards leaves no modifier held for the next chord.
    void chord(unsigned modifier, unsigned key) {
        testsupport::pressKey(modifier);
        testsupport::tapKey(key);
        testsupport::releaseKey(modifier);
    }
};

TEST_F(ShortcutsInputGui, KeyEquivalentsWorkWithThePageFocused) {
    // Real key presses are synthesized through the X test extension, so without it the test cannot
    // run.
    if (!testsupport::xInputAvailable())
        GTEST_SKIP() << "no X test extension";
    testsupport::LoopbackServer server;
    server.page("/p", page("Page"));
    launch();
    // Synthesized keys go to the focused window, so the window must be active before any chord is
    // sent.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->window()->is_active(); }));
    selected().load(*platform::Url::parse(server.url("/p")));
    ASSERT_TRUE(finished(selected(), "Page"));
    // Kept as a pointer because selected() changes once Ctrl+T opens a second tab.
    BrowserTab* page = &selected();
    // The chords are meant to work while the page has the keyboard focus, so that focus is awaited
    // first.
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(page->widget()); }));

    chord(GDK_KEY_Control_L, GDK_KEY_t);
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 2; }));
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->window()->addressBar().isFocused(); }));

    chord(GDK_KEY_Control_L, GDK_KEY_Tab); // the hidden Ctrl+Tab equivalent
    // The new tab sits at index 1 of 2, so cycling forward by one wraps to index 0, the loaded
    // page.
    ASSERT_TRUE(testsupport::runUntil([&] { return browser->tabs().selected() == page; }));
    ASSERT_TRUE(testsupport::runUntil([&] { return gtk_widget_has_focus(page->widget()); }));

    chord(GDK_KEY_Control_L, GDK_KEY_l);
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->window()->addressBar().isFocused(); }));

    // Ctrl+L moved the focus to the address bar, so the page is focused again before Ctrl+2 is
    // sent.
    gtk_widget_grab_focus(page->widget());
    chord(GDK_KEY_Control_L, GDK_KEY_2);
    ASSERT_TRUE(
        testsupport::runUntil([&] { return browser->tabs().selected() == browser->tabs()[1].get(); }));

    chord(GDK_KEY_Control_L, GDK_KEY_w);
    EXPECT_TRUE(testsupport::runUntil([&] { return browser->tabs().size() == 1; }));
    // Closing with Ctrl+W adds the closed tab to the profile's recently closed list.
    EXPECT_EQ(browser->profile().state.recentlyClosed.size(), 1u);
}
