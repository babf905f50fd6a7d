/*
 * Premultiplies the expected straight-alpha colour and rounds it to bytes before comparing: red
 * 1.0 at alpha 0.5 must read about 128 in both red and alpha.
 */
#pragma once

#include <cstdlib>

#include "chrome/Theme.h"
#include "support/WidgetImage.h"

// Whether a rendered (premultiplied) pixel shows `color`, within `tolerance` per component.
inline bool near(testsupport::WidgetImage::Pixel pixel, const chrome::Rgba& color, int tolerance = 3) {
    auto byte = [](double c) { return static_cast<int>(c * 255 + 0.5); };
    return std::abs(pixel.red - byte(color.red * color.alpha)) <= tolerance &&
           std::abs(pixel.green - byte(color.green * color.alpha)) <= tolerance &&
           std::abs(pixel.blue - byte(color.blue * color.alpha)) <= tolerance &&
           std::abs(pixel.alpha - byte(color.alpha)) <= tolerance;
}
