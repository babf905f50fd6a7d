// The tab bar, the tab strip and its chips in a real window under the test display, the
// bar serving as the window's title bar. Most pointer input is driven through the chips'
// own handlers, with positions given in strip coordinates and converted the way the
// toolkit converts a real event; the real-pointer tests send real events, each on an X
// server of its own. Screenshots of the bar go to the build folder for a person to see.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include "chrome/ProgressLine.h"
#include "chrome/TabBar.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/Symbols.h"
#include "support/Environment.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/PrivateDisplay.h"
#include "support/WidgetImage.h"
#include "support/XInput.h"

using chrome::TabBar;
using chrome::TabChip;
using chrome::TabItem;
using chrome::TabScrollView;
using chrome::TabStrip;
using platform::Uuid;

namespace {
Uuid idFor(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

std::vector<TabItem> itemsFor(std::initializer_list<int> numbers) {
    std::vector<TabItem> items;
    for (int n : numbers)
        items.push_back({idFor(n), "Tab " + std::to_string(n), false, false});
    return items;
}

std::vector<TabItem> itemsUpTo(int count) {
    std::vector<TabItem> items;
    for (int n = 0; n < count; ++n)
        items.push_back({idFor(n), "Tab " + std::to_string(n), false, false});
    return items;
}

graphene_rect_t boundsIn(const Gtk::Widget& widget, const Gtk::Widget& in) {
    graphene_rect_t bounds{};
    EXPECT_TRUE(gtk_widget_compute_bounds(const_cast<GtkWidget*>(widget.gobj()),
                                          const_cast<GtkWidget*>(in.gobj()), &bounds));
    return bounds;
}

std::vector<Uuid> order(const TabStrip& strip) {
    std::vector<Uuid> ids;
    for (TabChip* chip : strip.chips())
        ids.push_back(chip->id());
    return ids;
}

// A bar alone in an 800-wide window, with no window buttons unless a test asks.
class BarWindow {
public:
    explicit BarWindow(const char* decorationLayout = ":", int width = 800) {
        platform::Appearance::shared().setPreference(platform::AppearancePreference::light);
        Gtk::Settings::get_default()->property_gtk_decoration_layout() = decorationLayout;
        // As in the browser window: the bar is the window's title bar.
        window.set_default_size(width, 80);
        window.set_titlebar(bar);
        content.set_size_request(-1, 40);
        window.set_child(content);
        window.present();
        // The window's own frame takes a little of its default size: make up for it.
        testsupport::runUntil([&] { return bar.get_width() > 0; });
        window.set_default_size(2 * width - bar.get_width(), 80);
        EXPECT_TRUE(
            testsupport::runUntil([&] { return bar.get_width() == width && bar.get_height() == 40; }));
    }
    ~BarWindow() { window.destroy(); }

    TabStrip& strip() { return bar.strip(); }
    // Lets the bar lay out (one whole frame) and every slide come to rest.
    bool settle() {
        bool painted = false;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(bar.gobj()));
        gulong handler = g_signal_connect(
            clock, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &painted);
        bar.queue_draw();
        bool framed = testsupport::runUntil([&] { return painted; });
        g_signal_handler_disconnect(clock, handler);
        return framed && testsupport::runUntil([&] {
                   if (strip().isSliding())
                       return false;
                   double w = strip().tabWidth();
                   for (std::size_t i = 0; i < strip().chipCount(); ++i) {
                       TabChip* chip = strip().chips()[i];
                       if (chip == strip().dragChip())
                           continue;
                       if (chip->get_width() != static_cast<int>(w) ||
                           slotOf(*chip) != static_cast<int>(w * i))
                           return false;
                   }
                   return true;
               });
    }
    int slotOf(const TabChip& chip) { return static_cast<int>(boundsIn(chip, strip()).origin.x); }

    // The pointer at `stripX` as the chip would see it in an event now.
    void dragTo(TabChip& chip, double stripX) {
        double x = 0;
        double y = 0;
        ASSERT_TRUE(strip().translate_coordinates(chip, stripX, 17, x, y));
        chip.mouseDragged(x, y);
    }
    void press(TabChip& chip, double chipX) { chip.mouseDown(chipX); }

    struct GuiStarted {
        GuiStarted() { testsupport::initGui(); }
    } started; // before the widgets
    Gtk::Window window;
    TabBar bar;
    Gtk::Box content;
};
} // namespace

TEST(TabBarGui, SharesTheWidthAndPlacesTheNewTabButton) {
    BarWindow bar;
    testsupport::WarningCapture warnings;
    EXPECT_EQ(bar.bar.leadingInset(), 10); // no window buttons at the start
    struct Case {
        int tabs;
        int tabWidth, scrollWidth, buttonX;
    };
    // 800 − 10 − 42 = 748 points for tabs.
    const Case cases[] = {
        {0, 228, 0, 16}, {1, 228, 228, 244}, {5, 149, 745, 761}, {10, 112, 748, 764}, {2, 228, 456, 472}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs");
        bar.strip().update(itemsUpTo(c.tabs), std::nullopt);
        ASSERT_TRUE(bar.settle());
        EXPECT_EQ(bar.strip().tabWidth(), c.tabWidth);
        auto button = boundsIn(bar.bar.addButton(), bar.bar);
        EXPECT_EQ(button.origin.x, c.buttonX);
        EXPECT_EQ(button.origin.y, 9);
        EXPECT_EQ(button.size.width, 28);
        if (c.tabs > 0) {
            auto scroll = boundsIn(bar.bar.scrollView(), bar.bar);
            EXPECT_EQ(scroll.origin.x, 10);
            EXPECT_EQ(scroll.origin.y, 6);
            EXPECT_EQ(scroll.size.width, c.scrollWidth);
            EXPECT_EQ(scroll.size.height, 34);
            EXPECT_EQ(bar.strip().get_width(), c.tabWidth * c.tabs);
            EXPECT_EQ(bar.strip().chips().back()->get_height(), 34);
        }
    }
    EXPECT_EQ(bar.bar.addButton().get_tooltip_text(), "New Tab (Ctrl+T)");
    int added = 0;
    bar.bar.onAdd = [&] { ++added; };
    g_signal_emit_by_name(bar.bar.addButton().gobj(), "clicked");
    EXPECT_EQ(added, 1);
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(TabBarGui, LeadingInsetFollowsTheWindowButtons) {
    BarWindow bar("close,minimize:");
    ASSERT_FALSE(bar.bar.startControls().get_empty());
    bar.strip().update(itemsUpTo(3), std::nullopt);
    ASSERT_TRUE(bar.settle());
    auto naturalWidth = [](const Gtk::Widget& widget) {
        int minimum = 0, natural = 0, ignored = 0;
        widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        return natural;
    };
    const int controls = naturalWidth(bar.bar.startControls());
    EXPECT_GT(controls, 40);
    EXPECT_EQ(bar.bar.leadingInset(), 8 + controls + 8);
    EXPECT_EQ(boundsIn(bar.bar.scrollView(), bar.bar).origin.x, bar.bar.leadingInset());
    auto start = boundsIn(bar.bar.startControls(), bar.bar);
    EXPECT_GE(start.origin.x, 8);
    EXPECT_LE(start.origin.x + start.size.width, 8 + controls);

    // Buttons at the end of the row keep the tabs clear of them too.
    Gtk::Settings::get_default()->property_gtk_decoration_layout() = ":close";
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return bar.bar.leadingInset() == 10 && bar.bar.endControls().get_width() > 0; }));
    ASSERT_TRUE(bar.settle());
    const int end = naturalWidth(bar.bar.endControls());
    auto endBounds = boundsIn(bar.bar.endControls(), bar.bar);
    EXPECT_GE(endBounds.origin.x, 800 - 8 - end);
    EXPECT_LE(endBounds.origin.x + endBounds.size.width, 800 - 8);
    EXPECT_EQ(bar.strip().tabWidth(), std::floor(std::min((800.0 - 10 - (end + 8) - 42) / 3, 228.0)));
}

TEST(TabBarGui, DoubleClickFollowsTheTitlebarSetting) {
    BarWindow bar;
    auto settings = Gtk::Settings::get_default();
    struct Case {
        const char* setting;
        int presses;
        chrome::tablayout::BarClick action;
    };
    using chrome::tablayout::BarClick;
    const Case cases[] = {
        {"toggle-maximize", 2, BarClick::zoom}, {"minimize", 2, BarClick::minimize},
        {"none", 2, BarClick::nothing},         {"lower", 2, BarClick::zoom},
        {"minimize", 1, BarClick::moveWindow},  {"toggle-maximize", 3, BarClick::moveWindow}};
    for (const auto& c : cases) {
        settings->property_gtk_titlebar_double_click() = c.setting;
        EXPECT_EQ(bar.bar.clickAction(c.presses), c.action) << c.setting << " " << c.presses;
    }
}

TEST(TabStripGui, ReusesChipsByIdentityAndShowsItemsAsPlainText) {
    BarWindow bar;
    testsupport::WarningCapture warnings;
    TabStrip& strip = bar.strip();
    strip.update(itemsFor({1, 2, 3}), idFor(2));
    ASSERT_TRUE(bar.settle());
    TabChip* one = strip.chip(idFor(1));
    TabChip* two = strip.chip(idFor(2));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(two->isSelected());
    EXPECT_FALSE(one->isSelected());
    EXPECT_EQ(two->closeButton().get_tooltip_text(), "Close Tab 2");

    auto items = itemsFor({2, 1, 4});
    items[0].title = "<b>Fish</b> & \"chips\"";
    items[0].isLoading = true;
    items[2].isBlank = true;
    strip.update(items, std::nullopt);
    EXPECT_EQ(order(strip), (std::vector<Uuid>{idFor(2), idFor(1), idFor(4)}));
    EXPECT_EQ(strip.chip(idFor(1)), one); // the same chips, not new ones
    EXPECT_EQ(strip.chip(idFor(2)), two);
    EXPECT_EQ(strip.chip(idFor(3)), nullptr);
    EXPECT_FALSE(two->isSelected());
    ASSERT_TRUE(bar.settle());
    EXPECT_EQ(bar.slotOf(*two), 0);
    EXPECT_EQ(bar.slotOf(*strip.chip(idFor(4))), 2 * 228);

    // Titles are text, never markup.
    EXPECT_EQ(two->titleLabel().get_text(), "<b>Fish</b> & \"chips\"");
    EXPECT_FALSE(two->titleLabel().get_use_markup());
    EXPECT_EQ(two->get_tooltip_text(), "<b>Fish</b> & \"chips\"");
    EXPECT_EQ(two->closeButton().get_tooltip_text(), "Close <b>Fish</b> & \"chips\"");
    // A title that is not valid UTF-8 shows with a replacement mark.
    items[1].title = "caf\xC3 \xFF";
    strip.update(items, std::nullopt);
    EXPECT_EQ(one->titleLabel().get_text(), "caf\uFFFD \uFFFD");
    EXPECT_EQ(one->title(), "caf\xC3 \xFF");
    // Loading shows the spinner instead of the icon; a blank tab has its own icon.
    EXPECT_TRUE(two->spinner().get_visible());
    EXPECT_TRUE(two->spinner().has_css_class("spinning"));
    EXPECT_FALSE(two->icon().get_visible());
    EXPECT_EQ(platform::shownSymbolIcon(one->icon()), "web-browser-symbolic");
    EXPECT_EQ(platform::shownSymbolIcon(strip.chip(idFor(4))->icon()), "weather-clear-night-symbolic");
    EXPECT_FALSE(one->spinner().get_visible());

    // Until the engine begins the load the spinner shows still; only a loading chip waits.
    EXPECT_FALSE(two->isWaiting());
    EXPECT_FALSE(two->spinner().has_css_class("waiting"));
    items[0].isWaiting = true;
    items[1].isWaiting = true;
    strip.update(items, std::nullopt);
    EXPECT_TRUE(two->isWaiting());
    EXPECT_TRUE(two->spinner().has_css_class("waiting"));
    EXPECT_TRUE(two->spinner().get_visible());
    EXPECT_TRUE(two->spinner().has_css_class("spinning"));
    EXPECT_FALSE(one->isWaiting());
    EXPECT_FALSE(one->spinner().get_visible());
    items[0].isWaiting = false;
    items[1].isWaiting = false;
    strip.update(items, std::nullopt);
    EXPECT_FALSE(two->isWaiting());
    EXPECT_FALSE(two->spinner().has_css_class("waiting"));

    items[0].isLoading = false;
    strip.update(items, idFor(4));
    EXPECT_FALSE(two->spinner().get_visible());
    EXPECT_TRUE(two->icon().get_visible());
    EXPECT_TRUE(strip.chip(idFor(4))->isSelected());

    strip.update({}, std::nullopt);
    EXPECT_EQ(strip.chipCount(), 0u);
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return strip.get_width() == 0 || !bar.bar.scrollView().get_child_visible(); }));
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

// Counts the frames a widget's window paints from now on.
class PaintedFrames {
public:
    explicit PaintedFrames(Gtk::Widget& widget) : clock_(gtk_widget_get_frame_clock(widget.gobj())) {
        handler_ = g_signal_connect(
            clock_, "after-paint",
            G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &count_);
    }
    ~PaintedFrames() { g_signal_handler_disconnect(clock_, handler_); }
    PaintedFrames(const PaintedFrames&) = delete;
    PaintedFrames& operator=(const PaintedFrames&) = delete;
    // Whether a frame is painted within a quarter of a second (a frame asked for comes at
    // the next tick of the frame clock).
    bool paintedSoon() {
        count_ = 0;
        testsupport::runUntil([&] { return count_ > 0; }, std::chrono::milliseconds(250));
        return count_ > 0;
    }

private:
    GdkFrameClock* clock_;
    gulong handler_ = 0;
    int count_ = 0;
};

// The window sets what its chrome shows again at every change of a page's loading: a
// setter given what is shown already must not repaint the window (on a software renderer
// each frame holds up the main loop, and with it the page's load, for tens of
// milliseconds).
TEST(TabStripGui, ShowingWhatIsShownAlreadyPaintsNoFrame) {
    BarWindow bar;
    chrome::ProgressLine line;
    line.set_hexpand(true);
    bar.content.append(line);
    chrome::HoverButton& button = bar.bar.addButton();
    auto items = itemsFor({1, 2});
    items[0].isLoading = true;
    items[0].isWaiting = true; // a spinner that turns paints its every step
    bar.strip().update(items, idFor(1));
    line.setProgress(0.25);
    button.setEnabled(false);
    button.setToolTip("Stop loading");
    button.setAccessibilityLabel("Stop loading");
    ASSERT_TRUE(bar.settle());
    PaintedFrames frames(bar.window);
    // The window comes to rest: after a last frame, nothing changes on its own (the spinner
    // is still).
    ASSERT_TRUE(testsupport::runUntil([&] { return !frames.paintedSoon(); }));

    bar.strip().update(items, idFor(1));
    line.setProgress(0.25);
    button.setEnabled(false);
    button.setToolTip("Stop loading");
    button.setAccessibilityLabel("Stop loading");
    EXPECT_FALSE(frames.paintedSoon());

    // Each real change is painted.
    line.setProgress(0.5);
    EXPECT_TRUE(frames.paintedSoon());
    button.setEnabled(true);
    EXPECT_TRUE(frames.paintedSoon());
    items[1].title = "Renamed";
    bar.strip().update(items, idFor(1));
    EXPECT_TRUE(frames.paintedSoon());
    EXPECT_EQ(bar.strip().chip(idFor(2))->titleLabel().get_text(), "Renamed");
    std::swap(items[0], items[1]);
    bar.strip().update(items, idFor(1));
    ASSERT_TRUE(bar.settle());
    EXPECT_GT(bar.slotOf(*bar.strip().chip(idFor(1))), bar.slotOf(*bar.strip().chip(idFor(2))));
}

TEST(TabStripGui, CloseButtonShowsOnWideSelectedOrHoveredChipsAndMiddleClickCloses) {
    BarWindow bar;
    TabStrip& strip = bar.strip();
    std::vector<Uuid> closed;
    std::vector<Uuid> selected;
    strip.onClose = [&](const Uuid& id) { closed.push_back(id); };
    strip.onSelect = [&](const Uuid& id) { selected.push_back(id); };
    strip.update(itemsUpTo(7), idFor(0)); // 748 / 7: 106.9, so 112 each
    ASSERT_TRUE(bar.settle());
    ASSERT_EQ(strip.tabWidth(), 112);
    TabChip& first = *strip.chips()[0];
    TabChip& second = *strip.chips()[1];
    EXPECT_TRUE(first.closeButton().get_child_visible()); // selected
    EXPECT_FALSE(second.closeButton().get_child_visible());
    // The title then runs to 10 from the right edge.
    EXPECT_EQ(boundsIn(second.titleLabel(), second).size.width, 112 - 10 - 34);
    second.mouseEntered();
    ASSERT_TRUE(testsupport::runUntil([&] { return second.closeButton().get_child_visible(); }));
    auto close = boundsIn(second.closeButton(), second);
    EXPECT_EQ(close.origin.x, 112 - 28);
    EXPECT_EQ(close.size.width, 18);
    EXPECT_EQ(boundsIn(second.titleLabel(), second).size.width, 112 - 28 - 4 - 34);
    second.mouseExited();
    ASSERT_TRUE(testsupport::runUntil([&] { return !second.closeButton().get_child_visible(); }));

    // Middle release inside closes; outside closes nothing; the close button closes.
    second.otherMouseUp(GDK_BUTTON_MIDDLE, 50, 17);
    second.otherMouseUp(GDK_BUTTON_MIDDLE, 130, 17);
    second.otherMouseUp(GDK_BUTTON_SECONDARY, 50, 17);
    g_signal_emit_by_name(first.closeButton().gobj(), "clicked");
    EXPECT_EQ(closed, (std::vector<Uuid>{idFor(1), idFor(0)}));
    EXPECT_TRUE(selected.empty());
    bar.press(second, 30);
    second.mouseUp();
    EXPECT_EQ(selected, (std::vector<Uuid>{idFor(1)}));
}

TEST(TabStripGui, DragReordersWithSlidingChipsAndReportsTheMove) {
    BarWindow bar;
    testsupport::WarningCapture warnings;
    TabStrip& strip = bar.strip();
    std::vector<std::pair<Uuid, int>> moves;
    std::vector<Uuid> selected;
    strip.onMove = [&](const Uuid& id, int index) { moves.emplace_back(id, index); };
    strip.onSelect = [&](const Uuid& id) { selected.push_back(id); };
    strip.update(itemsUpTo(4), idFor(3));
    ASSERT_TRUE(bar.settle());
    const double w = strip.tabWidth(); // 187
    ASSERT_EQ(w, 187);

    // Slot 0 to slot 2: grabbed 20 in, moved 4 (no drag yet), then 4.5 (a drag).
    TabChip& first = *strip.chips()[0];
    bar.press(first, 20);
    EXPECT_EQ(selected, (std::vector<Uuid>{idFor(0)}));
    bar.dragTo(first, 24);
    EXPECT_FALSE(first.isDragging());
    EXPECT_EQ(strip.dragChip(), nullptr);
    bar.dragTo(first, 24.5);
    EXPECT_TRUE(first.isDragging());
    EXPECT_EQ(strip.dragChip(), &first);
    EXPECT_EQ(strip.dragX(), 4.5);
    // The dragged chip is drawn above the others.
    EXPECT_EQ(strip.get_last_child(), &first);

    bar.dragTo(first, 2 * w + 20);
    EXPECT_EQ(strip.dragX(), 2 * w);
    EXPECT_TRUE(strip.isSliding()); // the others slide on the frame clock, they do not jump
    TabChip& second = *strip.chips()[1];
    TabChip& third = *strip.chips()[2];
    ASSERT_TRUE(testsupport::runUntil([&] {
        return !strip.isSliding() && bar.slotOf(second) == 0 && bar.slotOf(third) == w &&
               bar.slotOf(first) == 2 * w;
    }));
    // No divider beside the dragged chip.
    EXPECT_FALSE(third.showsDivider());
    EXPECT_FALSE(first.showsDivider());
    EXPECT_TRUE(second.showsDivider());

    first.mouseUp();
    EXPECT_EQ(strip.dragChip(), nullptr);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(idFor(0), 3));
    EXPECT_EQ(order(strip), (std::vector<Uuid>{idFor(1), idFor(2), idFor(0), idFor(3)}));
    ASSERT_TRUE(bar.settle());
    // At rest the children follow the strip order again.
    EXPECT_EQ(strip.get_first_child(), &second);

    // Slot 3 to slot 1, grabbed in the middle and dropped a little past the halfway mark.
    TabChip& last = *strip.chips()[3];
    bar.press(last, 90);
    bar.dragTo(last, 3 * w + 80);
    bar.dragTo(last, w + 90 - w / 2 + 1);
    last.mouseUp();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1], std::make_pair(idFor(3), 1));
    EXPECT_EQ(order(strip), (std::vector<Uuid>{idFor(1), idFor(3), idFor(2), idFor(0)}));
    ASSERT_TRUE(bar.settle());

    // Past the right end: the left edge stops at the last slot, and it drops there.
    TabChip& second2 = *strip.chips()[1];
    bar.press(second2, 10);
    bar.dragTo(second2, w + 30);
    bar.dragTo(second2, 5000);
    EXPECT_EQ(strip.dragX(), 5000 - 10);
    ASSERT_TRUE(testsupport::runUntil([&] { return bar.slotOf(second2) == 3 * w; }));
    second2.mouseUp();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[2], std::make_pair(idFor(3), 4));
    ASSERT_TRUE(bar.settle());

    // Dropped back on its own slot: nothing to report.
    TabChip& back = *strip.chips()[0];
    bar.press(back, 50);
    bar.dragTo(back, 120);
    bar.dragTo(back, 40);
    back.mouseUp();
    EXPECT_EQ(moves.size(), 3u);
    ASSERT_TRUE(bar.settle());
    // A release for a chip that is not being dragged changes nothing.
    strip.endDrag(*strip.chips()[2]);
    EXPECT_EQ(moves.size(), 3u);
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(TabStripGui, ClosingTheDraggedTabEndsTheDragSafely) {
    BarWindow bar;
    testsupport::WarningCapture warnings;
    TabStrip& strip = bar.strip();
    std::vector<std::pair<Uuid, int>> moves;
    strip.onMove = [&](const Uuid& id, int index) { moves.emplace_back(id, index); };
    strip.update(itemsUpTo(3), idFor(0));
    ASSERT_TRUE(bar.settle());
    const double w = strip.tabWidth();
    TabChip* dragged = strip.chips()[1];
    bar.press(*dragged, 30);
    bar.dragTo(*dragged, w + 30 + 10);
    bar.dragTo(*dragged, 2 * w + 30);
    ASSERT_EQ(strip.dragChip(), dragged);

    // The page closes its own tab while the user drags it.
    strip.update(itemsFor({0, 2}), idFor(0));
    EXPECT_EQ(strip.dragChip(), nullptr);
    EXPECT_EQ(strip.chipCount(), 2u);
    // The release that follows reports nothing.
    dragged->mouseUp();
    EXPECT_TRUE(moves.empty());
    // The others settle in their slots, and the strip drags again as usual.
    ASSERT_TRUE(bar.settle());
    EXPECT_EQ(bar.slotOf(*strip.chips()[1]), static_cast<int>(strip.tabWidth()));
    TabChip& first = *strip.chips()[0];
    bar.press(first, 20);
    bar.dragTo(first, 30);
    bar.dragTo(first, strip.tabWidth() + 20);
    first.mouseUp();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(idFor(0), 2));
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(TabStripGui, SelectingRevealsTheChipEvenBeforeItExists) {
    BarWindow bar;
    TabStrip& strip = bar.strip();
    TabScrollView& view = bar.bar.scrollView();
    strip.update(itemsUpTo(10), idFor(0)); // 1,120 wide in a 748 view
    ASSERT_TRUE(bar.settle());
    EXPECT_EQ(view.offset(), 0);
    EXPECT_EQ(view.maxOffset(), 1120 - 748);

    // The shell selects the new tab, then pushes the list that holds it.
    strip.setSelected(idFor(10));
    testsupport::drainMainLoop();
    EXPECT_EQ(view.offset(), 0);
    strip.update(itemsUpTo(11), idFor(10));
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == 1232 - 748; }));
    EXPECT_TRUE(strip.chip(idFor(10))->isSelected());
    EXPECT_FALSE(strip.chip(idFor(0))->isSelected());

    // Back to a tab at the start: as little scrolling as shows it.
    strip.setSelected(idFor(1));
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == 112; }));

    // A vertical wheel turn scrolls sideways, twelve points a step, within the ends.
    EXPECT_TRUE(view.scrollWheel(0, 3, chrome::tablayout::ScrollUnit::wheelSteps));
    EXPECT_EQ(view.offset(), 148);
    view.scrollWheel(0, -50, chrome::tablayout::ScrollUnit::wheelSteps);
    EXPECT_EQ(view.offset(), 0);
    view.scrollWheel(0, 5000, chrome::tablayout::ScrollUnit::pixels);
    EXPECT_EQ(view.offset(), 484);
    view.scrollWheel(-20, 2, chrome::tablayout::ScrollUnit::pixels); // mostly sideways: as it comes
    EXPECT_EQ(view.offset(), 464);
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return bar.slotOf(*strip.chips()[0]) == 0 && boundsIn(strip, view).origin.x == -464; }));
}

TEST(TabStripGui, TheSelectedChipStaysInViewWhenTheWindowNarrows) {
    BarWindow bar;
    TabStrip& strip = bar.strip();
    TabScrollView& view = bar.bar.scrollView();
    strip.update(itemsUpTo(11), idFor(0)); // 1,232 wide in a 748 view
    ASSERT_TRUE(bar.settle());
    strip.setSelected(idFor(10));
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == 1232 - 748; }));
    auto shown = [&](int n) {
        const TabChip& chip = *strip.chip(idFor(n));
        graphene_rect_t bounds = boundsIn(chip, view);
        return bounds.origin.x >= 0 && bounds.origin.x + bounds.size.width <= view.viewWidth();
    };
    ASSERT_TRUE(testsupport::runUntil([&] { return shown(10); }));

    // The window narrows: the view with it, and the strip scrolls on to keep the
    // selected tab whole; it narrows again with a tab in the middle selected.
    for (const auto& [width, selected] : {std::pair{500, 10}, std::pair{420, 5}}) {
        strip.setSelected(idFor(selected));
        ASSERT_TRUE(testsupport::runUntil([&] { return shown(selected); })) << width;
        ASSERT_TRUE(bar.settle());
        int windowWidth = 0, windowHeight = 0;
        bar.window.get_default_size(windowWidth, windowHeight);
        bar.window.set_default_size(windowWidth - (bar.bar.get_width() - width), windowHeight);
        ASSERT_TRUE(testsupport::runUntil([&] { return bar.bar.get_width() == width; })) << width;
        EXPECT_TRUE(testsupport::runUntil([&] { return shown(selected); }))
            << width << ": offset " << view.offset() << " in a " << view.viewWidth() << " view";
    }
}

TEST(TabStripGui, AutoscrollsWhileTheDraggedChipIsPastTheEdge) {
    BarWindow bar;
    TabStrip& strip = bar.strip();
    TabScrollView& view = bar.bar.scrollView();
    strip.update(itemsUpTo(10), idFor(0));
    ASSERT_TRUE(bar.settle());
    TabChip& first = *strip.chips()[0];
    bar.press(first, 50);
    bar.dragTo(first, 60);
    bar.dragTo(first, 748 + 40); // beyond the view's right edge, and held there
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == view.maxOffset(); }));
    // The chip kept following the pointer while the strip scrolled under it.
    EXPECT_EQ(strip.dragX(), 748 + 40 + view.offset() - 50);
    first.mouseUp();
    ASSERT_TRUE(bar.settle());
    EXPECT_EQ(strip.chips().back(), &first);
}

namespace {
// The test display's real pointer; every step lets the toolkit take its event in.
class Pointer {
public:
    explicit Pointer(Gtk::Widget& reference) : reference_(reference) {}
    bool available() const { return testsupport::xInputAvailable(); }
    void moveTo(double x, double y) {
        testsupport::movePointer(reference_, x, y);
        settle();
    }
    void button(int number, bool down) {
        if (down)
            testsupport::pressButton(number);
        else
            testsupport::releaseButton(number);
        settle();
    }
    void moveToScreen(int x, int y) {
        testsupport::movePointerOnScreen(x, y);
        settle();
    }
    std::pair<int, int> toScreen(double x, double y) { return testsupport::screenPosition(reference_, x, y); }
    std::pair<int, int> windowOrigin() { return testsupport::windowOrigin(reference_); }

private:
    static void settle() {
        int turns = 0;
        testsupport::runUntil([&] { return ++turns > 5; });
    }
    Gtk::Widget& reference_;
};
} // namespace

TEST(TabStripGui, RealPointerSelectsHoversDragsAndMiddleClickCloses) {
    testsupport::usePrivateDisplay();
    BarWindow bar;
    Pointer pointer(bar.strip());
    if (!pointer.available())
        GTEST_SKIP() << "needs an X11 test display";
    testsupport::WarningCapture warnings;
    TabStrip& strip = bar.strip();
    std::vector<std::pair<Uuid, int>> moves;
    std::vector<Uuid> selected;
    std::vector<Uuid> closed;
    strip.onMove = [&](const Uuid& id, int index) { moves.emplace_back(id, index); };
    strip.onSelect = [&](const Uuid& id) { selected.push_back(id); };
    strip.onClose = [&](const Uuid& id) { closed.push_back(id); };
    strip.update(itemsUpTo(4), idFor(3));
    ASSERT_TRUE(bar.settle());
    const double w = strip.tabWidth();
    TabChip& first = *strip.chips()[0];

    pointer.moveTo(60, 17);
    ASSERT_TRUE(testsupport::runUntil([&] { return first.hovering(); }));
    EXPECT_TRUE(first.closeButton().get_child_visible());
    pointer.button(1, true);
    EXPECT_EQ(selected, (std::vector<Uuid>{idFor(0)}));
    for (double x = 70; x <= 2 * w + 60; x += 40)
        pointer.moveTo(x, 17);
    pointer.moveTo(2 * w + 60, 17);
    EXPECT_EQ(strip.dragChip(), &first);
    ASSERT_TRUE(testsupport::runUntil([&] { return !strip.isSliding() && bar.slotOf(first) == 2 * w; }));
    EXPECT_EQ(bar.slotOf(*strip.chips()[1]), 0);
    pointer.button(1, false);
    ASSERT_TRUE(testsupport::runUntil([&] { return moves.size() == 1; }));
    EXPECT_EQ(moves[0], std::make_pair(idFor(0), 3));
    EXPECT_EQ(strip.dragChip(), nullptr);
    EXPECT_EQ(order(strip), (std::vector<Uuid>{idFor(1), idFor(2), idFor(0), idFor(3)}));

    // A click on the close button closes without selecting; a middle click closes.
    ASSERT_TRUE(bar.settle());
    auto close = boundsIn(strip.chips()[0]->closeButton(), strip);
    pointer.moveTo(close.origin.x + 9, close.origin.y + 9);
    pointer.button(1, true);
    pointer.button(1, false);
    ASSERT_TRUE(testsupport::runUntil([&] { return closed.size() == 1; }));
    EXPECT_EQ(closed[0], idFor(1));
    pointer.moveTo(w + 40, 17);
    pointer.button(2, true);
    pointer.button(2, false);
    ASSERT_TRUE(testsupport::runUntil([&] { return closed.size() == 2; }));
    EXPECT_EQ(closed[1], idFor(2));
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(moves.size(), 1u);
    pointer.moveTo(w + 40, -100); // away from the bar
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(TabStripGui, RealPointerDragOfATabThatClosesAndWheelScrolling) {
    testsupport::usePrivateDisplay();
    BarWindow bar;
    Pointer pointer(bar.strip());
    if (!pointer.available())
        GTEST_SKIP() << "needs an X11 test display";
    testsupport::WarningCapture warnings;
    TabStrip& strip = bar.strip();
    std::vector<std::pair<Uuid, int>> moves;
    strip.onMove = [&](const Uuid& id, int index) { moves.emplace_back(id, index); };
    strip.update(itemsUpTo(10), idFor(0));
    ASSERT_TRUE(bar.settle());

    // Three wheel steps down scroll the strip 36 points to the right, and back.
    TabScrollView& view = bar.bar.scrollView();
    pointer.moveTo(300, 17);
    for (int step = 0; step < 3; ++step) {
        pointer.button(5, true);
        pointer.button(5, false);
    }
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == 36; }));
    pointer.button(4, true);
    pointer.button(4, false);
    ASSERT_TRUE(testsupport::runUntil([&] { return view.offset() == 24; }));
    view.setOffset(0);

    // The tab being dragged closes under the pointer; the release then reports nothing.
    TabChip* dragged = strip.chips()[1];
    pointer.moveTo(112 + 30, 17);
    pointer.button(1, true);
    pointer.moveTo(112 + 60, 17);
    pointer.moveTo(2 * 112 + 40, 17);
    ASSERT_EQ(strip.dragChip(), dragged);
    std::vector<TabItem> rest = itemsUpTo(10);
    rest.erase(rest.begin() + 1);
    strip.update(rest, idFor(0));
    EXPECT_EQ(strip.dragChip(), nullptr);
    pointer.moveTo(3 * 112 + 40, 17);
    pointer.button(1, false);
    ASSERT_TRUE(bar.settle());
    EXPECT_TRUE(moves.empty());
    // And the next drag works as ever.
    pointer.moveTo(30, 17);
    pointer.button(1, true);
    pointer.moveTo(60, 17);
    pointer.moveTo(112 + 30, 17);
    pointer.button(1, false);
    ASSERT_TRUE(testsupport::runUntil([&] { return moves.size() == 1; }));
    EXPECT_EQ(moves[0], std::make_pair(idFor(0), 2));
    pointer.moveTo(300, -100);
    testsupport::drainMainLoop();
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(TabBarGui, RealPointerDragOnTheEmptyBarMovesTheWindow) {
    testsupport::usePrivateDisplay();
    BarWindow bar;
    Pointer pointer(bar.bar);
    if (!pointer.available())
        GTEST_SKIP() << "needs an X11 test display";
    std::vector<Uuid> selected;
    bar.strip().onSelect = [&](const Uuid& id) { selected.push_back(id); };
    bar.strip().update(itemsUpTo(2), idFor(0));
    ASSERT_TRUE(bar.settle());
    // Without a window manager the toolkit moves the window itself.
    auto [left, top] = pointer.windowOrigin();
    auto [startX, startY] = pointer.toScreen(700, 20); // right of the new-tab button
    pointer.moveToScreen(startX, startY);
    pointer.button(1, true);
    for (int step = 1; step <= 5; ++step)
        pointer.moveToScreen(startX + 10 * step, startY + 8 * step);
    pointer.button(1, false);
    EXPECT_TRUE(testsupport::runUntil(
        [&, moved = std::make_pair(left + 50, top + 40)] { return pointer.windowOrigin() == moved; }));
    // A drag that starts on a tab moves the tab, not the window.
    pointer.moveTo(100, 20);
    pointer.button(1, true);
    pointer.moveTo(140, 20);
    pointer.button(1, false);
    EXPECT_EQ(pointer.windowOrigin(), std::make_pair(left + 50, top + 40));
    EXPECT_EQ(selected, (std::vector<Uuid>{idFor(0)}));
}

TEST(TabBarGui, Screenshots) {
    BarWindow bar("close,minimize,maximize:");
    TabStrip& strip = bar.strip();
    auto items = itemsUpTo(4);
    items[0].title = "Vannic Ostrel — start";
    items[0].isBlank = true;
    items[1].title = "A rather long page title that will not fit in one tab";
    items[2].title = "Loading page";
    items[2].isLoading = true;
    items[3].title = "News";
    strip.update(items, idFor(1));
    ASSERT_TRUE(bar.settle());
    strip.chips()[3]->mouseEntered();
    ASSERT_TRUE(bar.settle());
    auto shot = [&](const char* name) {
        testsupport::WidgetImage image;
        testsupport::runUntil([&] {
            image = testsupport::renderWidget(GTK_WIDGET(bar.bar.gobj()));
            return !image.empty();
        });
        image.savePng(testsupport::screenshotFolder() / name);
        return image;
    };
    auto near = [](testsupport::WidgetImage::Pixel p, const chrome::Rgba& c) {
        auto byte = [](double v) { return static_cast<int>(v * 255 + 0.5); };
        return std::abs(p.red - byte(c.red)) <= 3 && std::abs(p.green - byte(c.green)) <= 3 &&
               std::abs(p.blue - byte(c.blue)) <= 3;
    };
    auto selectedSpot = [&] {
        auto b = boundsIn(*strip.chips()[1], bar.bar);
        return std::make_pair(static_cast<int>(b.origin.x + b.size.width - 20), 36);
    };
    // A window button's faint disc, beside its glyph (the bar draws it at rest, the style
    // sheet while the button is hovered): the label colour at `alpha` over the bar.
    Gtk::Widget& closeButton = *const_cast<Gtk::WindowControls&>(bar.bar.startControls()).get_first_child();
    auto discSpot = [&] {
        auto b = boundsIn(*closeButton.get_first_child(), bar.bar);
        return std::make_pair(static_cast<int>(b.origin.x) + 2,
                              static_cast<int>(b.origin.y + b.size.height / 2));
    };
    auto disc = [](platform::ColorScheme scheme, double alpha) {
        const chrome::Rgba under = chrome::Theme::tabBar.resolve(scheme);
        const chrome::Rgba label = chrome::SystemColors::label.resolve(scheme);
        const double a = label.alpha * alpha;
        return chrome::Rgba{under.red * (1 - a) + label.red * a, under.green * (1 - a) + label.green * a,
                            under.blue * (1 - a) + label.blue * a, 1};
    };
    auto light = shot("tab-bar-light.png");
    ASSERT_EQ(light.width, 800);
    ASSERT_EQ(light.height, 40);
    auto [sx, sy] = selectedSpot();
    EXPECT_TRUE(near(light.at(sx, sy), chrome::Theme::surface.light));
    EXPECT_TRUE(near(light.at(799, 2), chrome::Theme::tabBar.light));
    // Plain variables, not a structured binding: the lambdas below capture them.
    const auto discPoint = discSpot();
    const int dx = discPoint.first;
    const int dy = discPoint.second;
    EXPECT_TRUE(near(light.at(dx, dy), disc(platform::ColorScheme::light, 0.08)));
    closeButton.set_state_flags(Gtk::StateFlags::PRELIGHT, false);
    testsupport::runUntil([&] {
        auto image = testsupport::renderWidget(GTK_WIDGET(bar.bar.gobj()));
        return !image.empty() && near(image.at(dx, dy), disc(platform::ColorScheme::light, 0.15));
    });
    EXPECT_TRUE(near(testsupport::renderWidget(GTK_WIDGET(bar.bar.gobj())).at(dx, dy),
                     disc(platform::ColorScheme::light, 0.15)));
    closeButton.unset_state_flags(Gtk::StateFlags::PRELIGHT);

    platform::Appearance::shared().setPreference(platform::AppearancePreference::dark);
    testsupport::runUntil([&] {
        auto image = testsupport::renderWidget(GTK_WIDGET(bar.bar.gobj()));
        return !image.empty() && near(image.at(799, 2), chrome::Theme::tabBar.dark);
    });
    auto dark = shot("tab-bar-dark.png");
    EXPECT_TRUE(near(dark.at(sx, sy), chrome::Theme::surface.dark));
    EXPECT_TRUE(near(dark.at(dx, dy), disc(platform::ColorScheme::dark, 0.08)));

    strip.chips()[3]->mouseExited();
    strip.update(itemsUpTo(14), idFor(13));
    strip.setSelected(idFor(13));
    ASSERT_TRUE(bar.settle());
    testsupport::runUntil([&] { return bar.bar.scrollView().offset() > 0; });
    testsupport::drainMainLoop();
    shot("tab-bar-many-dark.png");
    platform::Appearance::shared().setPreference(platform::AppearancePreference::light);
    testsupport::runUntil([&] {
        auto image = testsupport::renderWidget(GTK_WIDGET(bar.bar.gobj()));
        return !image.empty() && near(image.at(799, 2), chrome::Theme::tabBar.light);
    });
    shot("tab-bar-many-light.png");
}
