// The palette, the painters and the start view's arithmetic, on image surfaces.
#include <gtest/gtest.h>

#include "Canvas.h"

#include <cairo.h>

#include "chrome/ChromeStyle.h"
#include "chrome/Painters.h"
#include "chrome/StartView.h"
#include "chrome/Theme.h"

using chrome::Rgba;
using platform::ColorScheme;

namespace {

int byte(double component) {
    return static_cast<int>(component * 255 + 0.5);
}

// Straight components within a rounding step or two of the colour.
void expectColor(Canvas::Pixel pixel, const Rgba& color, int tolerance = 3) {
    EXPECT_NEAR(pixel.alpha, byte(color.alpha), tolerance);
    if (pixel.alpha > 8) {
        EXPECT_NEAR(pixel.red, byte(color.red), tolerance + 255 / pixel.alpha);
        EXPECT_NEAR(pixel.green, byte(color.green), tolerance + 255 / pixel.alpha);
        EXPECT_NEAR(pixel.blue, byte(color.blue), tolerance + 255 / pixel.alpha);
    }
}
} // namespace

TEST(Theme, ElevenColoursEachWithALightAndADarkValue) {
    struct Case {
        const char* name;
        const chrome::DynamicColor& color;
        Rgba light;
        Rgba dark;
    };
    using chrome::rgb;
    namespace Theme = chrome::Theme;
    const Case cases[] = {
        {"tabBar", Theme::tabBar, rgb(0xE3E1E9), rgb(0x131218)},
        {"surface", Theme::surface, rgb(0xFBFAFD), rgb(0x25242D)},
        {"tabHover", Theme::tabHover, rgb(0xEEECF3), rgb(0x1C1B22)},
        {"field", Theme::field, rgb(0xECEBF1), rgb(0x17161D)},
        {"fieldHover", Theme::fieldHover, rgb(0xE4E2EA), rgb(0x1B1A21)},
        {"accent", Theme::accent, rgb(0xB04E1B), rgb(0xF0965A)},
        {"selection", Theme::selection, rgb(0xB04E1B, 0.14), rgb(0xF0965A, 0.20)},
        {"hairline", Theme::hairline, rgb(0, 0.11), rgb(0xFFFFFF, 0.08)},
        {"tabDivider", Theme::tabDivider, rgb(0, 0.16), rgb(0xFFFFFF, 0.13)},
        {"buttonHover", Theme::buttonHover, rgb(0, 0.07), rgb(0xFFFFFF, 0.09)},
        {"buttonPress", Theme::buttonPress, rgb(0, 0.14), rgb(0xFFFFFF, 0.16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.resolve(ColorScheme::light), c.light);
        EXPECT_EQ(c.color.resolve(ColorScheme::dark), c.dark);
    }
    EXPECT_DOUBLE_EQ(rgb(0xB04E1B).red, 0xB0 / 255.0);
}

TEST(Painters, HoverButtonFillFollowsPointerPressAndEnabledState) {
    struct Case {
        const char* name;
        chrome::HoverButtonLook look;
        ColorScheme scheme;
        Rgba expected; // alpha 0: no fill
    };
    using chrome::rgb;
    const Rgba none{0, 0, 0, 0};
    const Case cases[] = {
        {"at rest", {true, false, false}, ColorScheme::light, none},
        {"hovered, light", {true, true, false}, ColorScheme::light, rgb(0, 0.07)},
        {"hovered, dark", {true, true, false}, ColorScheme::dark, rgb(0xFFFFFF, 0.09)},
        {"pressed, light", {true, true, true}, ColorScheme::light, rgb(0, 0.14)},
        {"pressed, dark", {true, true, true}, ColorScheme::dark, rgb(0xFFFFFF, 0.16)},
        {"pressed after the pointer left", {true, false, true}, ColorScheme::light, rgb(0, 0.14)},
        {"disabled under the pointer", {false, true, false}, ColorScheme::light, none},
        {"disabled and held", {false, true, true}, ColorScheme::dark, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(28, 28);
        chrome::paintHoverButtonFill(canvas.cr(), 28, 28, c.look, c.scheme);
        expectColor(canvas.pixel(14, 14), c.expected);
        expectColor(canvas.pixel(0, 0), none); // outside the rounded corner
        if (c.expected.alpha > 0)
            expectColor(canvas.pixel(14, 0), c.expected); // the edge between the corners is filled
    }
}

TEST(Painters, HoverButtonCornerRadiusShapesTheFill) {
    // With the star's radius of 11 on 22 points the fill is a circle: the pixel just
    // inside a corner that a radius of 6 would fill stays clear.
    chrome::HoverButtonLook look{true, true, false, 11};
    Canvas round(22, 22);
    chrome::paintHoverButtonFill(round.cr(), 22, 22, look, ColorScheme::light);
    EXPECT_EQ(round.pixel(2, 2).alpha, 0);
    look.cornerRadius = 6;
    Canvas square(22, 22);
    chrome::paintHoverButtonFill(square.cr(), 22, 22, look, ColorScheme::light);
    EXPECT_GT(square.pixel(2, 2).alpha, 10);

    // An owner's own hover colour replaces the default hover fill, never the press fill.
    look.hoverColor = chrome::Theme::accent;
    Canvas custom(22, 22);
    chrome::paintHoverButtonFill(custom.cr(), 22, 22, look, ColorScheme::dark);
    expectColor(custom.pixel(11, 11), chrome::Theme::accent.dark);
}

TEST(Painters, MarkChangesOnlyItsPaleDiscWithTheScheme) {
    // Points on a 200 × 200 mark: the pale upper disc, the rim, the gradient and the corner.
    const int discX = 100, discY = 5, rimX = 100, rimY = 16, gradientX = 100, gradientY = 120;
    Canvas light(200, 200);
    chrome::paintOstrelMark(light.cr(), 200, 200, ColorScheme::light);
    Canvas dark(200, 200);
    chrome::paintOstrelMark(dark.cr(), 200, 200, ColorScheme::dark);

    expectColor(light.pixel(discX, discY), chrome::ostrelMarkDisc.light);
    expectColor(dark.pixel(discX, discY), chrome::ostrelMarkDisc.dark);
    expectColor(light.pixel(rimX, rimY), chrome::ostrelMarkRim);
    expectColor(dark.pixel(rimX, rimY), chrome::ostrelMarkRim);
    auto l = light.pixel(gradientX, gradientY);
    auto d = dark.pixel(gradientX, gradientY);
    EXPECT_EQ(l.alpha, 255);
    EXPECT_EQ(std::tie(l.red, l.green, l.blue), std::tie(d.red, d.green, d.blue));
    // Between the gradient's ends: redder than its dark end, darker than its light start.
    EXPECT_LT(l.red, byte(chrome::ostrelMarkGradientStart.red));
    EXPECT_GT(l.red, byte(chrome::ostrelMarkGradientEnd.red));
    // The gradient runs from the upper left to the lower right.
    EXPECT_GT(light.pixel(60, 110).red, light.pixel(160, 170).red);
    // Clipped to the circle.
    EXPECT_EQ(light.pixel(3, 3).alpha, 0);
    EXPECT_EQ(light.pixel(196, 196).alpha, 0);
}

TEST(Painters, MarkInAWideFrameIsACircleOnTheShorterSideCentred) {
    Canvas canvas(160, 56);
    chrome::paintOstrelMark(canvas.cr(), 160, 56, ColorScheme::light);
    EXPECT_EQ(canvas.pixel(50, 28).alpha, 0);  // left of the circle
    EXPECT_EQ(canvas.pixel(110, 28).alpha, 0); // right of it
    EXPECT_EQ(canvas.pixel(80, 28).alpha, 255);
    EXPECT_EQ(canvas.pixel(53, 28).alpha, 255); // 27 from the centre: inside the diameter of 56
    expectColor(canvas.pixel(80, 2), chrome::ostrelMarkDisc.light);
    // Nothing at all in an empty frame.
    Canvas empty(10, 10);
    chrome::paintOstrelMark(empty.cr(), 0, 10, ColorScheme::light);
    EXPECT_EQ(empty.pixel(5, 5).alpha, 0);
}

TEST(StartView, GroupSitsCentredThirtyPointsAboveTheMiddle) {
    struct Case {
        double width, height, groupWidth, groupHeight, x, y;
    };
    const Case cases[] = {
        {800, 600, 240, 110, 280, 215},
        {1200, 900, 241, 111, 479.5, 364.5},
        {200, 100, 240, 110, -20, -35}, // a view smaller than its group keeps the group centred
    };
    for (const Case& c : cases) {
        auto origin = chrome::startGroupOrigin(c.width, c.height, c.groupWidth, c.groupHeight);
        EXPECT_DOUBLE_EQ(origin.x, c.x);
        EXPECT_DOUBLE_EQ(origin.y, c.y);
        EXPECT_DOUBLE_EQ(origin.y + c.groupHeight / 2, c.height / 2 - 30);
    }
}

TEST(ChromeStyle, TextColoursFollowTheScheme) {
    std::string light = chrome::chromeCss(ColorScheme::light);
    std::string dark = chrome::chromeCss(ColorScheme::dark);
    // Secondary label colour on the hover button's image and the caption.
    EXPECT_NE(light.find("rgba(0,0,0,0.500)"), std::string::npos);
    EXPECT_NE(dark.find("rgba(255,255,255,0.550)"), std::string::npos);
    EXPECT_EQ(dark.find("rgba(0,0,0,0.500)"), std::string::npos);
    EXPECT_NE(light.find("button.hover-button"), std::string::npos);
}
