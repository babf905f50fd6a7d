/*
 * Owns a Cairo ARGB32 image surface and its context, destroyed context first, so copies are
 * deleted; tests draw through cr() and read pixels back by dividing each premultiplied channel by
 * alpha.
 */
#pragma once

#include <cstdint>

#include <cairo.h>

#include "chrome/Theme.h"

// A Cairo image surface to paint on, read back as straight (not premultiplied) alpha.
class Canvas {
public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr_(cairo_create(surface_)) {}
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() { return cr_; }

    // Components 0…1.
    chrome::Rgba at(int x, int y) {
        std::uint32_t argb = raw(x, y);
        double a = (argb >> 24) / 255.0;
        auto un = [&](int shift) { return a > 0 ? ((argb >> shift) & 0xFF) / 255.0 / a : 0.0; };
        return {un(16), un(8), un(0), a};
    }

    // Components 0…255, rounded.
    struct Pixel {
        int red, green, blue, alpha;
    };
    Pixel pixel(int x, int y) {
        std::uint32_t argb = raw(x, y);
        int a = argb >> 24;
        // Adding a/2 rounds the division: premultiplied 64 at alpha 128 gives (16320 + 64) / 128 =
        // 128.
        auto un = [&](int c) { return a ? (c * 255 + a / 2) / a : 0; };
        return {un((argb >> 16) & 0xFF), un((argb >> 8) & 0xFF), un(argb & 0xFF), a};
    }

private:
    std::uint32_t raw(int x, int y) {
        // Drawing may still be pending, so the surface is flushed before its memory is read; rows
        // lie stride bytes apart.
        cairo_surface_flush(surface_);
        const unsigned char* row =
            cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const std::uint32_t*>(row)[x];
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
};
