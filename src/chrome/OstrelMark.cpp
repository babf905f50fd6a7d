/*
 * A widget that draws the logo by giving paintOstrelMark a Cairo context that covers its whole
 * area, using the colour scheme in force at draw time.
 */
#include "chrome/OstrelMark.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/Painters.h"

namespace chrome {

OstrelMark::OstrelMark() {
    // The pale disc changes with the scheme.
    platform::Appearance::shared().signalChanged().connect(sigc::mem_fun(*this, &OstrelMark::queue_draw));
}

void OstrelMark::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double width = get_width();
    const double height = get_height();
    // A widget with no width or height has nothing to paint.
    if (width <= 0 || height <= 0)
        return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
    paintOstrelMark(cr, width, height, currentScheme());
    cairo_destroy(cr);
}

} // namespace chrome
