#include "chrome/AddressBarStyle.h"

#include <cstdio>

#include <gtk/gtk.h>

#include "chrome/ChromeStyle.h"
#include "chrome/SuggestionRules.h"
#include "chrome/Theme.h"

namespace chrome {

std::string addressBarCss(platform::ColorScheme scheme) {
    const std::string label = css(SystemColors::label.resolve(scheme));
    const std::string secondary = css(SystemColors::secondaryLabel.resolve(scheme));
    // The placeholder a little stronger than the tertiary label: it must stay legible
    // on the capsule's fill.
    Rgba placeholder = SystemColors::tertiaryLabel.resolve(scheme);
    placeholder.alpha = 0.40;
    const std::string accent = css(Theme::accent.resolve(scheme));
    Rgba selected = Theme::accent.resolve(scheme);
    selected.alpha = 0.28;
    std::string out;
    // The capsule draws the field's background and focus ring; the entry itself is bare.
    out += "entry.address-field, entry.address-field:focus-within, entry.address-field:disabled {"
           " background: none; border: none; box-shadow: none; outline: none; padding: 0; margin: 0;"
           " min-height: 0; min-width: 0; font-size: 13px; color: " +
           label + "; caret-color: " + label + "; }\n";
    out += "entry.address-field > text > placeholder { color: " + css(placeholder) + "; }\n";
    out += "entry.address-field > text > selection, entry.address-field > text > selection:focus-within {"
           " background-color: " +
           css(selected) + "; color: " + label + "; }\n";
    out += "image.address-glyph { color: " + secondary + "; }\n";
    out += "button.hover-button.address-star.bookmarked { color: " + accent + "; }\n";
    out += "button.hover-button.address-star:disabled > image { opacity: 0.55; }\n";

    // The popup: one rounded sheet without the toolkit's padding, and flat rows that
    // draw their own highlight.
    out += "popover.suggestions-popup { padding: 0; margin: 0; }\n";
    // The sheet is exactly as wide as the bar: its outline is drawn as a shadow outside it.
    const std::string outline =
        scheme == platform::ColorScheme::dark ? "rgba(255,255,255,0.10)" : "rgba(0,0,0,0.10)";
    const std::string shadow =
        scheme == platform::ColorScheme::dark ? "rgba(0,0,0,0.45)" : "rgba(0,0,0,0.16)";
    out += "popover.suggestions-popup > contents { padding: 0; margin: 0; min-width: 0; min-height: 0;"
           " border: none; border-radius: 10px; box-shadow: 0 0 0 1px " +
           outline + ", 0 4px 12px 1px " + shadow +
           "; background-color: " + css(suggestionsBackground.resolve(scheme)) + "; color: " + label +
           "; }\n";
    out += "button.suggestion-row, button.suggestion-row:hover, button.suggestion-row:active,"
           " button.suggestion-row:checked {"
           " background: none; border: none; box-shadow: none; outline: none; text-shadow: none;"
           " -gtk-icon-shadow: none; padding: 0; margin: 0; min-width: 0; min-height: 0;"
           " transition: none; border-radius: 0; color: " +
           label + "; }\n";
    out += "button.suggestion-row label { font-size: 13px; font-weight: 400; color: " + label + "; }\n";
    out += "button.suggestion-row image.suggestion-icon { color: " + secondary + "; }\n";
    out += "button.suggestion-row image.suggestion-icon.bookmark { color: " + accent + "; }\n";
    return out;
}

void ensureAddressBarStyle() {
    ensureChromeStyle();
    installThemedStyle(addressBarCss);
}

} // namespace chrome
