/*
 * A view with a single child, which is laid out at the set content width, shifted left by the
 * scroll offset and clipped by hidden overflow. Wheel and touchpad events pass through a scroll
 * controller into scrollWheel, which asks the layout functions for a new offset. setOffset and
 * setContentWidth normalise their input and queue an allocation. size_allocate_vfunc then clamps
 * the offset again for the real width and places the child.
 */
#include "chrome/TabScrollView.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdk.h>

#include "chrome/TabLayout.h"

namespace chrome {

TabScrollView::TabScrollView() {
    set_overflow(Gtk::Overflow::HIDDEN);
    scroll_ = Gtk::EventControllerScroll::create();
    scroll_->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Connected with after set to false, so the handler runs before the controller's default
    // handling.
    scroll_->signal_scroll().connect(
        [this](double dx, double dy) {
            // Surface units mean precise deltas in pixels. Any other unit is counted as wheel
            // steps.
            bool precise = gtk_event_controller_scroll_get_unit(scroll_->gobj()) == GDK_SCROLL_UNIT_SURFACE;
            return scrollWheel(dx, dy,
                               precise ? tablayout::ScrollUnit::pixels : tablayout::ScrollUnit::wheelSteps);
        },
        false);
    add_controller(scroll_);
}

TabScrollView::~TabScrollView() {
    // The child is only unparented, not destroyed; whoever passed it in keeps it.
    unsetChild();
}

void TabScrollView::unsetChild() {
    if (child_)
        child_->unparent();
    child_ = nullptr;
}

void TabScrollView::setChild(Gtk::Widget& child) {
    unsetChild();
    child_ = &child;
    child_->set_parent(*this);
}

void TabScrollView::setContentWidth(double width) {
    // A negative width counts as zero. An unchanged width queues no new allocation.
    width = std::max(width, 0.0);
    if (width == contentWidth_)
        return;
    contentWidth_ = width;
    queue_allocate();
}

double TabScrollView::maxOffset() const {
    // get_width is the allocated width, so before the first allocation the whole content width
    // counts as scrollable.
    return std::max(contentWidth_ - get_width(), 0.0);
}

void TabScrollView::setOffset(double offset) {
    // A NaN or infinite offset resets to 0. Any other value is clamped, so with content 600 in a
    // view of 400, an offset of 250 becomes 200.
    offset = std::isfinite(offset) ? std::clamp(offset, 0.0, maxOffset()) : 0;
    if (offset == offset_)
        return;
    offset_ = offset;
    queue_allocate();
}

void TabScrollView::reveal(double start, double end) {
    setOffset(tablayout::revealOffset(offset_, get_width(), start, end, contentWidth_));
}

bool TabScrollView::scrollWheel(double dx, double dy, tablayout::ScrollUnit unit) {
    double before = offset_;
    // When the layout function declines the motion, dx scrolls directly: one point per pixel, or
    // 12 points per wheel step.
    if (auto target = tablayout::wheelScrollOffset(dx, dy, unit, offset_, contentWidth_, get_width()))
        setOffset(*target);
    else
        setOffset(offset_ + dx * (unit == tablayout::ScrollUnit::pixels ? 1 : 12));
    // A strip that fits takes no wheel motion: the event goes on to the window.
    return offset_ != before || maxOffset() > 0;
}

Gtk::SizeRequestMode TabScrollView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void TabScrollView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
    minimum = 0;
    natural = 0;
    // With a child, the vertical size is the child's. Otherwise natural is the content width and
    // minimum stays 0, so horizontally the view asks for its content but accepts any width.
    if (child_ && orientation == Gtk::Orientation::VERTICAL) {
        int ignored = 0;
        child_->measure(orientation, -1, minimum, natural, ignored, ignored);
    } else {
        natural = static_cast<int>(contentWidth_);
    }
    minimumBaseline = -1;
    naturalBaseline = -1;
}

void TabScrollView::size_allocate_vfunc(int width, int height, int) {
    // The offset is clamped against the width being allocated, because get_width may still hold
    // the previous width.
    offset_ = std::clamp(offset_, 0.0, std::max(contentWidth_ - width, 0.0));
    if (!child_)
        return;
    int minimum = 0;
    int natural = 0;
    int ignored = 0;
    child_->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    // The child gets at least its own minimum width, even when the content width is smaller, and
    // its height is measured for that width.
    int contentWidth = std::max(static_cast<int>(contentWidth_), minimum);
    child_->measure(Gtk::Orientation::VERTICAL, contentWidth, minimum, natural, ignored, ignored);
    // The child sits at minus the rounded offset. An offset of 120.4 puts it at x −120, and the
    // hidden overflow clips what falls outside.
    Gtk::Allocation allocation(-static_cast<int>(std::round(offset_)), 0, contentWidth,
                               std::max(height, minimum));
    child_->size_allocate(allocation, -1);
}

} // namespace chrome
