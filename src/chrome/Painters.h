#pragma once

#include "chrome/Theme.h"

typedef struct _cairo cairo_t;

namespace chrome {

// The chrome's drawing as plain functions on a Cairo context, so that every view draws
// the same way on screen and on an image surface in a test. Coordinates are the
// toolkit's: origin at the top left, y growing downwards.

void setSourceColor(cairo_t* cr, const Rgba& color);

// A rounded rectangle path; the radius shrinks to fit a small rectangle.
void roundedRectanglePath(cairo_t* cr, double x, double y, double width, double height, double radius);

struct HoverButtonLook {
    bool enabled = true;
    bool hovering = false;
    bool pressed = false;
    double cornerRadius = 6;
    DynamicColor hoverColor = Theme::buttonHover;
};

// The fill behind a hover button's image: the press fill while pressed, else the hover
// fill while the pointer is over it; nothing when disabled or at rest.
void paintHoverButtonFill(cairo_t* cr, double width, double height, const HoverButtonLook& look,
                          platform::ColorScheme scheme);

// The logo mark: a disc whose diameter is the shorter side, centred; pale in its upper
// part, covered from below by an orange gradient disc with a lighter rim.
void paintOstrelMark(cairo_t* cr, double width, double height, platform::ColorScheme scheme);

// The pale disc of the mark (the only part that changes with the scheme).
inline constexpr DynamicColor ostrelMarkDisc = Theme::dynamic(rgb(0xF1D6B6), rgb(0xF3DCC0));
inline constexpr Rgba ostrelMarkRim = rgb(0xD9A57F);
inline constexpr Rgba ostrelMarkGradientStart = rgb(0xC75F2C);
inline constexpr Rgba ostrelMarkGradientEnd = rgb(0x7C2C15);

} // namespace chrome
