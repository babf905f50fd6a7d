#pragma once

#include <string>

#include "platform/toolkit/Appearance.h"

namespace chrome {

// The style sheet of the address bar and the suggestions popup for one scheme: the bare
// entry inside the capsule, the glyph and star tints, the popup's rounded background and
// its flat rows.
std::string addressBarCss(platform::ColorScheme scheme);

// Installs that style sheet on the default display once and swaps it whenever the
// appearance changes.
void ensureAddressBarStyle();

} // namespace chrome
