/*
 * A custom widget that lays out two children by hand: the toolbar box across the bar and the
 * progress line along its bottom edge. Its height is fixed at `height`, while its width follows
 * the toolbar's. It paints its own background and a one-pixel hairline before drawing the children
 * over them. Colours are read from the theme at draw time, so it redraws whenever the appearance
 * changes.
 */
#include "chrome/NavBar.h"

#include <gtk/gtk.h>

#include "chrome/SnapshotColor.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"

namespace chrome {

NavBar::NavBar() : toolbar_(Gtk::Orientation::HORIZONTAL, 2) {
    set_name("nav-bar");
    toolbar_.set_margin_start(8);
    toolbar_.set_margin_end(8);
    toolbar_.set_valign(Gtk::Align::CENTER);
    // Children parented directly to this widget must be unparented again, which the destructor
    // does.
    toolbar_.set_parent(*this);
    progressLine_.set_parent(*this);
    progressLine_.set_visible(false);
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &NavBar::queue_draw));
}

NavBar::~NavBar() {
    toolbar_.unparent();
    progressLine_.unparent();
}

Gtk::SizeRequestMode NavBar::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void NavBar::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                           int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) {
        minimum = natural = height;
        return;
    }
    // Width comes from the toolbar alone, and forSize is ignored because the request mode is
    // constant size.
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    toolbar_.measure(orientation, -1, min, nat, b1, b2);
    minimum = min;
    natural = nat;
}

void NavBar::size_allocate_vfunc(int width, int barHeight, int) {
    // The toolbar fills the bar above the 1-pixel hairline; the progress line sits on it.
    toolbar_.size_allocate(Gtk::Allocation(0, 0, width, barHeight - 1), -1);
    if (progressLine_.get_visible())
        progressLine_.size_allocate(
            Gtk::Allocation(0, barHeight - ProgressLine::height, width, ProgressLine::height), -1);
}

void NavBar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    float w = static_cast<float>(get_width());
    float h = static_cast<float>(get_height());
    appendColor(snapshot, Theme::surface.current(), 0, 0, w, h);
    appendColor(snapshot, Theme::hairline.current(), 0, h - 1, w, 1);
    snapshot_child(toolbar_, snapshot);
    // A hidden progress line was never allocated, so it is not drawn either.
    if (progressLine_.get_visible())
        snapshot_child(progressLine_, snapshot);
}

} // namespace chrome
