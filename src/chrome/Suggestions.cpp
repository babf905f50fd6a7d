/*
 * Runs the address suggestions popup: a non-modal Gtk::Popover hung under an anchor widget,
 * holding a fixed-size List of SuggestionRow buttons. show rebuilds the rows for each set of
 * suggestions, sizes the sheet from the geometry rules and attaches the popover to the anchor,
 * watching the anchor's destruction and its window's activity; close and detach take it down.
 * Keyboard moves and pointer hovers, the latter filtered by PointerHover, write one shared
 * selectedIndex_, which refreshHighlight pushes to every row. A click goes through choose, which
 * turns the record's address into a Url for onChoose.
 */
#include "chrome/Suggestions.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include "chrome/AddressBarStyle.h"
#include "chrome/Painters.h"
#include "platform/Text.h"
#include "platform/toolkit/Symbols.h"

namespace chrome {

PopupGeometry suggestionsPopupGeometry(int anchorWidth, int anchorHeight, std::size_t rowCount) {
    // Rows are stacked with no spacing: n rows need n × 30 plus 5 above and 5 below.
    return {0, anchorHeight + suggestionsGap, anchorWidth,
            static_cast<int>(rowCount) * suggestionRowHeight + 2 * suggestionsInset};
}

std::optional<std::size_t> movedSelection(std::optional<std::size_t> selected, int delta,
                                          std::size_t rowCount) {
    // With no rows the selection is returned as it came.
    if (rowCount == 0)
        return selected;
    if (!selected)
        return delta > 0 ? 0 : rowCount - 1;
    long long moved = static_cast<long long>(*selected) + delta;
    if (moved < 0 || moved >= static_cast<long long>(rowCount))
        return std::nullopt;
    return static_cast<std::size_t>(moved);
}

std::optional<std::size_t> suggestionRowAt(double y, std::size_t rowCount) {
    double offset = y - suggestionsInset;
    if (!(offset >= 0))
        return std::nullopt;
    auto row = static_cast<std::size_t>(std::floor(offset / suggestionRowHeight));
    if (row >= rowCount)
        return std::nullopt;
    return row;
}

void PointerHover::reset(std::optional<Point> pointer) {
    // The pointer's position when the popup was shown, or none when it was off the window; motion
    // is measured from this point.
    origin_ = pointer;
    moving_ = false;
    // Clearing the last row makes the first real motion report whatever row is under the pointer.
    row_.reset();
}

std::optional<std::size_t> PointerHover::moved(Point inWindow, double sheetY, std::size_t rowCount) {
    // With no position known at reset, the first event only records the origin and highlights
    // nothing.
    if (!origin_) {
        origin_ = inWindow;
        return std::nullopt;
    }
    if (!moving_) {
        // Coordinates come through two conversions; half a pixel is no motion.
        if (std::abs(inWindow.x - origin_->x) < 0.5 && std::abs(inWindow.y - origin_->y) < 0.5)
            return std::nullopt;
        // Once past the threshold, motion stays on until the next reset, so later small moves
        // still hover.
        moving_ = true;
    }
    std::optional<std::size_t> row = suggestionRowAt(sheetY, rowCount);
    // Only a change of row is reported. Moving into an inset stores none and returns none, so
    // coming back to the same row reports it again.
    if (row == row_)
        return std::nullopt;
    row_ = row;
    return row;
}

void PointerHover::left() {
    // Origin and motion are kept, so re-entering the sheet hovers at once, even over the row that
    // was just left.
    row_.reset();
}

namespace {
bool isControl(gunichar c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && platform::asciiLowercased(text.substr(0, prefix.size())) == prefix;
}

constexpr std::string_view isolateStart = "\u2068";
constexpr std::string_view isolateEnd = "\u2069";
} // namespace

std::string displayText(std::string_view text, std::size_t maxCharacters) {
    // A title can be megabytes long; only a bounded head of it is ever looked at.
    const std::size_t byteBound = maxCharacters * 16 + 16;
    bool cut = false;
    if (text.size() > byteBound) {
        std::size_t end = byteBound;
        // Steps back to a character boundary before cutting, as in the bounded head described
        // above.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string valid = platform::validUTF8(text);
    std::string plain;
    plain.reserve(valid.size());
    const char* const end = valid.c_str() + valid.size();
    for (const char* p = valid.c_str(); p < end; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (isControl(c))
            plain += ' ';
        else
            plain.append(p, g_utf8_next_char(p) - p);
    }
    std::string shown = platform::graphemePrefix(plain, maxCharacters);
    if (cut || shown.size() < plain.size())
        shown += "\u2026";
    return shown;
}

std::string addressWithoutScheme(std::string_view url) {
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")})
        if (startsWithIgnoringCase(url, scheme))
            return std::string(url.substr(scheme.size()));
    return std::string(url);
}

std::string SuggestionRowText::labelText() const {
    std::string text;
    text.reserve(title.size() + address.size() + separator.size() + 12);
    text.append(isolateStart).append(title).append(isolateEnd).append(separator);
    text.append(isolateStart).append(address).append(isolateEnd);
    return text;
}

std::size_t SuggestionRowText::addressOffset() const {
    return isolateStart.size() + title.size() + isolateEnd.size() + separator.size();
}

SuggestionRowText suggestionRowText(const Suggestion& suggestion) {
    const PageRecord& record = suggestion.record;
    SuggestionRowText text;
    text.title = displayText(record.title.empty() ? record.url : record.title, suggestionTextLimit);
    text.address = displayText(addressWithoutScheme(record.url), suggestionTextLimit);
    text.iconSymbol = suggestion.isBookmark ? "star.fill" : "clock";
    text.iconDescription = suggestion.isBookmark ? "Bookmark" : "History";
    text.accessibilityLabel =
        (suggestion.isBookmark ? "Bookmark: " : "History: ") + text.title + text.separator + text.address;
    return text;
}

void paintSuggestionHighlight(cairo_t* cr, double width, double height, platform::ColorScheme scheme) {
    cairo_save(cr);
    roundedRectanglePath(cr, 5, 1, width - 10, height - 2, 6);
    setSourceColor(cr, Theme::selection.resolve(scheme));
    cairo_fill(cr);
    cairo_restore(cr);
}

// ---- SuggestionRow

SuggestionRow::SuggestionRow(std::size_t index, const Suggestion& suggestion)
    : index_(index), text_(suggestionRowText(suggestion)) {
    add_css_class("suggestion-row");
    set_has_frame(false);
    set_focusable(false);
    set_focus_on_click(false);
    // Clicking a row never moves the keyboard focus away from where it was.
    set_can_focus(false);

    icon_.add_css_class("suggestion-icon");
    if (suggestion.isBookmark)
        icon_.add_css_class("bookmark");
    platform::setSymbolImage(icon_, text_.iconSymbol, {11, platform::SymbolWeight::medium},
                             text_.iconDescription);
    icon_.set_size_request(14, -1);

    label_.set_text(text_.labelText());
    label_.set_use_markup(false);
    label_.set_ellipsize(Pango::EllipsizeMode::END);
    label_.set_single_line_mode(true);
    label_.set_xalign(0);
    label_.set_hexpand(true);
    // This runs again on every appearance change, because it reads the secondary colour only once
    // per call.
    applyAttributes();

    box_.set_margin_start(12);
    box_.set_margin_end(12);
    box_.set_valign(Gtk::Align::CENTER);
    box_.append(icon_);
    box_.append(label_);
    set_child(box_);

    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   text_.accessibilityLabel.c_str(), -1);
    signal_clicked().connect(sigc::mem_fun(*this, &SuggestionRow::clicked));
    platform::Appearance::shared().signalChanged().connect(
        sigc::mem_fun(*this, &SuggestionRow::applyAttributes));
}

SuggestionRow::~SuggestionRow() = default;

void SuggestionRow::clicked() {
    if (onChoose)
        onChoose(index_);
}

void SuggestionRow::applyAttributes() {
    // The address after the title: a point smaller and in the secondary colour.
    Rgba secondary = SystemColors::secondaryLabel.current();
    auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
    const auto start = static_cast<unsigned>(text_.addressOffset());
    const unsigned end = G_MAXUINT;
    Pango::AttrList attributes;
    Pango::AttrFloat scale = Pango::Attribute::create_attr_scale(12.0 / 13.0);
    Pango::AttrColor color = Pango::Attribute::create_attr_foreground(
        channel(secondary.red), channel(secondary.green), channel(secondary.blue));
    Pango::AttrInt alpha = Pango::Attribute::create_attr_foreground_alpha(channel(secondary.alpha));
    for (Pango::Attribute* attribute :
         {static_cast<Pango::Attribute*>(&scale), static_cast<Pango::Attribute*>(&color),
          static_cast<Pango::Attribute*>(&alpha)}) {
        attribute->set_start_index(start);
        attribute->set_end_index(end);
        attributes.insert(*attribute);
    }
    label_.set_attributes(attributes);
}

void SuggestionRow::setHighlighted(bool highlighted) {
    if (isHighlighted_ == highlighted)
        return;
    isHighlighted_ = highlighted;
    queue_draw();
}

void SuggestionRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (isHighlighted_) {
        const double width = get_width();
        const double height = get_height();
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        paintSuggestionHighlight(cr, width, height, currentScheme());
        cairo_destroy(cr);
    }
    Gtk::Button::snapshot_vfunc(snapshot);
}

// ---- The sheet that holds the rows

// Lays the rows out one under the other between the insets, and asks for exactly the
// size the popup must have (so a long row is cut, never widens the popup).
class SuggestionsController::List : public Gtk::Widget {
public:
    // Rows are clipped to the sheet instead of drawing past it.
    List() { set_overflow(Gtk::Overflow::HIDDEN); }
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
        // Measurement depends only on these two numbers, so a resize is queued for the popover to
        // pick them up.
        queue_resize();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // The request is the same fixed size at any for-size, so the rows' own widths never enter
        // it.
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int, int) override {
        // Rows start below the top inset and follow in 30-point steps: 5, 35, 65 and so on.
        int y = suggestionsInset;
        for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
            int minimum = 0;
            int natural = 0;
            int ignored = 0;
            child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            // A row is never allocated narrower than its own minimum; whatever lies beyond the
            // sheet is clipped by the hidden overflow.
            child->size_allocate(Gtk::Allocation(0, y, std::max(width, minimum), suggestionRowHeight), -1);
            y += suggestionRowHeight;
        }
    }

private:
    int width_ = 0;
    int height_ = 0;
};

// ---- SuggestionsController

namespace {
// Where the pointer is on the surface of the anchor's window, when it is over it.
std::optional<PointerHover::Point> pointerInWindow(Gtk::Widget& anchor) {
    GtkNative* native = gtk_widget_get_native(anchor.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    // Any missing link in the chain from widget to native, surface, seat and pointer gives none.
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    // The call returns false when the pointer is not over this surface, which also gives none.
    if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
        return std::nullopt;
    return PointerHover::Point{x, y};
}
} // namespace

SuggestionsController::SuggestionsController() {
    ensureAddressBarStyle();
    panel_ = std::make_unique<Gtk::Popover>();
    panel_->add_css_class("suggestions-popup");
    // The field keeps the focus: the popup neither grabs the pointer and keyboard nor
    // takes the focus, and it has no arrow pointing at the bar.
    panel_->set_autohide(false);
    panel_->set_has_arrow(false);
    // BOTTOM places the popover below the rectangle it points to, which show sets to the whole
    // anchor.
    panel_->set_position(Gtk::PositionType::BOTTOM);
    panel_->set_can_focus(false);
    panel_->set_focusable(false);
    // Gives assistive technologies one name for the popover as a whole.
    gtk_accessible_update_property(GTK_ACCESSIBLE(panel_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Suggestions", -1);
    list_ = std::make_unique<List>();
    panel_->set_child(*list_);

    motion_ = Gtk::EventControllerMotion::create();
    // Entering and moving share one handler; both pass coordinates relative to the list.
    motion_->signal_enter().connect(sigc::mem_fun(*this, &SuggestionsController::pointerMoved));
    motion_->signal_motion().connect(sigc::mem_fun(*this, &SuggestionsController::pointerMoved));
    // Leaving clears only the remembered row; the highlight stays on the row that was last
    // hovered.
    motion_->signal_leave().connect([this] { hover_.left(); });
    // The controller sits on the list, so its y is measured from the sheet's top, as
    // suggestionRowAt expects.
    list_->add_controller(motion_);
}

SuggestionsController::~SuggestionsController() {
    // A fresh token replaces the one that every guarded callback (row choices, anchor destruction)
    // was made from, before anything is torn down.
    life_ = platform::LifeToken();
    // Disconnects the anchor and window signals and takes the popover off its anchor first.
    detach();
    // Children go before their parents, while every one of them is still alive.
    for (SuggestionRow* row : rows_)
        row->unparent();
    rows_.clear();
    // The list leaves the popover before either is released, the popover first and then the list.
    panel_->unset_child();
    panel_.reset();
    list_.reset();
}

Gtk::Popover& SuggestionsController::panel() {
    return *panel_;
}

bool SuggestionsController::isVisible() const {
    return panel_->get_visible();
}

bool SuggestionsController::isAttached() const {
    // The popover stays attached while windowActiveChanged hides it, so a hidden popup can still
    // count as attached.
    return panel_->get_parent() != nullptr;
}

void SuggestionsController::show(const std::vector<Suggestion>& suggestions, Gtk::Widget& anchor) {
    auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
    // An anchor outside a window, or an empty list, closes the popup instead of showing an empty
    // sheet.
    if (!window || suggestions.empty()) {
        close();
        return;
    }
    // items_ holds its own copy, so row indices stay meaningful for choose and selectedURL after
    // the caller's vector is gone.
    items_ = suggestions;
    // Old rows are unparented before new ones are built; rows_ only points at widgets that the
    // list holds as parent.
    for (SuggestionRow* row : rows_)
        row->unparent();
    rows_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto* row = Gtk::make_managed<SuggestionRow>(i, items_[i]);
        // The callback is wrapped by life_.guard, the token that the destructor replaces first.
        row->onChoose = life_.guard([this](std::size_t index) { choose(index); });
        row->set_parent(*list_);
        rows_.push_back(row);
    }
    // Every new list starts with nothing selected, whatever was selected before.
    selectedIndex_.reset();
    refreshHighlight();
    // Records where the pointer is now, so a pointer already resting where the sheet appears
    // highlights nothing until it moves.
    hover_.reset(pointerInWindow(anchor));

    const int width = anchor.get_width();
    const int height = anchor.get_height();
    PopupGeometry geometry = suggestionsPopupGeometry(width, height, rows_.size());
    list_->setSize(geometry.width, geometry.height);

    // Signals are reconnected only when the anchor changes; showing again under the same anchor
    // only updates the rows and the size.
    if (panel_->get_parent() != &anchor) {
        detach();
        panel_->set_parent(anchor);
        // If the anchor is destroyed, the popover is taken off it first.
        anchorGone_ = anchor.signal_destroy().connect(life_.guard([this] { detach(); }));
        windowActive_ = window->property_is_active().signal_changed().connect(
            sigc::mem_fun(*this, &SuggestionsController::windowActiveChanged));
    }
    // The sheet's top edge hangs `suggestionsGap` below the anchor's bottom edge.
    panel_->set_pointing_to(Gdk::Rectangle(0, 0, width, height));
    // The offset equals the gap: for a 28-high anchor, geometry.y is 34 and the offset is 34 − 28
    // = 6.
    panel_->set_offset(0, geometry.y - height);
    // An open popover is presented again to take its new size. A hidden one, including one hidden
    // by window deactivation, is popped up.
    if (panel_->get_visible())
        panel_->present();
    else
        panel_->popup();
}

void SuggestionsController::close() {
    // There is nothing to undo when the popup is neither shown nor hung under an anchor, so
    // repeated closes do nothing.
    if (!isVisible() && !isAttached())
        return;
    detach();
    selectedIndex_.reset();
    // Clears every row's highlight, so rows kept until the next show appear unselected.
    refreshHighlight();
}

void SuggestionsController::detach() {
    // Disconnecting first keeps either handler from running during the teardown below.
    anchorGone_.disconnect();
    windowActive_.disconnect();
    if (!panel_)
        return;
    if (panel_->get_visible())
        panel_->popdown();
    if (panel_->get_parent())
        panel_->unparent();
}

void SuggestionsController::windowActiveChanged() {
    // Another application came to the front: the popup hides, still hung under its
    // anchor, until the next `show` or `close`.
    auto* window =
        panel_->get_parent() ? dynamic_cast<Gtk::Window*>(panel_->get_parent()->get_root()) : nullptr;
    if (window && !window->is_active() && panel_->get_visible())
        panel_->popdown();
}

void SuggestionsController::pointerMoved(double x, double y) {
    // Where the pointer is in the window's surface: through the popup's place on it.
    GtkWidget* panel = GTK_WIDGET(panel_->gobj());
    // Only a popup surface has a position to read; the point is first brought from list to panel
    // coordinates.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(panel));
    graphene_point_t inList = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inPanel;
    if (!surface || !GDK_IS_POPUP(surface) ||
        !gtk_widget_compute_point(GTK_WIDGET(list_->gobj()), panel, &inList, &inPanel))
        return;
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(panel), &dx, &dy);
    // Popup position plus surface transform plus the point in the panel gives a point on the
    // parent window's surface. This is the same space pointerInWindow uses, so a sheet that moves
    // under a still pointer is not taken for motion.
    PointerHover::Point inWindow{gdk_popup_get_position_x(GDK_POPUP(surface)) + dx + inPanel.x,
                                 gdk_popup_get_position_y(GDK_POPUP(surface)) + dy + inPanel.y};
    // The list's own y serves as the sheet y. A none result (same row, or an inset) leaves the
    // selection as it is.
    if (std::optional<std::size_t> row = hover_.moved(inWindow, y, rows_.size()))
        hover(*row);
}

void SuggestionsController::moveSelection(int delta) {
    // Arrow keys do nothing while no rows are shown.
    if (rows_.empty())
        return;
    // Example with 3 rows: none and +1 give row 0, and row 2 with +1 gives none.
    selectedIndex_ = movedSelection(selectedIndex_, delta, rows_.size());
    refreshHighlight();
}

std::optional<platform::Url> SuggestionsController::selectedURL() const {
    // An index beyond items_ gives none, and so does an address that does not parse.
    if (!selectedIndex_ || *selectedIndex_ >= items_.size())
        return std::nullopt;
    return platform::Url::parse(items_[*selectedIndex_].record.url);
}

void SuggestionsController::refreshHighlight() {
    for (SuggestionRow* row : rows_)
        row->setHighlighted(selectedIndex_ && *selectedIndex_ == row->index());
}

void SuggestionsController::hover(std::size_t index) {
    // Hover and keyboard write the same selectedIndex_, so selectedURL follows whichever moved
    // last.
    selectedIndex_ = index;
    refreshHighlight();
}

void SuggestionsController::choose(std::size_t index) {
    if (index >= items_.size())
        return;
    std::optional<platform::Url> url = platform::Url::parse(items_[index].record.url);
    // An address that fails to parse chooses nothing, so onChoose receives only parsed Urls.
    if (url && onChoose)
        onChoose(*url);
}

} // namespace chrome
