#include "chrome/FlatFillButton.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include "chrome/ChromeStyle.h"
#include "chrome/Painters.h"

namespace chrome {

FlatFillButton::FlatFillButton() {
    ensureChromeStyle();
    add_css_class("flat-fill");
}

void FlatFillButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The style sheet's states: a fill of its own while hovered or pressed.
    const bool resting = (get_state_flags() & (Gtk::StateFlags::PRELIGHT | Gtk::StateFlags::ACTIVE)) ==
                         Gtk::StateFlags::NORMAL;
    // The fill covers the border box, as a style background does; the snapshot's origin is
    // the content box's corner.
    auto style = get_style_context();
    const Gtk::Border padding = style->get_padding();
    const Gtk::Border border = style->get_border();
    const double x = -padding.get_left() - border.get_left();
    const double y = -padding.get_top() - border.get_top();
    const double width = get_width() - x + padding.get_right() + border.get_right();
    const double height = get_height() - y + padding.get_bottom() + border.get_bottom();
    if (resting && width > 0 && height > 0) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(x), static_cast<float>(y),
                                                    static_cast<float>(width), static_cast<float>(height));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &bounds);
        const Gdk::RGBA color = style->get_color();
        roundedRectanglePath(cr, x, y, width, height, cornerRadius);
        setSourceColor(
            cr, {color.get_red(), color.get_green(), color.get_blue(), color.get_alpha() * restingAlpha});
        cairo_fill(cr);
        cairo_destroy(cr);
    }
    Gtk::Button::snapshot_vfunc(snapshot);
}

} // namespace chrome
