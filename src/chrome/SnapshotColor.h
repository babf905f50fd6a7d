#pragma once

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "chrome/Theme.h"

namespace chrome {

// Fills a rectangle of a snapshot with one chrome colour.
inline void appendColor(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Rgba& c, float x, float y, float w,
                        float h) {
    GdkRGBA color{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                  static_cast<float>(c.alpha)};
    graphene_rect_t rect = GRAPHENE_RECT_INIT(x, y, w, h);
    gtk_snapshot_append_color(snapshot->gobj(), &color, &rect);
}

} // namespace chrome
