/*
 * Draws the blank-tab start page. It is a bare widget that paints the chrome's surface colour over
 * its whole area and places one vertical box by hand: the mark, the caption and the shortcut hint.
 * Because it derives straight from Gtk::Widget, the constructor parents the box and the destructor
 * must unparent it. Measuring, allocation and drawing all go through that one child. Appearance
 * changes only queue a redraw, because the colour is read again at every snapshot.
 */
#include "chrome/StartView.h"

#include <cmath>

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/ChromeStyle.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Shortcuts.h"

namespace chrome {

GroupOrigin startGroupOrigin(double viewWidth, double viewHeight, double groupWidth, double groupHeight) {
    // Example: an 800×600 view with a 200×100 group gives x = 300 and y = 250 − 30 = 220.
    return {(viewWidth - groupWidth) / 2, (viewHeight - groupHeight) / 2 - 30};
}

StartView::StartView() {
    ensureChromeStyle();
    add_css_class("start-view");
    // Clips the group when the view is smaller than it and the computed origin goes negative.
    set_overflow(Gtk::Overflow::HIDDEN);

    caption_.set_text("Vannic Ostrel Browser");
    caption_.add_css_class("start-caption");
    hint_.set_text(platform::shortcuts::withShortcutLabels("Type an address or search above · ⌘L"));
    hint_.add_css_class("start-hint");

    mark_.set_size_request(56, 56);
    mark_.set_halign(Gtk::Align::CENTER);
    // 8 between the items, 16 after the mark.
    mark_.set_margin_bottom(8);
    caption_.set_halign(Gtk::Align::CENTER);
    hint_.set_halign(Gtk::Align::CENTER);
    group_.append(mark_);
    group_.append(caption_);
    group_.append(hint_);
    // With no layout manager the view is the box's direct parent; the unparent in the destructor
    // balances this.
    group_.set_parent(*this);

    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &StartView::queue_draw));
}

StartView::~StartView() {
    group_.unparent();
}

Gtk::SizeRequestMode StartView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void StartView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                              int& minimumBaseline, int& naturalBaseline) const {
    // The view fills whatever the window gives it; it asks only for room for the group.
    int groupMinimum = 0;
    int groupNatural = 0;
    int ignored = 0;
    group_.measure(orientation, -1, groupMinimum, groupNatural, ignored, ignored);
    minimum = 0;
    natural = groupNatural;
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void StartView::size_allocate_vfunc(int width, int height, int) {
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    group_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int groupWidth = natural;
    // Height is asked for at the natural width just found, so a wrapping label is measured as it
    // will actually be laid out.
    group_.measure(Gtk::Orientation::VERTICAL, groupWidth, minimum, natural, ignored, ignored);
    int groupHeight = natural;
    GroupOrigin origin = startGroupOrigin(width, height, groupWidth, groupHeight);
    // Rounding keeps the group on whole pixels; a view smaller than the group yields a negative
    // origin, cut off by the hidden overflow.
    Gtk::Allocation allocation(static_cast<int>(std::round(origin.x)), static_cast<int>(std::round(origin.y)),
                               groupWidth, groupHeight);
    group_.size_allocate(allocation, -1);
}

void StartView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Rgba surface = Theme::surface.current();
    graphene_rect_t bounds =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
    GdkRGBA color{static_cast<float>(surface.red), static_cast<float>(surface.green),
                  static_cast<float>(surface.blue), static_cast<float>(surface.alpha)};
    gtk_snapshot_append_color(snapshot->gobj(), &color, &bounds);
    snapshot_child(group_, snapshot);
}

} // namespace chrome
