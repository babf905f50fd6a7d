/*
 * Builds the suggestions popover that hangs under an anchor widget. A private List widget stacks
 * the rows at a fixed height between the insets, and SuggestionsPopup owns the popover, that list,
 * the row pointers and the highlight. `show` rebuilds the rows from a copy of the suggestions,
 * sizes the list from `suggestionsPopupGeometry`, moves the popover to a new anchor when needed
 * and pops it up; `close` and `detach` undo that. Pointer motion is turned into window coordinates
 * and filtered by PointerHover, and it shares `selectedIndex_` with the arrow-key moves. A row's
 * click reaches `choose`, which calls `onChoose` only for an address that parses as a URL.
 */
#include "chrome/SuggestionsPopup.h"

#include <algorithm>
#include <cmath>

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/window.h>

#include "chrome/AddressBarStyle.h"

namespace chrome {

// ---- The sheet that holds the rows

// Lays the rows out one under the other between the insets, and asks for exactly the
// size the popup must have (so a long row is cut, never widens the popup).
class SuggestionsPopup::List : public Gtk::Widget {
public:
    // Rows may be allocated wider than the sheet (see size_allocate_vfunc), so the overflow is
    // clipped.
    List() { set_overflow(Gtk::Overflow::HIDDEN); }
    // measure_vfunc reports exactly these numbers, so the queued resize makes the popover take
    // this size and nothing else.
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
        queue_resize();
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // Minimum and natural are both the stored size, so no row's request can grow the popup.
        minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
        minimumBaseline = naturalBaseline = -1;
    }
    // Row i's top is the inset plus i row heights: with 5 and 30, the third row starts at 65. Each
    // child is measured first because the toolkit wants that before allocation, and it gets at
    // least its minimum width.
    void size_allocate_vfunc(int width, int, int) override {
        int y = suggestionsInset;
        for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
            int minimum = 0;
            int natural = 0;
            int ignored = 0;
            child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            child->size_allocate(Gtk::Allocation(0, y, std::max(width, minimum), suggestionRowHeight), -1);
            y += suggestionRowHeight;
        }
    }

private:
    int width_ = 0;
    int height_ = 0;
};

// ---- SuggestionsPopup

namespace {
// Where the pointer is on the surface of the anchor's window, when it is over it.
std::optional<PointerHover::Point> pointerInWindow(Gtk::Widget& anchor) {
    // Each lookup is null-checked; if any step fails, no position is returned and PointerHover
    // uses the first reported motion as its origin.
    GtkNative* native = gtk_widget_get_native(anchor.gobj());
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0;
    double y = 0;
    if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
        return std::nullopt;
    return PointerHover::Point{x, y};
}
} // namespace

SuggestionsPopup::SuggestionsPopup() {
    ensureAddressBarStyle();
    panel_ = std::make_unique<Gtk::Popover>();
    panel_->add_css_class("suggestions-popup");
    // The field keeps the focus: the popup neither grabs the pointer and keyboard nor
    // takes the focus, and it has no arrow pointing at the bar.
    panel_->set_autohide(false);
    panel_->set_has_arrow(false);
    panel_->set_position(Gtk::PositionType::BOTTOM);
    panel_->set_can_focus(false);
    panel_->set_focusable(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(panel_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Suggestions", -1);
    list_ = std::make_unique<List>();
    panel_->set_child(*list_);

    // Enter and motion both go through pointerMoved, so a pointer that has already moved
    // highlights the row it enters.
    motion_ = Gtk::EventControllerMotion::create();
    motion_->signal_enter().connect(sigc::mem_fun(*this, &SuggestionsPopup::pointerMoved));
    motion_->signal_motion().connect(sigc::mem_fun(*this, &SuggestionsPopup::pointerMoved));
    motion_->signal_leave().connect([this] { hover_.left(); });
    list_->add_controller(motion_);
}

SuggestionsPopup::~SuggestionsPopup() {
    // The token is replaced before anything is torn down; the row and anchor callbacks were
    // wrapped by the old one through `guard`.
    life_ = platform::LifeToken();
    detach();
    // Children go before their parents, while every one of them is still alive.
    for (SuggestionRow* row : rows_)
        row->unparent();
    rows_.clear();
    // The list is owned by `list_`, not the popover, so it is unset from the panel before either
    // is destroyed.
    panel_->unset_child();
    panel_.reset();
    list_.reset();
}

Gtk::Popover& SuggestionsPopup::panel() {
    return *panel_;
}

bool SuggestionsPopup::isVisible() const {
    return panel_->get_visible();
}

bool SuggestionsPopup::isAttached() const {
    return panel_->get_parent() != nullptr;
}

void SuggestionsPopup::show(const std::vector<Suggestion>& suggestions, Gtk::Widget& anchor) {
    auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
    if (!window || suggestions.empty()) {
        close();
        return;
    }
    // Every show rebuilds all rows from the copy, with indexes 0 to n-1 matching `items_`.
    items_ = suggestions;
    for (SuggestionRow* row : rows_)
        row->unparent();
    rows_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto* row = Gtk::make_managed<SuggestionRow>(i, items_[i]);
        row->onChoose = life_.guard([this](std::size_t index) { choose(index); });
        row->set_parent(*list_);
        rows_.push_back(row);
    }
    selectedIndex_.reset();
    refreshHighlight();
    // Taken after the rows exist, so a popup opening under a still pointer highlights nothing.
    hover_.reset(pointerInWindow(anchor));

    const int width = anchor.get_width();
    const int height = anchor.get_height();
    PopupGeometry geometry = suggestionsPopupGeometry(width, height, rows_.size());
    list_->setSize(geometry.width, geometry.height);

    // Re-hung only when the anchor changes, so repeated shows while typing keep the same signal
    // connections.
    if (panel_->get_parent() != &anchor) {
        detach();
        panel_->set_parent(anchor);
        anchorGone_ = anchor.signal_destroy().connect(life_.guard([this] { detach(); }));
        windowActive_ = window->property_is_active().signal_changed().connect(
            sigc::mem_fun(*this, &SuggestionsPopup::windowActiveChanged));
    }
    // The sheet's top edge hangs `suggestionsGap` below the anchor's bottom edge.
    panel_->set_pointing_to(Gdk::Rectangle(0, 0, width, height));
    // The popover points at the whole anchor from below; with an anchor 36 high, geometry.y is 42
    // and the offset is the 6 of the gap.
    panel_->set_offset(0, geometry.y - height);
    // An already visible popover is presented again to take the new size and place.
    if (panel_->get_visible())
        panel_->present();
    else
        panel_->popup();
}

void SuggestionsPopup::close() {
    // Nothing to do when neither shown nor hung: the highlight is left as it is.
    if (!isVisible() && !isAttached())
        return;
    detach();
    selectedIndex_.reset();
    refreshHighlight();
}

void SuggestionsPopup::detach() {
    // The signals are disconnected even when there is no panel.
    anchorGone_.disconnect();
    windowActive_.disconnect();
    if (!panel_)
        return;
    if (panel_->get_visible())
        panel_->popdown();
    if (panel_->get_parent())
        panel_->unparent();
}

void SuggestionsPopup::windowActiveChanged() {
    // Another application came to the front: the popup hides, still hung under its
    // anchor, until the next `show` or `close`.
    auto* window =
        panel_->get_parent() ? dynamic_cast<Gtk::Window*>(panel_->get_parent()->get_root()) : nullptr;
    // Only hides; the next `show` pops it up again under the same anchor.
    if (window && !window->is_active() && panel_->get_visible())
        panel_->popdown();
}

// `x` and `y` are in the list's coordinates, so `y` is the sheet offset PointerHover expects.
void SuggestionsPopup::pointerMoved(double x, double y) {
    // Where the pointer is in the window's surface: through the popup's place on it.
    GtkWidget* panel = GTK_WIDGET(panel_->gobj());
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(panel));
    graphene_point_t inList = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t inPanel;
    if (!surface || !GDK_IS_POPUP(surface) ||
        !gtk_widget_compute_point(GTK_WIDGET(list_->gobj()), panel, &inList, &inPanel))
        return;
    double dx = 0;
    double dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(panel), &dx, &dy);
    // Window coordinates are the popup surface's position plus the surface transform plus the
    // point within the panel.
    PointerHover::Point inWindow{gdk_popup_get_position_x(GDK_POPUP(surface)) + dx + inPanel.x,
                                 gdk_popup_get_position_y(GDK_POPUP(surface)) + dy + inPanel.y};
    if (std::optional<std::size_t> row = hover_.moved(inWindow, y, rows_.size()))
        hover(*row);
}

void SuggestionsPopup::moveSelection(int delta) {
    // Without rows the selection is kept.
    if (rows_.empty())
        return;
    selectedIndex_ = movedSelection(selectedIndex_, delta, rows_.size());
    refreshHighlight();
}

std::optional<platform::Url> SuggestionsPopup::selectedURL() const {
    if (!selectedIndex_ || *selectedIndex_ >= items_.size())
        return std::nullopt;
    return platform::Url::parse(items_[*selectedIndex_].record.url);
}

void SuggestionsPopup::refreshHighlight() {
    for (SuggestionRow* row : rows_)
        row->setHighlighted(selectedIndex_ && *selectedIndex_ == row->index());
}

void SuggestionsPopup::hover(std::size_t index) {
    selectedIndex_ = index;
    refreshHighlight();
}

void SuggestionsPopup::choose(std::size_t index) {
    // An out-of-range index or an address that does not parse chooses nothing.
    if (index >= items_.size())
        return;
    std::optional<platform::Url> url = platform::Url::parse(items_[index].record.url);
    if (url && onChoose)
        onChoose(*url);
}

} // namespace chrome
