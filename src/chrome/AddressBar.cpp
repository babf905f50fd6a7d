/*
 * Builds the navigation bar's address capsule. Free functions decide the security glyph, the
 * star's look and the placement of glyph, field and star, and paint the capsule. The AddressBar
 * widget feeds them its state: page address, connection, focus, hovering and star visibility.
 * Measuring and allocating both go through addressBarLayout, so the width asked for matches the
 * room given. Focus is read back from the window by syncFocus, and presses on the glyph or margins
 * hand the focus to the field with its text selected.
 */
#include "chrome/AddressBar.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/AddressBarStyle.h"
#include "chrome/Painters.h"
#include "platform/Text.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

namespace {
// In pixels inside the addressBarHeight-high bar. With the star shown, the field ends 26 - 22 = 4
// before the star's left edge.
constexpr double glyphLeft = 11;
constexpr double glyphSize = 14;
constexpr double fieldAfterGlyph = 8;
constexpr double starRightInset = 4;
constexpr double starSize = 22;
constexpr double fieldBeforeStar = 26; // from the field's right edge to the star's right edge

const platform::SymbolConfiguration glyphSymbol{11, platform::SymbolWeight::medium};
const platform::SymbolConfiguration starSymbol{12, platform::SymbolWeight::medium};

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11, 10.4 gives 10.
int pixel(double value) {
    return static_cast<int>(std::lround(value));
}
} // namespace

// The checks run in order, so a focused field or a missing page shows the magnifying glass even on
// a refused certificate, and notSecure beats any scheme. The scheme is lowercased first, so
// "HTTPS" counts as https.
SecurityGlyph securityGlyph(Focused focused, const std::optional<platform::Url>& pageURL,
                            Connection connection) {
    if (focused == Focused::yes || !pageURL)
        return {"magnifyingglass", "Search"};
    if (connection == Connection::notSecure)
        return {"lock.slash", "Connection is not secure"};
    std::string scheme = platform::asciiLowercased(pageURL->scheme());
    if (scheme == "https")
        return {"lock.fill", "Secure connection"};
    // An extension's own page comes from its package, not over a connection.
    if (scheme == "chrome-extension")
        return {"puzzlepiece.extension", "Extension page"};
    return {"exclamationmark.triangle", "Connection is not encrypted"};
}

StarState starState(Bookmarked bookmarked, StarEnabled enabled) {
    const bool canUse = enabled == StarEnabled::yes;
    if (bookmarked == Bookmarked::yes)
        return {"star.fill", "Remove bookmark", Theme::accent, canUse};
    return {"star", "Bookmark this page", SystemColors::secondaryLabel, canUse};
}

// Uses addressBarHeight, not the allocated height. For example, width 300, fieldHeight 18, star
// shown: glyph at (11, 8) ending at 25; star at (274, 4) ending at 296; field from 33 to 296 - 26
// = 270, so 237 wide at y 6. A bar too narrow for the field gets width 0, never negative.
AddressBarLayout addressBarLayout(double width, double fieldHeight, StarButton star) {
    AddressBarLayout layout;
    const double height = addressBarHeight;
    layout.glyph = {glyphLeft, std::floor((height - glyphSize) / 2), glyphSize, glyphSize};
    layout.star = {width - starRightInset - starSize, std::floor((height - starSize) / 2), starSize,
                   starSize};
    const double fieldLeft = layout.glyph.right() + fieldAfterGlyph;
    const double fieldRight = layout.star.right() - (star == StarButton::shown ? fieldBeforeStar : 0);
    layout.field = {fieldLeft, std::floor((height - fieldHeight) / 2), std::max(0.0, fieldRight - fieldLeft),
                    fieldHeight};
    return layout;
}

void paintAddressBar(cairo_t* cr, double width, double height, Focused focused, Hovering hovering,
                     platform::ColorScheme scheme) {
    // Half the height as radius makes both ends full semicircles. Save and restore keep the source
    // and line width out of the caller's context.
    const double radius = height / 2;
    cairo_save(cr);
    roundedRectanglePath(cr, 0, 0, width, height, radius);
    if (focused == Focused::yes) {
        setSourceColor(cr, Theme::surface.resolve(scheme));
        cairo_fill(cr);
        // The ring lies just inside the capsule's edge.
        roundedRectanglePath(cr, 1, 1, width - 2, height - 2, radius - 1);
        // A 2-pixel stroke centred on a path inset by 1 covers 0 to 2, so the ring stays wholly
        // inside the capsule.
        cairo_set_line_width(cr, 2);
        setSourceColor(cr, Theme::accent.resolve(scheme));
        cairo_stroke(cr);
    } else {
        setSourceColor(cr, (hovering == Hovering::yes ? Theme::fieldHover : Theme::field).resolve(scheme));
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

AddressBar::AddressBar() {
    ensureAddressBarStyle();
    add_css_class("address-bar");
    set_overflow(Gtk::Overflow::HIDDEN);

    field_.add_css_class("address-field");
    field_.set_has_frame(false);
    field_.set_placeholder_text("Search or enter address");
    field_.set_input_purpose(Gtk::InputPurpose::URL);
    field_.set_input_hints(Gtk::InputHints::NO_SPELLCHECK);
    field_.set_width_chars(6);
    gtk_accessible_update_property(GTK_ACCESSIBLE(field_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Address and search", -1);
    // The focus report comes while the focus is still moving; the check is repeated once
    // the main loop has finished the move.
    field_.onFocusChange = [this](bool) { fieldFocusChanged(); };
    // Children are parented directly to the bar, which is why the destructor must unparent them.
    field_.set_parent(*this);

    glyph_.add_css_class("address-glyph");
    glyph_.set_size_request(static_cast<int>(glyphSize), static_cast<int>(glyphSize));
    glyph_.set_parent(*this);

    star_.add_css_class("address-star");
    StarState star = starState(Bookmarked::no, StarEnabled::yes);
    // The star starts as not bookmarked and usable, until the owner calls setBookmarked.
    star_.applyRecipe(star.symbol, starSymbol, star.text);
    star_.setCornerRadius(11);
    star_.set_size_request(static_cast<int>(starSize), static_cast<int>(starSize));
    // In the Tab order after the field, as the toolbar's buttons are.
    star_.set_focusable(true);
    star_.set_parent(*this);

    motion_ = Gtk::EventControllerMotion::create();
    // Member functions, not lambdas: they disconnect themselves when the bar goes away,
    // even if its owner lets the toolkit's side of it live on in a window a moment longer.
    motion_->signal_enter().connect(sigc::mem_fun(*this, &AddressBar::pointerEntered));
    motion_->signal_leave().connect(sigc::mem_fun(*this, &AddressBar::pointerLeft));
    add_controller(motion_);

    click_ = Gtk::GestureClick::create();
    click_->set_button(GDK_BUTTON_PRIMARY);
    click_->signal_pressed().connect(sigc::mem_fun(*this, &AddressBar::pressed));
    add_controller(click_);

    // The capsule's colours are resolved at paint time, so a scheme change needs only a redraw.
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &AddressBar::queue_draw));
    updateGlyph();
}

// Unparenting removes the first child, so each pass of the loop reaches the next one until none is
// left.
AddressBar::~AddressBar() {
    // Every child, including a popup hung under the bar by its owner.
    while (Gtk::Widget* child = get_first_child())
        child->unparent();
}

void AddressBar::setPageURL(std::optional<platform::Url> url, Connection connection) {
    pageURL_ = std::move(url);
    connection_ = connection;
    // Only the glyph depends on the address here; the capsule needs no redraw.
    updateGlyph();
}

void AddressBar::syncFocus() {
    bool now = false;
    // A bar that is not in a window counts as unfocused. A focus on any descendant of the field,
    // such as its inner text, counts as the field's.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
        Gtk::Widget* focus = window->get_focus();
        now = focus && (focus == &field_ || focus->is_ancestor(field_));
    }
    // Skipping unchanged states avoids a redraw and a glyph reload on every focus report.
    if (now == isFocused_)
        return;
    isFocused_ = now;
    queue_draw();
    updateGlyph();
}

void AddressBar::setShowsBookmarkButton(bool shows) {
    showsBookmarkButton_ = shows;
    star_.set_visible(shows);
    // The horizontal size request depends on starPlacement, so the bar must be measured again.
    queue_resize();
}

void AddressBar::setBookmarked(Bookmarked bookmarked, StarEnabled enabled) {
    StarState state = starState(bookmarked, enabled);
    bookmarked_ = bookmarked == Bookmarked::yes;
    star_.applyRecipe(state.symbol, starSymbol, state.text);
    // The "bookmarked" class is what gives the star the accent tint in the address bar style
    // sheet.
    if (bookmarked_)
        star_.add_css_class("bookmarked");
    else
        star_.remove_css_class("bookmarked");
    star_.setEnabled(state.enabled);
}

void AddressBar::updateGlyph() {
    SecurityGlyph glyph = securityGlyph(isFocused_ ? Focused::yes : Focused::no, pageURL_, connection_);
    platform::setSymbolImage(glyph_, glyph.symbol, glyphSymbol, glyph.description);
    glyph_.set_tooltip_text(glyph.description);
}

void AddressBar::fieldFocusChanged() {
    syncFocus();
    // The idle check catches the state after the focus move has settled; syncFocus ignores it when
    // nothing changed.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AddressBar::syncFocus));
}

void AddressBar::pointerEntered(double, double) {
    setHovering(true);
}

void AddressBar::pointerLeft() {
    setHovering(false);
}

void AddressBar::setHovering(bool hovering) {
    // Redraws only on a real change of state.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    queue_draw();
}

void AddressBar::pressed(int, double x, double y) {
    // Presses on the field and the star are theirs; this is the glyph and the margins.
    if (Gtk::Widget* target = pick(x, y, Gtk::PickFlags::DEFAULT)) {
        for (Gtk::Widget* own : {static_cast<Gtk::Widget*>(&field_), static_cast<Gtk::Widget*>(&star_)})
            if (target == own || target->is_ancestor(*own))
                return;
    }
    // When the field already has the focus, a margin click leaves the caret and selection alone.
    if (!get_root() || field_.hasFieldFocus())
        return;
    // Claiming the sequence keeps other gestures from also acting on this press.
    click_->set_state(Gtk::EventSequenceState::CLAIMED);
    field_.grab_focus();
    field_.selectAll();
}

Gtk::SizeRequestMode AddressBar::get_request_mode_vfunc() const {
    // The bar's width does not depend on its height, or the reverse.
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void AddressBar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = -1;
    naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        // The height is fixed whatever the field asks for.
        minimum = natural = addressBarHeight;
        return;
    }
    int fieldMinimum = 0;
    int fieldNatural = 0;
    int ignored = 0;
    field_.measure(Gtk::Orientation::HORIZONTAL, -1, fieldMinimum, fieldNatural, ignored, ignored);
    // The room the bar keeps around the field: everything left and right of it.
    constexpr double probe = 1000;
    const int around = pixel(probe - addressBarLayout(probe, 0, starPlacement()).field.width);
    minimum = fieldMinimum + around;
    natural = fieldNatural + around;
}

void AddressBar::size_allocate_vfunc(int width, int height, int) {
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    field_.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    // The field gets its natural height; the height handed to the bar is not used, as the layout
    // assumes addressBarHeight.
    AddressBarLayout layout = addressBarLayout(width, natural, starPlacement());
    // Hidden children, such as a hidden star, get no allocation. Widths never fall below the
    // child's own minimum, which the toolkit expects.
    auto place = [](Gtk::Widget& child, const LayoutRect& rect) {
        if (!child.get_visible())
            return;
        int childMinimum = 0;
        int childNatural = 0;
        int unused = 0;
        child.measure(Gtk::Orientation::HORIZONTAL, -1, childMinimum, childNatural, unused, unused);
        Gtk::Allocation allocation(pixel(rect.x), pixel(rect.y), std::max(pixel(rect.width), childMinimum),
                                   pixel(rect.height));
        child.size_allocate(allocation, -1);
    };
    place(field_, layout.field);
    place(glyph_, layout.glyph);
    place(star_, layout.star);
    // A popup hung under the bar follows it.
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        if (GTK_IS_POPOVER(child->gobj()))
            gtk_popover_present(GTK_POPOVER(child->gobj()));
}

void AddressBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    // The capsule is painted into the snapshot first, so the glyph, field and star added after it
    // draw on top.
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    paintAddressBar(cr, width, height, isFocused_ ? Focused::yes : Focused::no,
                    hovering_ ? Hovering::yes : Hovering::no, currentScheme());
    cairo_destroy(cr);
    snapshot_child(glyph_, snapshot);
    snapshot_child(field_, snapshot);
    snapshot_child(star_, snapshot);
}

} // namespace chrome
