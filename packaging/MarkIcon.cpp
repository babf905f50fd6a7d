// Writes the application icon: the logo mark the start view draws, drawn by the chrome's
// own painter into a scalable SVG document of 128 × 128 pixels, in the light scheme.
// Usage: marrowgate-mark-icon <file.svg>
#include <cstdio>

#include <cairo-svg.h>

#include "chrome/Painters.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.svg>\n", argv[0]);
        return 2;
    }
    constexpr double size = 128;
    cairo_surface_t* surface = cairo_svg_surface_create(argv[1], size, size);
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    chrome::paintOstrelMark(cr, size, size, platform::ColorScheme::light);
    cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    for (cairo_status_t status : {drawn, written})
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1],
                         cairo_status_to_string(status));
            return 1;
        }
    return 0;
}
