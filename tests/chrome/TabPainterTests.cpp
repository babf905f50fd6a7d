// The tab chip's and the tab bar's drawing, on image surfaces.
#include <gtest/gtest.h>

#include "Canvas.h"

#include <cairo.h>

#include "chrome/TabPainters.h"

using chrome::Rgba;
using chrome::TabChipLook;
using chrome::Theme::accent;
using chrome::Theme::surface;
using chrome::Theme::tabDivider;
using chrome::Theme::tabHover;
using platform::ColorScheme;

namespace {

// Fully transparent black: the colour a probe expects where the painter leaves the surface
// untouched.
const Rgba clear{0, 0, 0, 0};

// Compares a read-back pixel with an expected colour. Alpha must be within a fixed step; the
// colour channels get a tolerance that grows as the expected alpha shrinks.
bool same(const Rgba& pixel, const Rgba& color) {
    // About 0.0098, which allows two and a half 8-bit levels of difference.
    const double step = 2.5 / 255;
    if (std::abs(pixel.alpha - color.alpha) > step)
        return false;
    // Below 0.05 alpha the colour channels are not compared, so a nearly transparent expectation
    // matches any colour once the alphas agree.
    if (color.alpha < 0.05)
        return true;
    // For example, at alpha 0.5 the tolerance is 2.5/255/0.5 ≈ 0.0196, twice the alpha step.
    const double tolerance = step / color.alpha;
    return std::abs(pixel.red - color.red) <= tolerance && std::abs(pixel.green - color.green) <= tolerance &&
           std::abs(pixel.blue - color.blue) <= tolerance;
}
} // namespace

// Each case paints one 200×34 chip with the given look and checks chosen pixels against the
// scheme's colours.
TEST(TabChipPainter, SelectedHoveredAndPlainLooksWithTheDivider) {
    struct Probe {
        int x, y;
        chrome::DynamicColor color; // `clear` for nothing drawn
        bool drawn = true;
    };
    struct Case {
        const char* name;
        TabChipLook look;
        std::vector<Probe> probes;
    };
    // The same transparent colour for both schemes, so a probe expecting nothing drawn passes in
    // light and dark alike.
    const chrome::DynamicColor none{clear, clear};
    const Case cases[] = {
        {"selected",
         {true, false, false},
         {
             {100, 20, surface},
             {0, 33, surface}, // square at the bottom, where it joins the bar below
             {199, 33, surface},
             {0, 0, none}, // rounded at the top
             {199, 0, none},
             {100, 1, accent}, // the accent bar along the top, 14 in from each side
             {15, 1, accent},
             {12, 3, surface},
             {100, 4, surface},
         }},
        {"hovered",
         {false, true, false},
         {
             {100, 17, tabHover},
             {100, 3, tabHover},
             {100, 29, tabHover},
             {100, 1, none},  // 2 clear above,
             {100, 31, none}, // 4 below (moved up by one),
             {1, 17, none},   // 2 at the sides
             {198, 17, none},
             {3, 3, none}, // rounded corners
         }},
        {"plain", {false, false, false}, {{100, 17, none}, {100, 1, none}, {199, 17, none}}},
        {"plain with divider",
         {false, false, true},
         {{199, 17, tabDivider},
          {199, 9, tabDivider},
          {199, 24, tabDivider},
          {199, 8, none},
          {199, 25, none},
          {198, 17, none}}},
        {"hovered with divider", {false, true, true}, {{199, 17, tabDivider}, {100, 17, tabHover}}},
    };
    // Every case runs in both schemes; SCOPED_TRACE puts the case name and scheme into each
    // failure message.
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (scheme == ColorScheme::dark ? ", dark" : ", light"));
            // A fresh canvas per case, so no earlier chip's pixels can satisfy a probe.
            Canvas canvas(200, 34);
            chrome::paintTabChip(canvas.cr(), 200, 34, c.look, scheme);
            for (const auto& probe : c.probes) {
                Rgba pixel = canvas.at(probe.x, probe.y);
                Rgba expected = probe.color.resolve(scheme);
                EXPECT_TRUE(same(pixel, expected))
                    << "at " << probe.x << "," << probe.y << ": " << pixel.red << " " << pixel.green << " "
                    << pixel.blue << " " << pixel.alpha << ", expected " << expected.red << " "
                    << expected.green << " " << expected.blue << " " << expected.alpha;
            }
        }
    }
}

// Widths from zero up to 20 are painted into a 40-wide canvas. The probe at x=30 lies past every
// width, so it must stay clear, and the cairo context must not be left in an error state.
TEST(TabChipPainter, TinySizesDrawNothingWrong) {
    for (double width : {0.0, 0.5, 3.0, 20.0}) {
        Canvas canvas(40, 34);
        chrome::paintTabChip(canvas.cr(), width, 34, {true, true, true}, ColorScheme::light);
        EXPECT_TRUE(same(canvas.at(30, 17), clear)) << width;
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
}

// Opposite corners are checked, so the fill must cover the whole 50×40 area in either scheme.
TEST(TabBarPainter, FillsWithTheBarColour) {
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        Canvas canvas(50, 40);
        chrome::paintTabBar(canvas.cr(), 50, 40, scheme);
        EXPECT_TRUE(same(canvas.at(0, 0), chrome::Theme::tabBar.resolve(scheme)));
        EXPECT_TRUE(same(canvas.at(49, 39), chrome::Theme::tabBar.resolve(scheme)));
    }
}
