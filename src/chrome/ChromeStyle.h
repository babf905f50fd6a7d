#pragma once

#include <string>

#include "platform/Appearance.h"

namespace chrome {

// The chrome's style sheet for one scheme: the hover button's bare look and the text
// colours and sizes of the start and reader views. Views name its classes.
std::string chromeCss(platform::ColorScheme scheme);

// Installs the style sheet on the default display once and swaps it whenever the
// appearance changes. Every chrome view calls this when it is built.
void ensureChromeStyle();

} // namespace chrome
