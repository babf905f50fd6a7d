// The address bar, its field and the suggestions popup in a real window under the test
// display, driven by real pointer and key events. Screenshots of the bar and the popup
// go to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>

#include "PixelMatch.h"
#include "chrome/AddressBar.h"
#include "chrome/SuggestionsPopup.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/Symbols.h"
#include "support/Environment.h"
#include "support/LogCapture.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"
#include "support/XInput.h"

using chrome::FieldCommand;
using platform::AppearancePreference;
using testsupport::WidgetImage;

namespace {

// Renders the widget again on each pass of runUntil until the image is non-empty and the check
// accepts it. The returned image is whichever was rendered last, however the wait ended, so
// callers test it once more with their own expectation.
WidgetImage renderUntil(Gtk::Widget& widget, const std::function<bool(const WidgetImage&)>& check) {
    WidgetImage image;
    testsupport::runUntil([&] {
        image = testsupport::renderWidget(widget.gobj());
        return !image.empty() && check(image);
    });
    return image;
}

// Images one under the other on a neutral ground, for one screenshot of many states.
WidgetImage stacked(const std::vector<WidgetImage>& images, int gap = 8) {
    WidgetImage sheet;
    for (const WidgetImage& image : images) {
        sheet.width = std::max(sheet.width, image.width + 2 * gap);
        sheet.height += image.height + gap;
    }
    sheet.height += gap;
    // Four bytes per pixel, and every byte of the ground starts at 0x80.
    sheet.bytes.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 4, 0x80);
    // y is the top row of the next image; each image is then placed gap pixels in from the left.
    int y = gap;
    for (const WidgetImage& image : images) {
        for (int row = 0; row < image.height; ++row)
            for (int x = 0; x < image.width; ++x) {
                // Both offsets are row-major with four bytes per pixel; the destination row is
                // shifted by y and the column by gap.
                const std::uint8_t* from =
                    image.bytes.data() + (static_cast<std::size_t>(row) * image.width + x) * 4;
                std::uint8_t* to =
                    sheet.bytes.data() + (static_cast<std::size_t>(y + row) * sheet.width + gap + x) * 4;
                // Premultiplied source over the grey ground.
                for (int c = 0; c < 3; ++c)
                    to[c] = static_cast<std::uint8_t>(from[c] + 0x80 * (255 - from[3]) / 255);
                // A fully transparent source pixel leaves each colour at 0 + 0x80 × 255 / 255 =
                // 0x80, the grey. A fully opaque one copies its colours. Either way the sheet
                // pixel ends opaque.
                to[3] = 0xFF;
            }
        y += image.height + gap;
    }
    return sheet;
}

// `top` laid over `base` with its origin at (x, y) of `base` (both premultiplied).
void overlay(WidgetImage& base, const WidgetImage& top, int x, int y) {
    // Pixels of `top` that land outside `base` are skipped, so a negative or oversized offset
    // clips instead of writing out of bounds.
    for (int row = 0; row < top.height; ++row)
        for (int column = 0; column < top.width; ++column) {
            int bx = x + column;
            int by = y + row;
            // This bound check is what allows overlay positions taken from popup surfaces, which
            // may reach past the column's image.
            if (bx < 0 || by < 0 || bx >= base.width || by >= base.height)
                continue;
            const std::uint8_t* from =
                top.bytes.data() + (static_cast<std::size_t>(row) * top.width + column) * 4;
            std::uint8_t* to = base.bytes.data() + (static_cast<std::size_t>(by) * base.width + bx) * 4;
            // Premultiplied source-over on all four channels, alpha included, with integer
            // division rounding down. For example, a top channel of 100 at alpha 128 over a base
            // of 200 gives 100 + 200 × 127 / 255 = 199.
            for (int c = 0; c < 4; ++c)
                to[c] = static_cast<std::uint8_t>(from[c] + to[c] * (255 - from[3]) / 255);
        }
}

// True when the window's focus widget is `widget` itself or any widget inside it, so focus held by
// a child of the field counts. With no focus at all it is false.
bool hasFocusIn(Gtk::Window& window, Gtk::Widget& widget) {
    Gtk::Widget* focus = window.get_focus();
    return focus && (focus == &widget || focus->is_ancestor(widget));
}

// Bounds are character offsets, as GTK's editable reports them. No selection, including a bare
// caret, is reported as (-1, -1) so tests can compare against one pair.
std::pair<int, int> selection(Gtk::Editable& field) {
    int start = 0;
    int end = 0;
    if (!field.get_selection_bounds(start, end))
        return {-1, -1};
    return {start, end};
}

// The navigation bar's row: the address bar on the surface colour, with an entry below
// it that the focus could jump to.
struct GuiStarted {
    // As a private base, this runs initGui before BarWindow's members, the window and the widgets,
    // are constructed.
    GuiStarted() { testsupport::initGui(); }
};

// A window holding a column with the address bar above a neighbouring entry. A display-wide CSS
// provider paints the column in the theme's surface colour and is restyled whenever the shared
// appearance changes.
class BarWindow : private GuiStarted {
public:
    // The height of 320 leaves room below the bar.
    explicit BarWindow(int width = 640) {
        // The provider is filled by applyStyle before it is added to the display, so the first
        // frame already has the background.
        style_ = Gtk::CssProvider::create();
        applyStyle();
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), style_,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // Switching light and dark in a test repaints the column's ground through this connection.
        appearance_ = platform::Appearance::shared().signalChanged().connect([this] { applyStyle(); });
        window.set_default_size(width, 320);
        column.add_css_class("test-navigation-bar");
        bar.set_margin_start(12);
        bar.set_margin_end(12);
        bar.set_margin_top(10);
        bar.set_margin_bottom(10);
        column.append(bar);
        neighbour.set_margin_start(12);
        neighbour.set_margin_end(12);
        neighbour.set_margin_bottom(10);
        column.append(neighbour);
        window.set_child(column);
        window.present();
        // An expectation, not an assertion, so a bar that never gets a width is recorded while
        // construction still finishes.
        EXPECT_TRUE(testsupport::runUntil([&] { return bar.get_mapped() && bar.get_width() > 0; }));
        // Every test starts with the neighbour focused and the field unfocused, which the
        // first-click test asserts before clicking.
        neighbour.grab_focus();
    }
    // For tests that type and point: the window has the keyboard, and real events can
    // be made.
    bool takesInput() {
        // Both must hold: synthetic input is available and the window becomes active, so that
        // typed and clicked events reach it.
        return testsupport::xInputAvailable() && testsupport::runUntil([&] { return window.is_active(); });
    }
    ~BarWindow() {
        // Disconnecting first keeps an appearance change after destruction from calling applyStyle
        // on this object. Removing the provider keeps styles from earlier windows from piling up
        // on the display.
        appearance_.disconnect();
        Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), style_);
    }

    Gtk::Window window;
    Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
    chrome::AddressBar bar;
    Gtk::Entry neighbour;

private:
    // Channels from 0 to 1 are scaled to 0–255 and rounded by adding 0.5 before truncation; 0.5
    // becomes 128.0, so 128. The rule with nine digits fits well within the 160-byte buffer.
    void applyStyle() {
        chrome::Rgba surface = chrome::Theme::surface.current();
        char css[160];
        std::snprintf(css, sizeof css, ".test-navigation-bar { background-color: rgb(%d,%d,%d); }",
                      static_cast<int>(surface.red * 255 + 0.5), static_cast<int>(surface.green * 255 + 0.5),
                      static_cast<int>(surface.blue * 255 + 0.5));
        style_->load_from_data(css);
    }
    // Kept for the window's life so the destructor removes the same provider it added.
    Glib::RefPtr<Gtk::CssProvider> style_;
    sigc::connection appearance_;
};

// Where the popup's sheet is, in the window's coordinates.
graphene_rect_t sheetInWindow(chrome::SuggestionsPopup& suggestions, Gtk::Window& window) {
    Gtk::Popover& panel = suggestions.panel();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(panel.gobj()));
    Gtk::Widget* sheet = panel.get_first_child();
    while (sheet && !sheet->has_css_class("contents") &&
           std::strcmp(sheet->get_css_name().c_str(), "contents") != 0)
        sheet = sheet->get_next_sibling();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (!surface || !sheet || !gtk_widget_compute_bounds(sheet->gobj(), GTK_WIDGET(panel.gobj()), &bounds))
        return bounds;
    double popupX = 0;
    double popupY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(panel.gobj()), &popupX, &popupY);
    double windowX = 0;
    double windowY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &windowX, &windowY);
    // Popup position plus popover offset gives the sheet in the window surface's coordinates;
    // subtracting the window's own offset brings it into the window widget's coordinates.
    bounds.origin.x += static_cast<float>(gdk_popup_get_position_x(GDK_POPUP(surface)) + popupX - windowX);
    bounds.origin.y += static_cast<float>(gdk_popup_get_position_y(GDK_POPUP(surface)) + popupY - windowY);
    return bounds;
}

// When the bounds cannot be computed, for instance for widgets with no common ancestor, a failure
// is recorded and the empty rectangle is returned.
graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& in) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), in.gobj(), &bounds));
    return bounds;
}

// Entries cycle through six title and address pairs by i % 6, so counts above six repeat them. The
// second entry has an empty title. Entries 0, 2 and 5 carry true in the second member, which the
// row test at the end shows as a bookmark rather than history.
std::vector<chrome::Suggestion> someSuggestions(int count) {
    const char* titles[] = {"Vannic Ostrel Browser",
                            "",
                            "Release notes — all versions",
                            "Weather in Lisbon",
                            "A very long page title that goes on and on to show how a row is cut at its end",
                            "Docs"};
    const char* urls[] = {"https://ostrel.example/",
                          "https://example.com/search?q=ostrel",
                          "https://ostrel.example/releases/notes.html",
                          "http://weather.example/lisbon",
                          "https://long.example/a/rather/long/path/that/keeps/going/further/and/further",
                          "file:///usr/share/doc/index.html"};
    std::vector<chrome::Suggestion> list;
    for (int i = 0; i < count; ++i)
        list.push_back({{titles[i % 6], urls[i % 6], 0}, i == 0 || i == 2 || i == 5});
    return list;
}

bool pointerInside(Gtk::Widget& widget) {
    // The observed list and each item fetched from it are new references, hence the unrefs.
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    bool inside = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        // True if any motion controller on the widget reports the pointer inside it.
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller))
            inside = inside ||
                     gtk_event_controller_motion_contains_pointer(GTK_EVENT_CONTROLLER_MOTION(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return inside;
}

// Returns the index of the one highlighted row, or none. It also expects that no two rows are lit
// and that the lit row matches the popup's own selected index.
std::optional<std::size_t> highlightedRow(const chrome::SuggestionsPopup& suggestions) {
    std::optional<std::size_t> found;
    for (const chrome::SuggestionRow* row : suggestions.rows())
        if (row->isHighlighted()) {
            EXPECT_FALSE(found) << "two rows highlighted";
            found = row->index();
        }
    EXPECT_EQ(found, suggestions.selectedIndex());
    return found;
}

// Counts the release events a window or popup has seen, so that a test knows when a
// click has been handled completely.
class ReleaseCounter {
public:
    // In the capture phase the release is counted before any child can handle and stop it.
    // Returning false lets it go on, so counting never changes what the click does.
    explicit ReleaseCounter(Gtk::Widget& widget) {
        controller_ = Gtk::EventControllerLegacy::create();
        controller_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        controller_->signal_event().connect(
            [this](const Glib::RefPtr<const Gdk::Event>& event) {
                if (event->get_event_type() == Gdk::Event::Type::BUTTON_RELEASE)
                    ++releases;
                return false;
            },
            false);
        widget.add_controller(controller_);
    }
    int releases = 0;

private:
    Glib::RefPtr<Gtk::EventControllerLegacy> controller_;
};

void settle() {
    // The toolkit finishes a click on idle; let that run.
    for (int i = 0; i < 3; ++i)
        testsupport::drainMainLoop();
}

} // namespace

// clickAndWait waits until the window has seen the release and then settles, so the selection is
// read only after the toolkit has finished the click.
TEST(AddressBarInputGui, FirstClickSelectsAllAndAClickWhileEditingKeepsTheCaret) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    ReleaseCounter counter(w.window);
    chrome::AddressField& field = w.bar.field();
    const std::string address = "https://ostrel.example/releases/notes.html";
    field.setText(address);
    // Measured in characters, to match the character offsets that selection() returns.
    const int length = static_cast<int>(g_utf8_strlen(address.c_str(), -1));
    ASSERT_TRUE(hasFocusIn(w.window, w.neighbour));
    graphene_rect_t inBar = boundsIn(field, w.bar);
    // The field's height comes from its bounds in the bar; half of it is used as y in the field's
    // own coordinates for every click.
    const double middle = inBar.size.height / 2;

    auto clickAndWait = [&](Gtk::Widget& widget, double x, double y) {
        int before = counter.releases;
        testsupport::click(widget, x, y);
        // An assertion inside the lambda returns only from the lambda, so a failed wait is
        // recorded and the test carries on.
        ASSERT_TRUE(testsupport::runUntil([&] { return counter.releases > before; }));
        settle();
    };

    // The first click into the unfocused field selects everything.
    clickAndWait(field, 60, middle);
    EXPECT_TRUE(hasFocusIn(w.window, field));
    EXPECT_EQ(selection(field), std::make_pair(0, length));

    // A click while editing only places the caret.
    clickAndWait(field, 30, middle);
    // The second click landed in a focused field, so there is only a caret.
    EXPECT_EQ(selection(field), std::make_pair(-1, -1));
    const int caret = field.get_position();
    // The caret lies strictly inside the text, neither at the start nor at the end.
    EXPECT_GT(caret, 0);
    EXPECT_LT(caret, length);

    // A drag on the first click keeps the dragged selection.
    w.neighbour.grab_focus();
    int before = counter.releases;
    // Press at x 4, move through 40 to 80, then release: a real drag within the field.
    testsupport::movePointer(field, 4, middle);
    testsupport::pressButton();
    testsupport::movePointer(field, 40, middle);
    testsupport::movePointer(field, 80, middle);
    testsupport::releaseButton();
    ASSERT_TRUE(testsupport::runUntil([&] { return counter.releases > before; }));
    settle();
    EXPECT_TRUE(hasFocusIn(w.window, field));
    std::pair<int, int> dragged = selection(field);
    // The range starts at or near the first character, covers more than three characters and stops
    // short of the end. That makes it the dragged range, not a select-all.
    EXPECT_LE(dragged.first, 1);
    EXPECT_GT(dragged.second, dragged.first + 3);
    EXPECT_LT(dragged.second, length);

    // A click on the glyph or the capsule's margin focuses the field and selects all.
    for (double x : {18.0, 30.0}) {
        w.neighbour.grab_focus();
        clickAndWait(w.bar, x, 15);
        EXPECT_TRUE(hasFocusIn(w.window, field)) << x;
        EXPECT_EQ(selection(field), std::make_pair(0, length)) << x;
    }
    // While editing it changes nothing.
    field.set_position(5);
    clickAndWait(w.bar, 18, 15);
    EXPECT_EQ(field.get_position(), 5);
    EXPECT_EQ(selection(field), std::make_pair(-1, -1));
}

TEST(AddressBarInputGui, EditingContractFocusAndGlyph) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    chrome::AddressField& field = w.bar.field();
    std::vector<std::string> events;
    // Each callback appends to one list, so the tests below check both which events came and in
    // what order.
    field.onBeginEditing = [&] { events.push_back("begin"); };
    field.onEndEditing = [&] { events.push_back("end"); };
    field.onTextChange = [&] { events.push_back("change " + std::string(field.text())); };
    field.onAction = [&] { events.push_back("action " + std::string(field.text())); };

    w.bar.setPageURL(platform::Url::parse("https://ostrel.example/"));
    // An https page shows this icon and tooltip on the glyph.
    EXPECT_EQ(platform::shownSymbolIcon(w.bar.glyph()), "channel-secure-symbolic");
    EXPECT_EQ(w.bar.glyph().get_tooltip_text(), "Secure connection");

    // Programmatic text is never an edit, focused or not; bytes that are no UTF-8 are
    // replaced, not refused.
    field.setText(std::string("https://ostrel.example/\xff"));
    EXPECT_EQ(field.text(), "https://ostrel.example/\uFFFD");
    field.setText("https://ostrel.example/");
    // The toolkit's own set_text is expected to be as silent as the bar's setText.
    field.set_text("https://ostrel.example/again");
    EXPECT_TRUE(events.empty());

    // Taking the focus selects all; the bar turns focused and shows the search glyph.
    field.grab_focus();
    EXPECT_TRUE(w.bar.isFocused());
    EXPECT_EQ(platform::shownSymbolIcon(w.bar.glyph()), "system-search-symbolic");
    EXPECT_EQ(w.bar.glyph().get_tooltip_text(), "Search");
    EXPECT_TRUE(events.empty());

    // The focus selected all, so typed "a" replaces the whole text. That gives one begin and then
    // a change for each key.
    testsupport::typeText("ab");
    ASSERT_TRUE(testsupport::runUntil([&] { return field.text() == "ab"; }));
    // Text and caret set by the owner while editing add no events; set_position(-1) puts the caret
    // at the end for the next keystroke.
    field.setText("typed by the owner");
    field.set_position(-1);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "change a", "change ab"}));

    // Return the owner does not take ends editing, then sends the action; the next edit
    // begins editing again.
    events.clear();
    testsupport::tapKey(GDK_KEY_Return);
    // Waits for end and action; the following "c" goes in at the end of the owner's text and
    // raises begin and change.
    ASSERT_TRUE(testsupport::runUntil([&] { return events.size() >= 2; }));
    testsupport::typeText("c");
    ASSERT_TRUE(testsupport::runUntil([&] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"end", "action typed by the owner", "begin",
                                                "change typed by the ownerc"}));

    // The focus leaving ends editing; the lock comes back.
    events.clear();
    // Leaving the field yields exactly one end, and the bar drops its focused state and glyph.
    w.neighbour.grab_focus();
    EXPECT_EQ(events, (std::vector<std::string>{"end"}));
    EXPECT_FALSE(field.isEditing());
    EXPECT_FALSE(w.bar.isFocused());
    EXPECT_EQ(platform::shownSymbolIcon(w.bar.glyph()), "channel-secure-symbolic");

    w.bar.setPageURL(platform::Url::parse("http://weather.example/"));
    // A plain http page turns the glyph into a warning. With no page at all it shows the search
    // glyph.
    EXPECT_EQ(platform::shownSymbolIcon(w.bar.glyph()), "dialog-warning-symbolic");
    EXPECT_EQ(w.bar.glyph().get_tooltip_text(), "Connection is not encrypted");
    w.bar.setPageURL(std::nullopt);
    EXPECT_EQ(platform::shownSymbolIcon(w.bar.glyph()), "system-search-symbolic");
}

TEST(AddressBarInputGui, CommandKeysReachTheOwnerAndAreConsumedOnlyWhenHandled) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    chrome::AddressField& field = w.bar.field();
    const std::string text = "ostrel example";
    std::vector<FieldCommand> commands;
    bool handle = false;
    // The test decides through `handle` whether the owner claims each command.
    field.onCommand = [&](FieldCommand command) {
        commands.push_back(command);
        return handle;
    };
    int actions = 0;
    field.onAction = [&] { ++actions; };
    int escapesPassedOn = 0;
    // The window's key controller runs in the default bubble phase, so it sees an Escape only if
    // the field let the key go on. It returns false, so it never takes a key itself.
    auto windowKeys = Gtk::EventControllerKey::create();
    windowKeys->signal_key_pressed().connect(
        [&](unsigned keyval, unsigned, Gdk::ModifierType) {
            if (keyval == GDK_KEY_Escape)
                ++escapesPassedOn;
            return false;
        },
        false);
    w.window.add_controller(windowKeys);

    // caretAfter of -1 means the caret is not checked. An unclaimed Up moves the caret to 0 and an
    // unclaimed Down to the end; this ASCII text's byte size equals its character count. An
    // unclaimed Return sends one action, and an unclaimed Escape reaches the window once. Claimed
    // keys leave caret 5, no action and no escape.
    struct Case {
        unsigned key;
        FieldCommand command;
        bool handled;
        int caretAfter; // where the caret ends when it starts at 5
        int actions;
        int escapesPassedOn;
    } cases[] = {
        {GDK_KEY_Up, FieldCommand::moveUp, true, 5, 0, 0},
        {GDK_KEY_Up, FieldCommand::moveUp, false, 0, 0, 0},
        {GDK_KEY_Down, FieldCommand::moveDown, true, 5, 0, 0},
        {GDK_KEY_Down, FieldCommand::moveDown, false, static_cast<int>(text.size()), 0, 0},
        {GDK_KEY_Return, FieldCommand::accept, true, 5, 0, 0},
        {GDK_KEY_Return, FieldCommand::accept, false, -1, 1, 0},
        {GDK_KEY_Escape, FieldCommand::cancel, true, 5, 0, 0},
        {GDK_KEY_Escape, FieldCommand::cancel, false, 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << (c.handled ? " handled" : " not handled"));
        // Each case starts from the same text, focus and caret 5, with all counters cleared.
        field.setText(text);
        field.grab_focus();
        field.set_position(5);
        commands.clear();
        actions = 0;
        escapesPassedOn = 0;
        handle = c.handled;
        // A key that marks the end of this case's events.
        testsupport::tapKey(c.key);
        testsupport::tapKey(GDK_KEY_Shift_L);
        // The command arrives first; settling lets any later action or passed-on Escape land
        // before the counts are read.
        ASSERT_TRUE(testsupport::runUntil([&] { return !commands.empty(); }));
        settle();
        EXPECT_EQ(commands, std::vector<FieldCommand>{c.command});
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(escapesPassedOn, c.escapesPassedOn);
        // The focus never jumps to the neighbour.
        EXPECT_TRUE(hasFocusIn(w.window, field));
        // Cases marked -1 skip the caret check.
        if (c.caretAfter >= 0) {
            EXPECT_EQ(field.get_position(), c.caretAfter);
        }
    }
}

TEST(AddressBarGui, StarStatesAndTheFieldsRightEdge) {
    BarWindow w;
    chrome::HoverButton& star = w.bar.starButton();
    EXPECT_EQ(platform::shownSymbolIcon(star.image()), "non-starred-symbolic");
    EXPECT_EQ(star.get_tooltip_text(), "Bookmark this page");
    // A radius of half the 22-pixel side makes the star's hover shape a circle.
    EXPECT_EQ(star.cornerRadius(), 11);
    EXPECT_EQ(star.get_width(), 22);
    EXPECT_EQ(star.get_height(), 22);
    graphene_rect_t starBounds = boundsIn(star, w.bar);
    // The star sits 4 pixels in from the bar's right edge and 4 pixels down from its top.
    EXPECT_EQ(starBounds.origin.x + starBounds.size.width, w.bar.get_width() - 4);
    EXPECT_EQ(starBounds.origin.y, 4);

    // Bookmarked and disabled together, to show that the two settings are independent.
    w.bar.setBookmarked(chrome::Bookmarked::yes, chrome::StarEnabled::no);
    EXPECT_EQ(platform::shownSymbolIcon(star.image()), "starred-symbolic");
    EXPECT_EQ(star.get_tooltip_text(), "Remove bookmark");
    EXPECT_TRUE(star.has_css_class("bookmarked"));
    EXPECT_FALSE(star.isEnabled());
    // A disabled star shows no fill even under the pointer.
    EXPECT_FALSE(star.look().enabled);
    w.bar.setBookmarked(chrome::Bookmarked::no, chrome::StarEnabled::yes);
    EXPECT_EQ(platform::shownSymbolIcon(star.image()), "non-starred-symbolic");
    EXPECT_FALSE(star.has_css_class("bookmarked"));
    EXPECT_TRUE(star.isEnabled());

    // The distance from the field's right edge to the bar's right edge.
    auto fieldRightGap = [&] {
        graphene_rect_t field = boundsIn(w.bar.field(), w.bar);
        return w.bar.get_width() - (field.origin.x + field.size.width);
    };
    EXPECT_EQ(boundsIn(w.bar.field(), w.bar).origin.x, 33);
    // 30 leaves the star's 22 pixels plus 4 on each side of it; with the star hidden only the
    // 4-pixel inset remains.
    EXPECT_EQ(fieldRightGap(), 30);
    w.bar.setShowsBookmarkButton(false);
    // Relayout after hiding the star is not immediate, so the gap is polled.
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldRightGap() == 4; }));
    EXPECT_FALSE(star.get_visible());
    w.bar.setShowsBookmarkButton(true);
    ASSERT_TRUE(testsupport::runUntil([&] { return fieldRightGap() == 30; }));
    EXPECT_TRUE(star.get_visible());
}

TEST(AddressBarInputGui, LooksAtRestHoveredAndFocused) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    auto& appearance = platform::Appearance::shared();
    struct Page {
        const char* name;
        std::optional<std::string> url;
        chrome::Bookmarked bookmarked;
    } pages[] = {
        {"https", "https://ostrel.example/releases/notes.html", chrome::Bookmarked::yes},
        {"http", "http://weather.example/lisbon", chrome::Bookmarked::no},
        {"blank", std::nullopt, chrome::Bookmarked::no},
    };
    // Each scheme produces one sheet of nine shots: three pages, each at rest, hovered and
    // focused.
    for (AppearancePreference preference : {AppearancePreference::light, AppearancePreference::dark}) {
        appearance.setPreference(preference);
        const platform::ColorScheme scheme = appearance.scheme();
        // The surface colour is resolved for the current scheme because the focused capsule is
        // expected to take it.
        const chrome::Rgba surface = chrome::Theme::surface.resolve(scheme);
        std::vector<WidgetImage> shots;
        for (const Page& page : pages) {
            // A blank page has no address, so its star is disabled.
            w.bar.setPageURL(page.url ? platform::Url::parse(*page.url) : std::nullopt);
            w.bar.field().setText(page.url.value_or(""));
            w.bar.setBookmarked(page.bookmarked,
                                page.url ? chrome::StarEnabled::yes : chrome::StarEnabled::no);
            // A margin pixel right of the glyph shows the capsule's own fill.
            auto fill = [](const WidgetImage& image) { return image.at(29, 3); };

            // The field loses focus and the pointer goes over the neighbour, so the bar is neither
            // focused nor hovered.
            w.neighbour.grab_focus();
            testsupport::movePointer(w.neighbour, 200, 10);
            ASSERT_TRUE(testsupport::runUntil([&] { return !w.bar.isHovering(); }));
            // Repaints can lag the state change, so rendering repeats until the sample pixel shows
            // the field colour.
            WidgetImage rest = renderUntil(w.bar, [&](const WidgetImage& image) {
                return near(fill(image), chrome::Theme::field.resolve(scheme));
            });
            EXPECT_TRUE(near(fill(rest), chrome::Theme::field.resolve(scheme))) << page.name;
            // The column is shot so that the capsule is seen on the surface around it.
            shots.push_back(renderUntil(w.column, [&](const WidgetImage&) { return true; }));

            // (200, 15) is inside the bar, so the bar reports hovering.
            testsupport::movePointer(w.bar, 200, 15);
            ASSERT_TRUE(testsupport::runUntil([&] { return w.bar.isHovering(); }));
            WidgetImage hovered = renderUntil(w.bar, [&](const WidgetImage& image) {
                return near(fill(image), chrome::Theme::fieldHover.resolve(scheme));
            });
            EXPECT_TRUE(near(fill(hovered), chrome::Theme::fieldHover.resolve(scheme))) << page.name;
            shots.push_back(renderUntil(w.column, [&](const WidgetImage&) { return true; }));

            // Focused, hovered or not: the surface with the accent ring.
            w.bar.field().grab_focus();
            WidgetImage focused =
                renderUntil(w.bar, [&](const WidgetImage& image) { return near(fill(image), surface); });
            EXPECT_TRUE(near(fill(focused), surface)) << page.name;
            // The ring is sampled at the bar's top edge, halfway across, with a wider tolerance of
            // 40.
            EXPECT_TRUE(near(focused.at(w.bar.get_width() / 2, 0), chrome::Theme::accent.resolve(scheme), 40))
                << page.name;
            shots.push_back(renderUntil(w.column, [&](const WidgetImage&) { return true; }));
        }
        // One file per scheme, named after it.
        stacked(shots).savePng(testsupport::screenshotFolder() /
                               (std::string("address-bar-") +
                                (scheme == platform::ColorScheme::dark ? "dark" : "light") + ".png"));
    }
    // The shared preference is put back to light so later tests start from it.
    appearance.setPreference(AppearancePreference::light);
}

TEST(SuggestionsInputGui, PopupHangsUnderTheBarAndKeepsTheFocusInTheField) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    chrome::AddressField& field = w.bar.field();
    chrome::SuggestionsPopup suggestions;
    // Collects toolkit warnings for the whole test; the last check expects none.
    testsupport::WarningCapture warnings;
    field.setText("ostrel");
    field.grab_focus();
    field.set_position(-1);
    // The bar's rectangle in window coordinates, to compare with the sheet's.
    graphene_rect_t bar = boundsIn(w.bar, w.window);
    auto& appearance = platform::Appearance::shared();

    for (AppearancePreference preference : {AppearancePreference::light, AppearancePreference::dark}) {
        appearance.setPreference(preference);
        for (int count : {1, 6}) {
            SCOPED_TRACE(::testing::Message() << count << " rows");
            suggestions.show(someSuggestions(count), w.bar);
            // Polls until the popover is mapped and the sheet has its final height. One row gives
            // 40 and six give 190: 30 per row plus 10. Before the sheet is found its height is 0,
            // which never matches.
            ASSERT_TRUE(testsupport::runUntil([&] {
                graphene_rect_t sheet = sheetInWindow(suggestions, w.window);
                return suggestions.panel().get_mapped() && sheet.size.height == count * 30 + 10;
            }));
            EXPECT_TRUE(suggestions.isVisible());
            EXPECT_EQ(suggestions.panel().get_parent(), &w.bar);
            EXPECT_EQ(suggestions.rows().size(), static_cast<std::size_t>(count));
            EXPECT_EQ(highlightedRow(suggestions), std::nullopt);

            graphene_rect_t sheet = sheetInWindow(suggestions, w.window);
            // The sheet lines up with the bar's left edge and width and hangs 6 pixels below the
            // bar's bottom.
            EXPECT_EQ(sheet.origin.x, bar.origin.x);
            EXPECT_EQ(sheet.size.width, bar.size.width);
            EXPECT_EQ(sheet.origin.y, bar.origin.y + bar.size.height + 6);
            EXPECT_EQ(sheet.size.height, count * 30 + 10);
            for (const chrome::SuggestionRow* row : suggestions.rows()) {
                // const_cast only because boundsIn takes non-const widgets.
                graphene_rect_t bounds =
                    boundsIn(const_cast<chrome::SuggestionRow&>(*row), suggestions.panel());
                EXPECT_EQ(bounds.size.height, 30);
                EXPECT_EQ(bounds.size.width, bar.size.width);
            }

            // The field keeps the focus, and typing goes on into it.
            EXPECT_TRUE(hasFocusIn(w.window, field));
            std::string before = field.text();
            testsupport::typeText("x");
            ASSERT_TRUE(testsupport::runUntil([&] { return field.text() == before + "x"; }));
            EXPECT_TRUE(hasFocusIn(w.window, field));

            // From no selection, one step lights the first row, as the close test also shows. With
            // six rows a second step lights the second row.
            suggestions.moveSelection(+1);
            if (count == 6)
                suggestions.moveSelection(+1);
            // The window as the user sees it: the popup's own surface over the window's.
            WidgetImage image = renderUntil(w.column, [](const WidgetImage&) { return true; });
            WidgetImage popup = renderUntil(suggestions.panel(), [](const WidgetImage&) { return true; });
            GdkSurface* popupSurface = gtk_native_get_surface(GTK_NATIVE(suggestions.panel().gobj()));
            double popupX = 0;
            double popupY = 0;
            gtk_native_get_surface_transform(GTK_NATIVE(suggestions.panel().gobj()), &popupX, &popupY);
            graphene_rect_t columnInWindow = boundsIn(w.column, w.window);
            // The popup is laid over the column at its surface position plus the popover's offset
            // in that surface, less the column's origin in the window.
            overlay(image, popup,
                    static_cast<int>(gdk_popup_get_position_x(GDK_POPUP(popupSurface)) + popupX -
                                     columnInWindow.origin.x),
                    static_cast<int>(gdk_popup_get_position_y(GDK_POPUP(popupSurface)) + popupY -
                                     columnInWindow.origin.y));
            image.savePng(testsupport::screenshotFolder() /
                          ("suggestions-" + std::to_string(count) + "-" +
                           (appearance.isDark() ? "dark" : "light") + ".png"));
        }
    }
    appearance.setPreference(AppearancePreference::light);

    // Showing again while shown: still hung once under the bar, the highlight cleared.
    suggestions.moveSelection(-1);
    ASSERT_TRUE(suggestions.selectedIndex());
    suggestions.show(someSuggestions(3), w.bar);
    EXPECT_EQ(suggestions.panel().get_parent(), &w.bar);
    EXPECT_EQ(suggestions.selectedIndex(), std::nullopt);
    EXPECT_EQ(highlightedRow(suggestions), std::nullopt);
    // Showing again must not hang a second popover on the bar.
    int popovers = 0;
    for (Gtk::Widget* child = w.bar.get_first_child(); child; child = child->get_next_sibling())
        popovers += GTK_IS_POPOVER(child->gobj()) ? 1 : 0;
    EXPECT_EQ(popovers, 1);
    // The streamed front() is evaluated only when the expectation fails, that is, when the list is
    // not empty.
    EXPECT_TRUE(warnings.lines().empty()) << warnings.lines().front();
}

TEST(SuggestionsInputGui, OnlyRealPointerMotionHighlightsARow) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    chrome::SuggestionsPopup suggestions;
    w.bar.field().grab_focus();
    // The pointer waits where the third row will open.
    const double rowY = [&](int row) { return 30 + 6 + 5 + 30.0 * row + 15; }(2);
    // The pointer is placed before the popup opens, so rows appear under a pointer that has not
    // moved.
    testsupport::movePointer(w.bar, 100, rowY);
    suggestions.show(someSuggestions(6), w.bar);
    // The rows' common parent, whose motion controllers pointerInside reads.
    Gtk::Widget& list = *suggestions.rows().front()->get_parent();
    // Mapped is not yet laid out: motion over rows without a size reaches none of them.
    ASSERT_TRUE(testsupport::runUntil(
        [&] { return suggestions.panel().get_mapped() && suggestions.rows()[2]->get_height() > 0; }));
    settle();
    // Rows were laid out under a still pointer, and that alone lights none of them.
    EXPECT_EQ(highlightedRow(suggestions), std::nullopt);

    // It moves a little: the row under it lights up.
    testsupport::movePointer(w.bar, 104, rowY + 1);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.selectedIndex() == 2u; }));
    EXPECT_EQ(highlightedRow(suggestions), 2u);
    EXPECT_EQ(suggestions.selectedURL()->string(), "https://ostrel.example/releases/notes.html");

    // 60 more pixels is two rows further down, from row 2 to row 4.
    testsupport::movePointer(w.bar, 110, rowY + 60);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.selectedIndex() == 4u; }));

    // Leaving the popup keeps the highlight; the keys move on from it.
    testsupport::movePointer(w.bar, 300, 15);
    // Waits until the list's motion controllers report the pointer gone before reading the
    // highlight.
    ASSERT_TRUE(testsupport::runUntil([&] { return !pointerInside(list); }));
    settle();
    EXPECT_EQ(highlightedRow(suggestions), 4u);
    suggestions.moveSelection(-1);
    // Keyboard movement continues from the row the pointer left lit.
    EXPECT_EQ(highlightedRow(suggestions), 3u);
    EXPECT_TRUE(hasFocusIn(w.window, w.bar.field()));
}

TEST(SuggestionsInputGui, ClickChoosesAndAReleaseOutsideDoesNot) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    // Counts releases in the window. A second counter on the popup follows below, because a
    // release may go to either surface.
    ReleaseCounter counter(w.window);
    chrome::SuggestionsPopup suggestions;
    std::vector<std::string> chosen;
    suggestions.onChoose = [&](const platform::Url& url) { chosen.push_back(url.string()); };
    w.bar.field().grab_focus();
    std::vector<chrome::Suggestion> list = someSuggestions(3);
    // A fourth row whose address is not a URL.
    list.push_back({{"Broken", "not an address", 0}, false});
    suggestions.show(list, w.bar);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.panel().get_mapped(); }));
    Gtk::Widget& second = *suggestions.rows()[1];
    // Mapped is not enough; the row needs a size before the pointer can be placed on it.
    ASSERT_TRUE(testsupport::runUntil([&] { return second.get_width() > 0; }));

    // Pressed on a row, released outside it: nothing.
    ReleaseCounter popupReleases(suggestions.panel());
    // Press on the second row, drag down out of it and over to the bar, then release there.
    testsupport::movePointer(second, 100, 15);
    testsupport::pressButton();
    testsupport::movePointer(second, 100, 50);
    testsupport::movePointer(w.bar, 300, 15);
    testsupport::releaseButton();
    // Either counter may see the release, depending on which surface it went to.
    ASSERT_TRUE(testsupport::runUntil([&] { return popupReleases.releases + counter.releases > 0; }));
    settle();
    EXPECT_TRUE(chosen.empty());

    // A click chooses the row's address; the popup stays until its owner closes it.
    testsupport::click(second, 100, 15);
    ASSERT_TRUE(testsupport::runUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"https://example.com/search?q=ostrel"});
    // Choosing neither closes the popup nor moves the focus; closing is left to the owner.
    EXPECT_TRUE(suggestions.isVisible());
    EXPECT_TRUE(hasFocusIn(w.window, w.bar.field()));

    // A row whose address is no URL is listed but chooses nothing; while it is
    // highlighted there is no selected address.
    Gtk::Widget& broken = *suggestions.rows()[3];
    int before = popupReleases.releases;
    testsupport::click(broken, 100, 15);
    ASSERT_TRUE(testsupport::runUntil([&] { return popupReleases.releases > before; }));
    settle();
    // Still only the earlier choice, so the broken row chose nothing, yet it is selected while it
    // has no address.
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(suggestions.selectedIndex(), 3u);
    EXPECT_EQ(suggestions.selectedURL(), std::nullopt);
}

TEST(SuggestionsGui, CloseDetachesAndKeepsTheRows) {
    BarWindow w;
    chrome::SuggestionsPopup suggestions;
    // Closing a popup that is neither shown nor hung anywhere changes nothing.
    suggestions.close();
    EXPECT_FALSE(suggestions.isVisible());
    EXPECT_FALSE(suggestions.isAttached());

    suggestions.show(someSuggestions(2), w.bar);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.panel().get_mapped(); }));
    suggestions.moveSelection(+1);
    EXPECT_EQ(suggestions.selectedURL()->string(), "https://ostrel.example/");
    suggestions.close();
    EXPECT_FALSE(suggestions.isVisible());
    EXPECT_FALSE(suggestions.isAttached());
    EXPECT_EQ(suggestions.selectedIndex(), std::nullopt);
    EXPECT_EQ(suggestions.selectedURL(), std::nullopt);
    // Closing clears the selection but keeps the items and their rows.
    EXPECT_EQ(suggestions.items().size(), 2u);
    EXPECT_EQ(suggestions.rows().size(), 2u);

    // An empty list, or an anchor in no window, closes instead of showing.
    suggestions.show(someSuggestions(2), w.bar);
    ASSERT_TRUE(suggestions.isVisible());
    // An empty list closes the popup.
    suggestions.show({}, w.bar);
    EXPECT_FALSE(suggestions.isVisible());
    EXPECT_FALSE(suggestions.isAttached());
    suggestions.show(someSuggestions(2), w.bar);
    chrome::AddressBar loose;
    // This bar is in no window, so showing on it closes the popup and detaches it from the bar it
    // hung on before.
    suggestions.show(someSuggestions(2), loose);
    EXPECT_FALSE(suggestions.isVisible());
    EXPECT_FALSE(suggestions.isAttached());

    // The popup may outlive its anchor, and the anchor the popup.
    {
        // A second bar, appended to the window so it can anchor the popup.
        chrome::AddressBar second;
        w.column.append(second);
        ASSERT_TRUE(testsupport::runUntil([&] { return second.get_width() > 0; }));
        suggestions.show(someSuggestions(1), second);
        ASSERT_TRUE(suggestions.isAttached());
        // The anchor is removed from the window and then destroyed at the end of the block;
        // afterwards the popup reports itself detached.
        w.column.remove(second);
    }
    EXPECT_FALSE(suggestions.isAttached());
    {
        // This popup is destroyed while hanging on the window's bar.
        chrome::SuggestionsPopup shortLived;
        shortLived.show(someSuggestions(1), w.bar);
        ASSERT_TRUE(shortLived.isAttached());
    }
    // The earlier popup now hangs on no bar, so no popover left on the window's bar shows that the
    // destroyed one took its popover with it.
    int popovers = 0;
    for (Gtk::Widget* child = w.bar.get_first_child(); child; child = child->get_next_sibling())
        popovers += GTK_IS_POPOVER(child->gobj()) ? 1 : 0;
    EXPECT_EQ(popovers, 0);
}

TEST(SuggestionsGui, RowsShowPlainTextAndSayWhatTheyAre) {
    BarWindow w;
    chrome::SuggestionsPopup suggestions;
    std::vector<chrome::Suggestion> list = {
        {{"<b>Bold</b> & <i>co</i>", "https://example.com/?q=<b>", 0}, true},
        {{"", "http://example.org/page", 0}, false},
    };
    suggestions.show(list, w.bar);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.panel().get_mapped(); }));
    const chrome::SuggestionRow& bookmark = *suggestions.rows()[0];
    // Markup in titles and addresses is shown as text, since the label does not parse markup.
    EXPECT_FALSE(bookmark.label().get_use_markup());
    // The title and the address without its scheme are each wrapped in Unicode isolate marks and
    // joined by an em dash with two spaces on each side.
    EXPECT_EQ(bookmark.label().get_text(),
              "\u2068<b>Bold</b> & <i>co</i>\u2069  \u2014  \u2068example.com/?q=<b>\u2069");
    EXPECT_EQ(bookmark.label().get_ellipsize(), Pango::EllipsizeMode::END);
    EXPECT_EQ(platform::shownSymbolIcon(bookmark.icon()), "starred-symbolic");
    EXPECT_TRUE(const_cast<Gtk::Image&>(bookmark.icon()).has_css_class("bookmark"));
    // The accessible text names the kind of row, carries no isolate marks and otherwise matches
    // the shown text.
    EXPECT_EQ(bookmark.text().accessibilityLabel,
              "Bookmark: <b>Bold</b> & <i>co</i>  \u2014  example.com/?q=<b>");
    const chrome::SuggestionRow& history = *suggestions.rows()[1];
    EXPECT_EQ(platform::shownSymbolIcon(history.icon()), "document-open-recent-symbolic");
    // With an empty title, the full address takes the title's place before the dash.
    EXPECT_EQ(history.text().accessibilityLabel,
              "History: http://example.org/page  \u2014  example.org/page");
    // Rows do not take the focus, so it stays in the field while rows are clicked.
    EXPECT_FALSE(history.get_focusable());
}

TEST(SuggestionsInputGui, HidesWhileTheWindowIsInactive) {
    BarWindow w;
    ASSERT_TRUE(w.takesInput());
    chrome::SuggestionsPopup suggestions;
    w.bar.field().grab_focus();
    suggestions.show(someSuggestions(2), w.bar);
    ASSERT_TRUE(testsupport::runUntil([&] { return suggestions.panel().get_mapped(); }));
    suggestions.moveSelection(+1);

    // Another window comes to the front.
    Gtk::Window other;
    other.set_default_size(200, 100);
    other.present();
    ASSERT_TRUE(testsupport::runUntil([&] { return !w.window.is_active(); }));
    // While its window is inactive the popup is hidden but stays attached, and it keeps its
    // selection.
    EXPECT_FALSE(suggestions.isVisible());
    EXPECT_TRUE(suggestions.isAttached());
    EXPECT_EQ(suggestions.selectedIndex(), 0u);

    // Closing detaches it and clears the highlight; the next show orders it in again.
    suggestions.close();
    EXPECT_FALSE(suggestions.isAttached());
    EXPECT_EQ(suggestions.selectedIndex(), std::nullopt);
    other.hide();
    // The test window is made active again before showing, so the popup can appear at once.
    testsupport::activateWindow(w.window);
    ASSERT_TRUE(testsupport::runUntil([&] { return w.window.is_active(); }));
    suggestions.show(someSuggestions(2), w.bar);
    EXPECT_TRUE(suggestions.isVisible());
    EXPECT_TRUE(suggestions.isAttached());
}
