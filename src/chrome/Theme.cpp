/*
 * Resolves light/dark palette colours against the shared appearance's current scheme, and converts
 * colours into GDK's colour type.
 */
#include "chrome/Theme.h"

#include <gdkmm/rgba.h>

namespace chrome {

platform::ColorScheme currentScheme() {
    return platform::Appearance::shared().scheme();
}

Rgba DynamicColor::current() const {
    // Asked on each call, so a scheme change shows at the next redraw.
    return resolve(currentScheme());
}

Gdk::RGBA toGdk(const Rgba& color) {
    return Gdk::RGBA(color.red, color.green, color.blue, color.alpha);
}

} // namespace chrome
