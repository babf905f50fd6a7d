#include "chrome/Painters.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

namespace chrome {

namespace {
void ovalPath(cairo_t* cr, double x, double y, double width, double height) {
    cairo_save(cr);
    cairo_translate(cr, x + width / 2, y + height / 2);
    cairo_scale(cr, width / 2, height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}
} // namespace

void setSourceColor(cairo_t* cr, const Rgba& color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

void roundedRectanglePath(cairo_t* cr, double x, double y, double width, double height, double radius) {
    double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + width - r, y + height - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintHoverButtonFill(cairo_t* cr, double width, double height, const HoverButtonLook& look,
                          platform::ColorScheme scheme) {
    if (!look.enabled || !(look.hovering || look.pressed))
        return;
    Rgba fill = look.pressed ? Theme::buttonPress.resolve(scheme) : look.hoverColor.resolve(scheme);
    cairo_save(cr);
    roundedRectanglePath(cr, 0, 0, width, height, look.cornerRadius);
    setSourceColor(cr, fill);
    cairo_fill(cr);
    cairo_restore(cr);
}

void paintOstrelMark(cairo_t* cr, double width, double height, platform::ColorScheme scheme) {
    double s = std::min(width, height);
    if (s <= 0)
        return;
    // S: the square of side s centred in the bounds.
    double sx = width / 2 - s / 2;
    double sy = height / 2 - s / 2;

    cairo_save(cr);
    ovalPath(cr, sx, sy, s, s);
    cairo_clip(cr);

    setSourceColor(cr, ostrelMarkDisc.resolve(scheme));
    cairo_rectangle(cr, sx, sy, s, s);
    cairo_fill(cr);

    // R: a larger disc, lower and slightly to the right; its top edge lies 0.072 s below
    // S's top and it reaches 0.344 s below S's bottom.
    double rx = sx + 0.048 * s;
    double ry = sy + 0.072 * s;
    double side = 1.272 * s;
    double grow = 0.032 * s;

    setSourceColor(cr, ostrelMarkRim);
    ovalPath(cr, rx - grow, ry - grow, side + 2 * grow, side + 2 * grow);
    cairo_fill(cr);

    // A linear gradient across R at 55 degrees below the horizontal, running from the
    // upper left to the lower right and covering R's bounds end to end.
    double angle = 55.0 * M_PI / 180.0;
    double dx = std::cos(angle);
    double dy = std::sin(angle);
    double cx = rx + side / 2;
    double cy = ry + side / 2;
    double half = side / 2 * (std::fabs(dx) + std::fabs(dy));
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(cx - half * dx, cy - half * dy, cx + half * dx, cy + half * dy);
    cairo_pattern_add_color_stop_rgba(gradient, 0, ostrelMarkGradientStart.red, ostrelMarkGradientStart.green,
                                      ostrelMarkGradientStart.blue, ostrelMarkGradientStart.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, ostrelMarkGradientEnd.red, ostrelMarkGradientEnd.green,
                                      ostrelMarkGradientEnd.blue, ostrelMarkGradientEnd.alpha);
    ovalPath(cr, rx, ry, side, side);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    cairo_restore(cr);
}

} // namespace chrome
