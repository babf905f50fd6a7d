#pragma once

#include "chrome/Theme.h"

typedef struct _cairo cairo_t;

namespace chrome {

// What a tab chip draws behind its icon, title and close button.
struct TabChipLook {
    bool selected = false;
    bool hovered = false;
    bool showsDivider = false;
};

// The chip's background, in chip coordinates (origin at the top left): the selected tab
// is the surface colour with rounded top corners, square at the bottom where it joins
// the bar below, and a short accent bar along its top; a hovered tab is a rounded
// rectangle of the hover colour; a plain tab draws nothing. The divider is a short
// vertical line at the chip's right edge.
void paintTabChip(cairo_t* cr, double width, double height, const TabChipLook& look,
                  platform::ColorScheme scheme);

// The faint disc behind a window button at rest (in the button's colour at
// `windowButtonDiscAlpha`), filling the given box's inscribed circle.
inline constexpr double windowButtonDiscAlpha = 0.08;
void paintWindowButtonDisc(cairo_t* cr, double x, double y, double width, double height, const Rgba& color);

// The tab bar's background.
void paintTabBar(cairo_t* cr, double width, double height, platform::ColorScheme scheme);

} // namespace chrome
