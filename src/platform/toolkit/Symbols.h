#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace Gtk {
class Image;
}

namespace platform {

// Symbol images: the browser names its symbols the way its design does ("star.fill",
// "chevron.left"); on Linux each stands for an Adwaita symbolic icon, recoloured by the
// widget's text colour. With that icon theme in use the image shows the program's own
// bitmap of the icon (platform/toolkit/SymbolPaintable.h); with another, the theme's icon.

// Weights are kept so call sites read as designed; symbolic icons come in one weight.
enum class SymbolWeight { regular, medium, semibold, bold };

struct SymbolConfiguration {
    double pointSize = 13;
    SymbolWeight weight = SymbolWeight::regular;
};

// Every symbol the browser draws, with the icon name standing in for it.
std::span<const std::pair<std::string_view, std::string_view>> symbolTable();

// The icon name standing in for a symbol; nullopt for a symbol the table lacks.
std::optional<std::string_view> symbolIconName(std::string_view symbol);

// The pixel size at which a symbol of `pointSize` is drawn: symbolic icons are drawn on
// a 16-pixel grid and stay crisp at 16, 14 and 12.
int symbolPixelSize(double pointSize);

// Shows the symbol in `image`, with `description` as its accessible label (none when
// empty), and returns true. A symbol the table lacks, or whose icon the icon theme lacks,
// leaves the image empty and returns false; that is no error and nothing is reported.
bool setSymbolImage(Gtk::Image& image, std::string_view symbol, const SymbolConfiguration& configuration,
                    const std::string& description = {});

// For an image the toolkit made with an icon of the theme by name (the window buttons'):
// shows the program's own bitmap of that icon, drawn like the symbols, when the program
// has one at the image's size and the theme is the one it was made from, and returns
// whether it did. Otherwise the image is left as it is.
bool useBuiltInSymbol(Gtk::Image& image);

// The icon `image` shows by setSymbolImage (the theme's name, "window-close-symbolic"),
// empty when it shows none. With the icon theme the program's symbols were rendered from,
// the image holds the program's own bitmap of that icon rather than the theme's.
std::string shownSymbolIcon(const Gtk::Image& image);

} // namespace platform
