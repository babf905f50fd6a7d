#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// A colour with straight (not premultiplied) components from 0 to 1.
struct SymbolColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
    friend bool operator==(const SymbolColor&, const SymbolColor&) = default;
};

// The colours a symbolic icon is drawn in, in the toolkit's order: the foreground, then
// the error, warning and success colours.
using SymbolPalette = std::array<SymbolColor, 4>;

// Colours an encoded symbolic bitmap. `encoded` holds premultiplied B, G, R, A bytes per
// pixel (Cairo's ARGB32 in memory on a little-endian machine), as the toolkit's encoder
// stores a symbolic icon: red weighs the success colour, green the warning colour and blue
// the error colour against the foreground, alpha is the shape's coverage. Returns the
// pixels in the same layout, the same colours the toolkit's own recolouring gives: each
// pixel the foreground mixed toward those colours by their weights, its coverage times
// the foreground's alpha. A byte count that is no multiple of four drops the rest.
std::vector<std::uint8_t> colorSymbol(std::span<const std::uint8_t> encoded, const SymbolPalette& palette);

} // namespace platform
