/*
 * Sizes an action popup's web view to the content it last measured and holds queued work until
 * that content settles. setContentSize clamps each measurement into size_ and queues a resize;
 * measure_vfunc reports that size instead of the view's own request. whenSized queues work, and
 * ready() runs it once contentSettled is reached. That happens through a loaded measurement, or
 * through the stage timeout that rearm restarts on commit, on progress, on the first measurement
 * and on new waiting work.
 */
#include "webext/PopupBin.h"

#include <algorithm>
#include <cmath>

#include <glib.h>

namespace webext {

PopupBin::Size PopupBin::clamped(double width, double height) {
    auto fit = [](double value, int minimum, int maximum) {
        // A NaN or infinite measurement falls back to the minimum, 25.
        if (!std::isfinite(value))
            return minimum;
        // The 0.01 slack stops float noise from adding a pixel: 300.004 gives ceil(299.994) = 300,
        // while 300.5 gives 301. A result past the limits is clamped, so a width of 1000 becomes
        // 800.
        double rounded = std::ceil(value - 0.01);
        return static_cast<int>(
            std::clamp(rounded, static_cast<double>(minimum), static_cast<double>(maximum)));
    };
    return {fit(width, minimumWidth, maximumWidth), fit(height, minimumHeight, maximumHeight)};
}

PopupBin::PopupBin() {
    set_name("marrowgate-popup-bin");
    set_overflow(Gtk::Overflow::HIDDEN);
    // A managed bin's C++ side goes after its widget is finalized, too late for its child.
    signal_destroy().connect([this] { clearView(); });
}

PopupBin::~PopupBin() {
    if (timeout_)
        g_source_remove(timeout_);
    clearView();
}

void PopupBin::setView(platform::GRef<WebKitWebView> view) {
    clearView();
    view_ = std::move(view);
    if (view_)
        gtk_widget_set_parent(GTK_WIDGET(view_.get()), GTK_WIDGET(gobj()));
}

void PopupBin::guardView(webprocess::PageRules rules) {
    if (!view_)
        return;
    guard_ = std::make_unique<platform::PageGuard>(view_.get());
    guard_->setRules(std::move(rules));
}

void PopupBin::clearView() {
    connections_.clear();
    guard_.reset();
    if (!view_)
        return;
    if (gtk_widget_get_parent(GTK_WIDGET(view_.get())) == GTK_WIDGET(gobj()))
        gtk_widget_unparent(GTK_WIDGET(view_.get()));
    view_.reset();
}

void PopupBin::setContentSize(double width, double height, Content content) {
    Size size = clamped(width, height);
    bool first = !sized_;
    sized_ = true;
    if (size != size_) {
        size_ = size;
        queue_resize();
    }
    // A loaded measurement settles at once. The first loading one restarts the wait, which moves
    // it from the unmeasured stage to the unloaded stage.
    if (content == Content::loaded)
        contentSettled();
    else if (first)
        rearm();
}

void PopupBin::contentSettled() {
    if (settled_)
        return;
    settled_ = true;
    ready();
}

void PopupBin::pageCommitted() {
    committed_ = true;
    rearm();
}

void PopupBin::loadProgressed() {
    rearm();
}

void PopupBin::whenSized(std::function<void()> work) {
    if (settled_) {
        work();
        return;
    }
    waiting_.push_back(std::move(work));
    rearm();
}

void PopupBin::rearm() {
    if (timeout_) {
        g_source_remove(timeout_);
        timeout_ = 0;
    }
    if (settled_ || waiting_.empty())
        return;
    // The stages in order: not committed waits 15000 ms, committed but unmeasured waits 3000 ms,
    // measured but not loaded waits 1000 ms.
    unsigned milliseconds = !committed_ ? uncommittedTimeoutMilliseconds
                            : !sized_   ? unmeasuredTimeoutMilliseconds
                                        : unloadedTimeoutMilliseconds;
    timeout_ = g_timeout_add(
        milliseconds,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<PopupBin*>(data);
            // Cleared before contentSettled, so ready() does not try to remove the source that is
            // already finishing.
            self->timeout_ = 0;
            self->contentSettled();
            return G_SOURCE_REMOVE;
        },
        this);
}

void PopupBin::ready() {
    if (timeout_) {
        g_source_remove(timeout_);
        timeout_ = 0;
    }
    // Moved out first, so the loop runs over a list that nothing else can append to while the work
    // runs.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& work : waiting)
        work();
}

Gtk::SizeRequestMode PopupBin::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PopupBin::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                             int& minimumBaseline, int& naturalBaseline) const {
    // The view's own request (the document's whole height) is left out on purpose.
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height;
    minimumBaseline = naturalBaseline = -1;
}

void PopupBin::size_allocate_vfunc(int width, int height, int baseline) {
    if (view_)
        gtk_widget_allocate(GTK_WIDGET(view_.get()), width, height, baseline, nullptr);
}

} // namespace webext
