#pragma once

#include <string_view>

typedef struct _GdkPaintable GdkPaintable;

namespace platform {

// The chrome's symbols built into the program (cmake/Symbols.cmake renders them from the
// icon theme at every size the chrome uses), drawn as plain textures already in the
// colours of the widget's style rather than recoloured by the renderer: a symbolic icon
// from the theme needs a colour-matrix program, which a software renderer compiles before
// the first frame it is in, and an SVG icon needs the SVG renderer's libraries. Each
// paintable keeps the textures of the last few palettes it was drawn in, so hovering,
// pressing or a change of colour scheme makes a texture once.
//
// The paintable for `icon` (the theme's name, "window-close-symbolic") drawn at
// `logicalSize` pixels on a display of `scale`, or nullptr when the program has no bitmap
// of that icon at that many device pixels. Owned by a cache that lasts as long as the
// process: the caller takes no reference.
GdkPaintable* builtInSymbol(std::string_view icon, int logicalSize, int scale);

// The name of the icon theme the built-in symbols were rendered from.
std::string_view builtInSymbolsTheme();

} // namespace platform
