// The address bar's and the suggestions popup's rules, without a display: the security
// glyph, the star, the layout, the capsule and highlight painters, the popup geometry,
// the highlight moves, the pointer filter and the row texts.
#include <gtest/gtest.h>

#include "Canvas.h"

#include <cairo.h>
#include <gdk/gdkkeysyms.h>

#include "chrome/AddressBar.h"
#include "chrome/AddressField.h"
#include "chrome/PointerHover.h"
#include "chrome/SuggestionRow.h"
#include "chrome/SuggestionRules.h"

using chrome::Rgba;
using platform::ColorScheme;

namespace {

::testing::AssertionResult looksLike(const Rgba& pixel, const Rgba& color) {
    const double tolerance = 3.5 / 255;
    bool alphaMatches = std::abs(pixel.alpha - color.alpha) <= tolerance;
    bool colourMatches =
        color.alpha == 0 || (std::abs(pixel.red - color.red) <= tolerance * 4 / color.alpha &&
                             std::abs(pixel.green - color.green) <= tolerance * 4 / color.alpha &&
                             std::abs(pixel.blue - color.blue) <= tolerance * 4 / color.alpha);
    if (alphaMatches && colourMatches)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ", " << pixel.alpha
           << ") is not (" << color.red << ", " << color.green << ", " << color.blue << ", " << color.alpha
           << ")";
}

const Rgba clear{0, 0, 0, 0};
} // namespace

// When focused, the glyph is always the search glyph, whatever the page. Unfocused, "https" shows
// the lock and "chrome-extension" the extension glyph, in any letter case. Every other scheme
// shows the open warning, including "httpsx", so the match is on the whole scheme and not a
// prefix. With no page at all, the glyph is the search glyph.
TEST(AddressBar, SecurityGlyphFollowsFocusAndScheme) {
    const chrome::SecurityGlyph search{"magnifyingglass", "Search"};
    const chrome::SecurityGlyph lock{"lock.fill", "Secure connection"};
    const chrome::SecurityGlyph open{"exclamationmark.triangle", "Connection is not encrypted"};
    const chrome::SecurityGlyph extension{"puzzlepiece.extension", "Extension page"};
    constexpr auto focused = chrome::Focused::yes;
    constexpr auto notFocused = chrome::Focused::no;
    struct Case {
        chrome::Focused focused;
        const char* url; // nullptr: no page
        chrome::SecurityGlyph glyph;
    } cases[] = {
        {notFocused, nullptr, search},
        {focused, nullptr, search},
        {focused, "https://example.com/", search},
        {notFocused, "https://example.com/", lock},
        {notFocused, "HTTPS://EXAMPLE.COM/", lock},
        {notFocused, "http://example.com/", open},
        {notFocused, "file:///home/user/page.html", open},
        {notFocused, "data:text/html,<p>hi</p>", open},
        {notFocused, "about:blank", open},
        {notFocused, "httpsx://example.com/", open},
        {notFocused, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/options.html", extension},
        {notFocused, "CHROME-EXTENSION://abcdefghijklmnopabcdefghijklmnop/", extension},
        {focused, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/options.html", search},
    };
    for (const Case& c : cases) {
        // The URL stays empty for the nullptr cases, so securityGlyph receives std::nullopt for
        // "no page" rather than a parsed URL.
        std::optional<platform::Url> url;
        if (c.url) {
            url = platform::Url::parse(c.url);
            // Stops the case if parsing fails, so a failure here points at Url::parse and not at
            // securityGlyph.
            ASSERT_TRUE(url) << c.url;
        }
        EXPECT_EQ(chrome::securityGlyph(c.focused, url), c.glyph)
            << (c.url ? c.url : "no page") << (c.focused == focused ? " focused" : "");
    }
    // A connection known not to be secure is never shown with the lock.
    const chrome::SecurityGlyph notSecure{"lock.slash", "Connection is not secure"};
    auto https = platform::Url::parse("https://example.com/");
    // The connection argument outranks the scheme: an https page reported as notSecure gets
    // lock.slash instead of the lock.
    EXPECT_EQ(chrome::securityGlyph(notFocused, https, chrome::Connection::notSecure), notSecure);
    // Focus still wins over the connection state: the focused bar shows the search glyph even for
    // a not-secure connection.
    EXPECT_EQ(chrome::securityGlyph(focused, https, chrome::Connection::notSecure), search);
}

// Symbol, text and tint depend only on whether the page is bookmarked; the enabled flag is passed
// through to state.enabled and changes nothing else.
TEST(AddressBar, StarStates) {
    constexpr auto marked = chrome::Bookmarked::yes;
    constexpr auto plain = chrome::Bookmarked::no;
    constexpr auto enabled = chrome::StarEnabled::yes;
    constexpr auto disabled = chrome::StarEnabled::no;
    struct Case {
        chrome::Bookmarked bookmarked;
        chrome::StarEnabled enabled;
        const char* symbol;
        const char* text;
        chrome::DynamicColor tint;
    } cases[] = {
        {plain, enabled, "star", "Bookmark this page", chrome::SystemColors::secondaryLabel},
        {plain, disabled, "star", "Bookmark this page", chrome::SystemColors::secondaryLabel},
        {marked, enabled, "star.fill", "Remove bookmark", chrome::Theme::accent},
        {marked, disabled, "star.fill", "Remove bookmark", chrome::Theme::accent},
    };
    for (const Case& c : cases) {
        chrome::StarState state = chrome::starState(c.bookmarked, c.enabled);
        EXPECT_EQ(state.symbol, c.symbol);
        EXPECT_EQ(state.text, c.text);
        // The tint is compared one scheme variant at a time, light and then dark.
        EXPECT_EQ(state.tint.light, c.tint.light);
        EXPECT_EQ(state.tint.dark, c.tint.dark);
        EXPECT_EQ(state.enabled, c.enabled == enabled);
    }
}

// Worked through for width 400 with the star: the star sits at 400 - 26 = 374 and the field starts
// at 33. The field is 337 wide, so it ends at 370, 4 before the star. Without the star it is 363
// wide, ending at 396, 4 before the bar's edge.
TEST(AddressBar, LayoutAndTheFieldsRightEdge) {
    using chrome::LayoutRect;
    constexpr auto shown = chrome::StarButton::shown;
    constexpr auto hidden = chrome::StarButton::hidden;
    struct Case {
        double width;
        double fieldHeight;
        chrome::StarButton star;
        LayoutRect field;
    } cases[] = {
        // The field ends 26 before the star's right edge (4 before the star), or 4 before
        // the bar's edge without the star.
        {400, 18, shown, {33, 6, 337, 18}},
        {400, 18, hidden, {33, 6, 363, 18}},
        {640, 17, shown, {33, 6, 577, 17}},
        {640, 17, hidden, {33, 6, 603, 17}},
        // Narrower than the fixed parts: the field is squeezed to nothing.
        {50, 18, shown, {33, 6, 0, 18}},
    };
    for (const Case& c : cases) {
        chrome::AddressBarLayout layout = chrome::addressBarLayout(c.width, c.fieldHeight, c.star);
        // The glyph rectangle is fixed and does not depend on width, field height or the star.
        EXPECT_EQ(layout.glyph, (LayoutRect{11, 8, 14, 14})) << c.width;
        // The star's rectangle is computed the same way even when the star is hidden; only the
        // field's width reacts to StarButton.
        EXPECT_EQ(layout.star, (LayoutRect{c.width - 26, 4, 22, 22})) << c.width;
        EXPECT_EQ(layout.field, c.field) << c.width << (c.star == shown ? " with the star" : "");
        // When the width is clamped to zero (width 50: 50 - 30 - 33 is negative), the field's
        // right edge is its left edge at 33. The edge-distance check would not hold there, so it
        // is skipped.
        if (c.field.width > 0) {
            EXPECT_EQ(c.width - layout.field.right(), c.star == shown ? 30 : 4);
        }
    }
}

// Unfocused, the ring has the same colour as the fill, and hovering changes only the fill.
// Focused, the fill becomes the surface colour with an accent ring, and hovering no longer
// matters.
TEST(AddressBar, CapsuleAtRestHoveredAndFocused) {
    using namespace chrome;
    constexpr auto inField = Focused::yes;
    constexpr auto rest = Focused::no;
    constexpr auto over = Hovering::yes;
    constexpr auto away = Hovering::no;
    struct Case {
        Focused focused;
        Hovering hovering;
        ColorScheme scheme;
        Rgba inside;
        Rgba edge; // on the top edge, in the middle
    } cases[] = {
        {rest, away, ColorScheme::light, Theme::field.light, Theme::field.light},
        {rest, over, ColorScheme::light, Theme::fieldHover.light, Theme::fieldHover.light},
        {inField, away, ColorScheme::light, Theme::surface.light, Theme::accent.light},
        {inField, over, ColorScheme::light, Theme::surface.light, Theme::accent.light},
        {rest, away, ColorScheme::dark, Theme::field.dark, Theme::field.dark},
        {rest, over, ColorScheme::dark, Theme::fieldHover.dark, Theme::fieldHover.dark},
        {inField, over, ColorScheme::dark, Theme::surface.dark, Theme::accent.dark},
    };
    for (const Case& c : cases) {
        // A fresh transparent canvas per case, so the clear-corner checks see only what this paint
        // call drew.
        Canvas canvas(300, 30);
        paintAddressBar(canvas.cr(), 300, 30, c.focused, c.hovering, c.scheme);
        SCOPED_TRACE(::testing::Message()
                     << (c.focused == inField) << (c.hovering == over) << (c.scheme == ColorScheme::dark));
        EXPECT_TRUE(looksLike(canvas.at(150, 15), c.inside));
        // Rows 0 and 1 carry the edge colour while row 3 is already the fill, so the ring is about
        // two pixels thick.
        EXPECT_TRUE(looksLike(canvas.at(150, 0), c.edge));
        EXPECT_TRUE(looksLike(canvas.at(150, 1), c.edge));
        // Two pixels in, the ring has ended.
        EXPECT_TRUE(looksLike(canvas.at(150, 3), c.inside));
        // A capsule: the corners stay empty, the ends are round.
        EXPECT_TRUE(looksLike(canvas.at(0, 0), clear));
        // Both opposite corners are checked, so the rounding shows at the top left and the bottom
        // right.
        EXPECT_TRUE(looksLike(canvas.at(299, 29), clear));
        // At half height the round end reaches within one pixel of the left edge, so x = 1 is
        // already on the ring.
        EXPECT_TRUE(looksLike(canvas.at(1, 15), c.edge));
    }
}

// Up and Down, on the main keys or the keypad, move the highlight; Return or keypad Enter accepts;
// Escape cancels. Any other key maps to no command.
TEST(AddressField, CommandKeys) {
    using chrome::FieldCommand;
    // No modifier bits set, the plain key press.
    const auto none = Gdk::ModifierType(0);
    struct Case {
        unsigned keyval;
        Gdk::ModifierType state;
        std::optional<FieldCommand> command;
    } cases[] = {
        {GDK_KEY_Up, none, FieldCommand::moveUp},
        {GDK_KEY_KP_Up, none, FieldCommand::moveUp},
        {GDK_KEY_Down, none, FieldCommand::moveDown},
        {GDK_KEY_KP_Down, none, FieldCommand::moveDown},
        {GDK_KEY_Return, none, FieldCommand::accept},
        {GDK_KEY_KP_Enter, none, FieldCommand::accept},
        {GDK_KEY_Escape, none, FieldCommand::cancel},
        // Caps Lock changes nothing; held modifiers keep the key's editing meaning.
        {GDK_KEY_Down, Gdk::ModifierType::LOCK_MASK, FieldCommand::moveDown},
        {GDK_KEY_Up, Gdk::ModifierType::SHIFT_MASK, std::nullopt},
        {GDK_KEY_Down, Gdk::ModifierType::CONTROL_MASK, std::nullopt},
        {GDK_KEY_Return, Gdk::ModifierType::ALT_MASK, std::nullopt},
        {GDK_KEY_Escape, Gdk::ModifierType::SUPER_MASK, std::nullopt},
        {GDK_KEY_Left, none, std::nullopt},
        {GDK_KEY_Tab, none, std::nullopt},
        {GDK_KEY_a, none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome::fieldCommandForKey(c.keyval, c.state), c.command) << c.keyval;
}

// Worked numbers: the popup starts anchorHeight + 6 below the anchor (30 + 6 = 36) and matches the
// anchor's width. Its height is 30 per row plus 10, so 1 row gives 40, 6 give 190 and 3 give 100.
TEST(Suggestions, PopupGeometryHangsUnderTheAnchor) {
    struct Case {
        int anchorWidth;
        int anchorHeight;
        std::size_t rows;
        chrome::PopupGeometry geometry;
    } cases[] = {
        {500, 30, 1, {0, 36, 500, 40}},
        {500, 30, 6, {0, 36, 500, 190}},
        {731, 30, 3, {0, 36, 731, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome::suggestionsPopupGeometry(c.anchorWidth, c.anchorHeight, c.rows), c.geometry)
            << c.rows;
}

// Stepping past either end clears the highlight instead of wrapping, and the next step from
// nothing starts again at the far end. A delta of zero from nothing picks the last row, like Up.
// With no rows the result is always nothing.
TEST(Suggestions, MovingTheHighlight) {
    constexpr auto none = std::nullopt;
    struct Case {
        std::optional<std::size_t> from;
        int delta;
        std::size_t rows;
        std::optional<std::size_t> to;
    } cases[] = {
        {none, +1, 6, 0}, // Down with nothing highlighted starts at the top
        {none, -1, 6, 5}, // Up starts at the bottom
        {none, 0, 6, 5},     {0, +1, 6, 1},       {3, -1, 6, 2},
        {5, +1, 6, none}, // off the bottom: nothing highlighted
        {0, -1, 6, none}, // off the top
        {2, +3, 6, 5},       {2, +4, 6, none},    {0, +1, 1, none},
        {none, +1, 1, 0},    {none, +1, 0, none}, // no rows: nothing changes
        {none, -1, 0, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome::movedSelection(c.from, c.delta, c.rows), c.to)
            << (c.from ? std::to_string(*c.from) : "none") << " " << c.delta << " " << c.rows;
    // A second Down after falling off the bottom starts again at the top.
    std::optional<std::size_t> selection = chrome::movedSelection(2, +1, 3);
    EXPECT_EQ(selection, std::nullopt);
    EXPECT_EQ(chrome::movedSelection(selection, +1, 3), 0u);
}

// Rows begin 5 below the top and are 30 tall, so the row is (y - 5) / 30. For example y = 35 gives
// row 1 and y = 184.9 gives row 5. Here y = 185 would be row 6, past 6 rows, so it gives nothing,
// as do y below 5 and y = 36 with a single row.
TEST(Suggestions, RowUnderThePointer) {
    struct Case {
        double y;
        std::size_t rows;
        std::optional<std::size_t> row;
    } cases[] = {
        {0, 6, std::nullopt},
        {4.9, 6, std::nullopt},
        {5, 6, 0},
        {34.9, 6, 0},
        {35, 6, 1},
        {184.9, 6, 5},
        {185, 6, std::nullopt},
        {36, 1, std::nullopt},
        {-3, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chrome::suggestionRowAt(c.y, c.rows), c.row) << c.y;
}

// A highlight comes only from a move that enters a row. A pointer that is still, or that barely
// shifts from where it was when the popup opened, highlights nothing. Staying inside a row already
// entered also reports nothing, while leaving, crossing an inset, or a reset makes the same row
// count as entered again.
TEST(Suggestions, OnlyRealPointerMotionHighlights) {
    // Positions on the sheet; in the window the sheet starts at (12, 46).
    struct Step {
        // move feeds a pointer position, leave reports the pointer leaving, and reset reopens the
        // popup at a given pointer position.
        enum { move, leave, reset } kind;
        double x, y;
        // Expected result of the step. For leave and reset it must be nothing, since only a move
        // produces a highlight.
        std::optional<std::size_t> highlight;
    };
    struct Case {
        const char* name;
        std::optional<chrome::PointerHover::Point> pointerAtOpening; // on the sheet
        std::vector<Step> steps;
    } cases[] = {
        {"a still pointer under a popup that opens highlights nothing",
         chrome::PointerHover::Point{40, 20},
         {{Step::move, 40, 20, std::nullopt}, {Step::move, 40.2, 20, std::nullopt}}},
        {"moving after the opening highlights the row entered, once",
         chrome::PointerHover::Point{40, 20},
         {{Step::move, 40, 20, std::nullopt},
          {Step::move, 41, 20, 0},
          {Step::move, 60, 22, std::nullopt},
          {Step::move, 60, 40, 1}}},
        {"the first report of a real motion counts when the place at opening is known",
         chrome::PointerHover::Point{40, 20},
         {{Step::move, 44, 21, 0}}},
        {"without the place at opening, the first report is the origin",
         std::nullopt,
         {{Step::move, 40, 20, std::nullopt}, {Step::move, 40, 20, std::nullopt}, {Step::move, 40, 50, 1}}},
        {"coming in from outside highlights at once",
         chrome::PointerHover::Point{200, -40},
         {{Step::move, 200, 8, 0}}},
        {"leaving and coming back into the same row highlights it again",
         chrome::PointerHover::Point{10, 100},
         {{Step::move, 10, 12, 0}, {Step::leave, 0, 0, std::nullopt}, {Step::move, 10, 12, 0}}},
        {"the insets highlight nothing, and the row below them is entered afresh",
         chrome::PointerHover::Point{10, 100},
         {{Step::move, 10, 12, 0}, {Step::move, 10, 2, std::nullopt}, {Step::move, 10, 12, 0}}},
        {"a popup shown again forgets the motion",
         chrome::PointerHover::Point{10, 100},
         {{Step::move, 10, 40, 1},
          {Step::reset, 10, 40, std::nullopt},
          {Step::move, 10, 40, std::nullopt},
          {Step::move, 10, 41, 1}}},
    };
    // The sheet is offset by (12, 46) in the window, as the case comment says. PointerHover sees
    // window coordinates, while the y handed separately to moved stays in sheet coordinates for
    // picking the row.
    auto inWindow = [](double x, double y) { return chrome::PointerHover::Point{x + 12, y + 46}; };
    for (const Case& c : cases) {
        chrome::PointerHover hover;
        std::optional<chrome::PointerHover::Point> opening;
        if (c.pointerAtOpening)
            opening = inWindow(c.pointerAtOpening->x, c.pointerAtOpening->y);
        // Starts each case with the pointer's place at opening, or with no place, in which case
        // the first reported move becomes the origin.
        hover.reset(opening);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<std::size_t> highlight;
            // moved takes the window point, the sheet y and 6 rows. It returns a row only when
            // that report counts as a real motion into a row not already entered.
            if (step.kind == Step::move)
                highlight = hover.moved(inWindow(step.x, step.y), step.y, 6);
            else if (step.kind == Step::leave)
                hover.left();
            else
                hover.reset(inWindow(step.x, step.y));
            EXPECT_EQ(highlight, step.highlight) << c.name << ", step " << i;
        }
    }
}

TEST(Suggestions, RowTexts) {
    // Em dash padded with two spaces on each side, placed between title and address in both the
    // accessibility label and the visible label.
    const std::string dash = "  \u2014  ";
    struct Case {
        const char* name;
        // Built as a record of title, URL and a number, then the bookmark flag; the flag picks the
        // star.fill or clock icon and the "Bookmark" or "History" prefix.
        chrome::Suggestion suggestion;
        std::string title;
        std::string address;
        const char* icon;
        // The rules shown by the cases below: an empty title falls back to the full URL, and only
        // a leading http or https scheme is removed from the address, in any case. Markup stays as
        // literal text. Each control character, including the CR and LF of a line break and the
        // tab, becomes one space, and an invalid byte becomes U+FFFD.
        std::string accessibility;
    } cases[] = {
        {"history row",
         {{"Example Domain", "https://example.com/", 0}, false},
         "Example Domain",
         "example.com/",
         "clock",
         "History: Example Domain" + dash + "example.com/"},
        {"bookmark row",
         {{"News", "http://news.example.org/today", 0}, true},
         "News",
         "news.example.org/today",
         "star.fill",
         "Bookmark: News" + dash + "news.example.org/today"},
        {"an empty title shows the address twice",
         {{"", "https://example.com/a?b=1", 0}, false},
         "https://example.com/a?b=1",
         "example.com/a?b=1",
         "clock",
         "History: https://example.com/a?b=1" + dash + "example.com/a?b=1"},
        {"only the leading scheme goes: an address in the query stays as it is",
         {{"Jump", "https://example.com/go?to=http://other.example/&via=https://third.example/", 0}, false},
         "Jump",
         "example.com/go?to=http://other.example/&via=https://third.example/",
         "clock",
         "History: Jump" + dash + "example.com/go?to=http://other.example/&via=https://third.example/"},
        {"a scheme in capitals goes too",
         {{"Loud", "HTTPS://EXAMPLE.COM/", 0}, false},
         "Loud",
         "EXAMPLE.COM/",
         "clock",
         "History: Loud" + dash + "EXAMPLE.COM/"},
        {"other schemes stay",
         {{"Notes", "file:///home/user/notes.html", 0}, true},
         "Notes",
         "file:///home/user/notes.html",
         "star.fill",
         "Bookmark: Notes" + dash + "file:///home/user/notes.html"},
        {"markup in a title is plain text",
         {{"<b>Bold</b> &amp; <span foreground='red'>co</span>", "https://example.com/", 0}, false},
         "<b>Bold</b> &amp; <span foreground='red'>co</span>",
         "example.com/",
         "clock",
         "History: <b>Bold</b> &amp; <span foreground='red'>co</span>" + dash + "example.com/"},
        {"line breaks, tabs and invalid bytes in a title",
         {{"Line one\nline two\r\n\ttabbed\x7f\xff end", "https://example.com/", 0}, false},
         "Line one line two   tabbed \uFFFD end",
         "example.com/",
         "clock",
         "History: Line one line two   tabbed \uFFFD end" + dash + "example.com/"},
    };
    for (const Case& c : cases) {
        chrome::SuggestionRowText text = chrome::suggestionRowText(c.suggestion);
        EXPECT_EQ(text.title, c.title) << c.name;
        EXPECT_EQ(text.address, c.address) << c.name;
        EXPECT_EQ(text.iconSymbol, c.icon) << c.name;
        EXPECT_EQ(text.iconDescription, c.suggestion.isBookmark ? "Bookmark" : "History") << c.name;
        EXPECT_EQ(text.accessibilityLabel, c.accessibility) << c.name;
        // The label holds both parts, each isolated; the address part starts at its offset.
        std::string label = text.labelText();
        // Each part is wrapped in FIRST STRONG ISOLATE (U+2068) and POP DIRECTIONAL ISOLATE
        // (U+2069). This keeps a right-to-left title from reordering the address around the dash.
        EXPECT_EQ(label, "\u2068" + c.title + "\u2069" + dash + "\u2068" + c.address + "\u2069") << c.name;
        // addressOffset is a byte index into labelText where the address's opening isolate begins,
        // so substr from there yields exactly the wrapped address.
        EXPECT_EQ(label.substr(text.addressOffset()), "\u2068" + c.address + "\u2069") << c.name;
    }
}

TEST(Suggestions, LongTextsAreCutForDisplayOnly) {
    // Ten megabytes of title, and one just over the limit in characters that take
    // several bytes and combine.
    chrome::Suggestion huge{
        {std::string(10'000'000, 'T'), "https://example.com/" + std::string(50'000, 'p'), 0}, false};
    chrome::SuggestionRowText text = chrome::suggestionRowText(huge);
    // The cut keeps suggestionTextLimit characters and appends an ellipsis.
    EXPECT_EQ(text.title, std::string(chrome::suggestionTextLimit, 'T') + "\u2026");
    // The 12 characters of "example.com/" count toward the limit, so only limit - 12 'p's remain
    // before the ellipsis.
    EXPECT_EQ(text.address, "example.com/" + std::string(chrome::suggestionTextLimit - 12, 'p') + "\u2026");
    // Cutting happens on the display copy only; the suggestion's stored title keeps all ten
    // million bytes.
    EXPECT_EQ(huge.record.title.size(), 10'000'000u);

    std::string accents;
    for (std::size_t i = 0; i < chrome::suggestionTextLimit + 1; ++i)
        accents += "e\u0301"; // e and a combining acute: one character
    std::string cut = chrome::displayText(accents, chrome::suggestionTextLimit);
    // Each "e" plus combining acute is 3 bytes but one character, so limit characters are limit *
    // 3 bytes. The one extra character pushes the string over and triggers the cut, which never
    // splits a base letter from its accent.
    EXPECT_EQ(cut, accents.substr(0, chrome::suggestionTextLimit * 3) + "\u2026");
    // 30 bytes are 10 such characters, well under the limit, so the text comes back unchanged with
    // no ellipsis.
    EXPECT_EQ(chrome::displayText(accents.substr(0, 30), chrome::suggestionTextLimit), accents.substr(0, 30));

    // A cut in the middle of a long run of multi-byte characters keeps valid UTF-8.
    std::string wide;
    // U+6F22 takes 3 bytes in UTF-8, so keeping 10 characters keeps 30 bytes.
    for (int i = 0; i < 20'000; ++i)
        wide += "\u6F22";
    std::string shown = chrome::displayText(wide, 10);
    EXPECT_EQ(shown, wide.substr(0, 30) + "\u2026");
}

// The highlight fills the row with the selection colour for the scheme. It is inset 5 pixels from
// the left and right and 1 pixel from the top and bottom, with rounded corners.
TEST(Suggestions, HighlightPainter) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Canvas canvas(400, 30);
        chrome::paintSuggestionHighlight(canvas.cr(), 400, 30, scheme);
        Rgba selection = chrome::Theme::selection.resolve(scheme);
        EXPECT_TRUE(looksLike(canvas.at(200, 15), selection));
        EXPECT_TRUE(looksLike(canvas.at(5, 15), selection));
        EXPECT_TRUE(looksLike(canvas.at(394, 15), selection));
        EXPECT_TRUE(looksLike(canvas.at(200, 1), selection));
        EXPECT_TRUE(looksLike(canvas.at(200, 28), selection));
        // Inset 5 left and right, 1 top and bottom, with round corners.
        EXPECT_TRUE(looksLike(canvas.at(4, 15), clear));
        EXPECT_TRUE(looksLike(canvas.at(395, 15), clear));
        EXPECT_TRUE(looksLike(canvas.at(200, 0), clear));
        EXPECT_TRUE(looksLike(canvas.at(200, 29), clear));
        // (5, 1) is the exact corner of the inset rectangle; it stays clear because the corner is
        // rounded off.
        EXPECT_TRUE(looksLike(canvas.at(5, 1), clear));
    }
}
