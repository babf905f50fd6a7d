#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Gtk {
class Image;
}

namespace platform {

// Symbol images: the browser names its symbols the way its design does ("star.fill",
// "chevron.left"); on Linux each stands for an Adwaita symbolic icon, recoloured by the
// widget's text colour.

// Weights are kept so call sites read as designed; symbolic icons come in one weight.
enum class SymbolWeight { regular, medium, semibold, bold };

struct SymbolConfiguration {
    double pointSize = 13;
    SymbolWeight weight = SymbolWeight::regular;
};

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

} // namespace platform
