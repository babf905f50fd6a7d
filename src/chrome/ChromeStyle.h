#pragma once

#include <string>

#include "chrome/Theme.h"
#include "platform/toolkit/Appearance.h"

namespace chrome {

// The chrome's style sheet for one scheme: the hover button's bare look and the text
// colours and sizes of the start and reader views. Views name its classes.
std::string chromeCss(platform::ColorScheme scheme);

// Installs the style sheet on the default display once and swaps it whenever the
// appearance changes. Every chrome view calls this when it is built.
void ensureChromeStyle();

// A colour as CSS text: "rgba(r,g,b,a)".
std::string css(const Rgba& color);

// Installs one style sheet on the display, made by `css` for the scheme in effect and
// made again whenever the appearance changes. Each sheet is installed once.
void installThemedStyle(std::string (*css)(platform::ColorScheme));

} // namespace chrome
