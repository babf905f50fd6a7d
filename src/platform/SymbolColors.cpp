/*
 * Recolours a symbolic icon one pixel at a time. Each pixel's colour bytes are read as weights
 * toward the error, warning and success colours. The foreground is blended toward those colours by
 * the weights, and the result is written back premultiplied in the same byte order.
 */
#include "platform/SymbolColors.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Clamps to 0..1 and rounds to the nearest byte, so 0.5 becomes 128 (127.5 rounded).
std::uint8_t toByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}
} // namespace

std::vector<std::uint8_t> colorSymbol(std::span<const std::uint8_t> encoded, const SymbolPalette& palette) {
    const SymbolColor& fg = palette[0];
    const SymbolColor& error = palette[1];
    const SymbolColor& warning = palette[2];
    const SymbolColor& success = palette[3];
    // Rounds down to whole pixels. Skipped transparent pixels keep the zeros the vector starts
    // with.
    std::vector<std::uint8_t> out(encoded.size() / 4 * 4);
    for (std::size_t i = 0; i + 4 <= encoded.size(); i += 4) {
        const std::uint8_t coverage = encoded[i + 3];
        if (coverage == 0) {
            // Premultiplied: a transparent pixel is all zeros whatever its colour.
            continue;
        }
        // The weights, unpremultiplied.
        const float a = coverage / 255.0f;
        // Dividing by coverage unpremultiplies: blue 64 at coverage 128 gives an error weight of
        // 0.5.
        const float wError = encoded[i] / 255.0f / a;
        const float wWarning = encoded[i + 1] / 255.0f / a;
        const float wSuccess = encoded[i + 2] / 255.0f / a;
        auto mix = [&](float f, float s, float w, float e) {
            // With only wSuccess at 1, this gives f + (s - f) = s; weights summing above 1 can
            // overshoot, so the result is clamped.
            return std::clamp(f + wSuccess * (s - f) + wWarning * (w - f) + wError * (e - f), 0.0f, 1.0f);
        };
        const float red = mix(fg.red, success.red, warning.red, error.red);
        const float green = mix(fg.green, success.green, warning.green, error.green);
        const float blue = mix(fg.blue, success.blue, warning.blue, error.blue);
        const float alpha = std::clamp(a * fg.alpha, 0.0f, 1.0f);
        // Each colour is multiplied by the final alpha, premultiplying again in B, G, R, A order.
        out[i] = toByte(blue * alpha);
        out[i + 1] = toByte(green * alpha);
        out[i + 2] = toByte(red * alpha);
        out[i + 3] = toByte(alpha);
    }
    return out;
}

} // namespace platform
