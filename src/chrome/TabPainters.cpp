/*
 * Draws the tab bar's background, a tab chip's backdrop and divider, and the disc behind a window
 * button with cairo, resolving each theme colour for the given scheme. Each function wraps its
 * drawing in cairo_save and cairo_restore, so the caller's source and other saved state come back
 * unchanged.
 */
#include "chrome/TabPainters.h"

#include <cmath>

#include <cairo.h>

#include "chrome/Painters.h"

namespace chrome {

void paintTabChip(cairo_t* cr, double width, double height, const TabChipLook& look,
                  platform::ColorScheme scheme) {
    const double w = width;
    const double h = height;
    cairo_save(cr);
    if (look.selected && w > 0 && h > 0) {
        // The corner radius is at most 9, never more than half the width and never more than the
        // height, so both arcs fit. A 12-wide chip gets radius 6.
        const double r = std::min({9.0, w / 2, h});
        cairo_new_path(cr);
        // The path starts at the bottom left, goes up and round both top corners, then down, so
        // the bottom edge stays square.
        cairo_move_to(cr, 0, h);
        cairo_line_to(cr, 0, r);
        cairo_arc(cr, r, r, r, M_PI, 1.5 * M_PI);
        cairo_line_to(cr, w - r, 0);
        cairo_arc(cr, w - r, r, r, 1.5 * M_PI, 2 * M_PI);
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        setSourceColor(cr, Theme::surface.resolve(scheme));
        cairo_fill(cr);
        // The accent bar is inset 14 at each side, so it is drawn only when there is more than 28
        // of width. It is 2 high at y 0.5, with radius 1.
        if (w > 28) {
            roundedRectanglePath(cr, 14, 0.5, w - 28, 2, 1);
            setSourceColor(cr, Theme::accent.resolve(scheme));
            cairo_fill(cr);
        }
    } else if (look.hovered && w > 4 && h > 6) {
        // Inset 2 at the sides and 3 at top and bottom, moved up by one.
        roundedRectanglePath(cr, 2, 2, w - 4, h - 6, 7);
        setSourceColor(cr, Theme::tabHover.resolve(scheme));
        cairo_fill(cr);
    }
    if (look.showsDivider && w >= 1) {
        // The line is 16 high and centred vertically in the chip's last column. For a 34-high chip
        // it spans y 9 to 25.
        cairo_rectangle(cr, w - 1, h / 2 - 8, 1, 16);
        setSourceColor(cr, Theme::tabDivider.resolve(scheme));
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void paintWindowButtonDisc(cairo_t* cr, double x, double y, double width, double height, const Rgba& color) {
    if (width <= 0 || height <= 0)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    // The radius is half the smaller side, so a 30×20 box gets a disc of radius 10 at its centre.
    cairo_arc(cr, x + width / 2, y + height / 2, std::min(width, height) / 2, 0, 2 * M_PI);
    setSourceColor(cr, color);
    cairo_fill(cr);
    cairo_restore(cr);
}

void paintTabBar(cairo_t* cr, double width, double height, platform::ColorScheme scheme) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    setSourceColor(cr, Theme::tabBar.resolve(scheme));
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace chrome
