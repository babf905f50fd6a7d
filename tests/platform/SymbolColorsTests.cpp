// Colouring the encoded symbolic bitmaps the chrome draws its symbols from.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/SymbolColors.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// Premultiplied B, G, R, A.
Bytes bgra(int blue, int green, int red, int alpha) {
    return {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red),
            static_cast<std::uint8_t>(alpha)};
}
} // namespace

TEST(SymbolColors, EachWeightMixesItsColourIntoTheForeground) {
    // Foreground a dark grey at 80%; error red, warning orange, success green.
    const platform::SymbolPalette palette{{
        {0.2f, 0.2f, 0.2f, 0.8f},
        {1.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 0.5f, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f},
    }};
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes colored;
    };
    const Case cases[] = {
        // Full coverage, no weights: the foreground, its alpha applied.
        {"foreground", bgra(0, 0, 0, 255), bgra(41, 41, 41, 204)},
        // Half coverage halves the alpha; the colour stays the foreground's.
        {"half covered", bgra(0, 0, 0, 128), bgra(20, 20, 20, 102)},
        // Nothing covered stays transparent.
        {"transparent", bgra(0, 0, 0, 0), bgra(0, 0, 0, 0)},
        // The weights are premultiplied by the coverage in the bitmap: a full weight at half
        // coverage is still the whole colour.
        {"success (red)", bgra(0, 0, 128, 128), bgra(0, 102, 0, 102)},
        {"warning (green)", bgra(0, 255, 0, 255), bgra(0, 102, 204, 204)},
        {"error (blue)", bgra(255, 0, 0, 255), bgra(0, 0, 204, 204)},
        // Half a weight lies halfway between the foreground and that colour.
        {"half error", bgra(128, 0, 0, 255), bgra(20, 20, 123, 204)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::colorSymbol(c.encoded, palette), c.colored) << c.what;
}

TEST(SymbolColors, WeightsBeyondOneAndPartialPixelsStayInRange) {
    const platform::SymbolPalette palette{{
        {0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
    }};
    // Three full weights would make 3x white: clamped to white. A trailing partial pixel
    // is dropped, never read.
    Bytes encoded = bgra(255, 255, 255, 255);
    encoded.push_back(7);
    EXPECT_EQ(platform::colorSymbol(encoded, palette), bgra(255, 255, 255, 255));
    EXPECT_TRUE(platform::colorSymbol({}, palette).empty());
}
