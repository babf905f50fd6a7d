#pragma once

#include <cstdint>

#include "platform/toolkit/Appearance.h"

namespace Gdk {
class RGBA;
}

namespace chrome {

// An sRGB colour with straight (not premultiplied) alpha, components 0…1.
struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const Rgba&) const = default;
};

// 0xRRGGBB with an alpha.
constexpr Rgba rgb(std::uint32_t hex, double alpha = 1) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha};
}

// A colour with a light and a dark value, resolved when it is drawn.
struct DynamicColor {
    Rgba light;
    Rgba dark;
    constexpr Rgba resolve(platform::ColorScheme scheme) const {
        return scheme == platform::ColorScheme::dark ? dark : light;
    }
    // The value for the scheme in effect now.
    Rgba current() const;
};

// The window chrome's palette. Views resolve these at drawing time and redraw when the
// appearance changes, so one window never mixes the two schemes.
namespace Theme {
constexpr DynamicColor dynamic(Rgba light, Rgba dark) {
    return {light, dark};
}

inline constexpr DynamicColor tabBar = dynamic(rgb(0xE3E1E9), rgb(0x131218));
inline constexpr DynamicColor surface = dynamic(rgb(0xFBFAFD), rgb(0x25242D));
inline constexpr DynamicColor tabHover = dynamic(rgb(0xEEECF3), rgb(0x1C1B22));
inline constexpr DynamicColor field = dynamic(rgb(0xECEBF1), rgb(0x17161D));
inline constexpr DynamicColor fieldHover = dynamic(rgb(0xE4E2EA), rgb(0x1B1A21));
inline constexpr DynamicColor accent = dynamic(rgb(0xB04E1B), rgb(0xF0965A));
inline constexpr DynamicColor selection = dynamic(rgb(0xB04E1B, 0.14), rgb(0xF0965A, 0.20));
inline constexpr DynamicColor hairline = dynamic(rgb(0x000000, 0.11), rgb(0xFFFFFF, 0.08));
inline constexpr DynamicColor tabDivider = dynamic(rgb(0x000000, 0.16), rgb(0xFFFFFF, 0.13));
inline constexpr DynamicColor buttonHover = dynamic(rgb(0x000000, 0.07), rgb(0xFFFFFF, 0.09));
inline constexpr DynamicColor buttonPress = dynamic(rgb(0x000000, 0.14), rgb(0xFFFFFF, 0.16));
} // namespace Theme

// The desktop's own text and background colours that the chrome draws with beside its
// palette (label, secondary and tertiary label, window background).
namespace SystemColors {
inline constexpr DynamicColor label = Theme::dynamic(rgb(0x000000, 0.85), rgb(0xFFFFFF, 0.85));
inline constexpr DynamicColor secondaryLabel = Theme::dynamic(rgb(0x000000, 0.50), rgb(0xFFFFFF, 0.55));
inline constexpr DynamicColor tertiaryLabel = Theme::dynamic(rgb(0x000000, 0.26), rgb(0xFFFFFF, 0.25));
inline constexpr DynamicColor windowBackground = Theme::dynamic(rgb(0xF6F5F4), rgb(0x353535));
} // namespace SystemColors

// The scheme in effect now (the shared appearance service's).
platform::ColorScheme currentScheme();

Gdk::RGBA toGdk(const Rgba& color);

} // namespace chrome
