/*
 * A two-pixel widget that paints the accent colour from its left edge across the share of its
 * width that progressFillWidth gives.
 */
#include "chrome/ProgressLine.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "chrome/SnapshotColor.h"
#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"

namespace chrome {

double progressFillWidth(double width, double progress) {
    // Below 1 the share is at least 0.04, and at 1 or above it is the full width: on 300 pixels,
    // progress 0 fills 12, 0.5 fills 150 and 1.2 fills 300.
    double fraction = progress < 1 ? std::max(progress, 0.04) : 1.0;
    return width * fraction;
}

ProgressLine::ProgressLine() {
    set_name("progress-line");
    // Pointer events pass through the line to whatever lies under it.
    set_can_target(false);
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &ProgressLine::queue_draw));
}

ProgressLine::~ProgressLine() = default;

void ProgressLine::setProgress(double progress) {
    if (progress == progress_)
        return;
    progress_ = progress;
    queue_draw();
}

void ProgressLine::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? height : 0;
    minimumBaseline = naturalBaseline = -1;
}

void ProgressLine::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    appendColor(snapshot, Theme::accent.current(), 0, 0,
                static_cast<float>(progressFillWidth(get_width(), progress_)),
                static_cast<float>(get_height()));
}

} // namespace chrome
