#include "chrome/ChromeStyle.h"

#include <map>

#include <cstdio>

#include <gtk/gtk.h>

#include "chrome/Theme.h"

namespace chrome {

std::string css(const Rgba& color) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(color.red * 255 + 0.5),
                  static_cast<int>(color.green * 255 + 0.5), static_cast<int>(color.blue * 255 + 0.5),
                  color.alpha);
    return text;
}

std::string chromeCss(platform::ColorScheme scheme) {
    const std::string secondary = css(SystemColors::secondaryLabel.resolve(scheme));
    const std::string tertiary = css(SystemColors::tertiaryLabel.resolve(scheme));
    const std::string label = css(SystemColors::label.resolve(scheme));
    Rgba accent = Theme::accent.resolve(scheme);
    accent.alpha = 0.28;
    std::string out;
    // The hover button draws its own fills: the theme's button frame, padding and state
    // backgrounds are all taken away.
    out += "button.hover-button, button.hover-button:hover, button.hover-button:active,"
           " button.hover-button:checked, button.hover-button:disabled {"
           " background: none; border: none; box-shadow: none; outline: none; text-shadow: none;"
           " -gtk-icon-shadow: none; padding: 0; margin: 0; min-width: 0; min-height: 0;"
           " transition: none; color: " +
           secondary + "; }\n";
    // A disabled button's symbol at half its colour's alpha, as the theme's half-opacity
    // icon filter draws it, without the filter: that would be the only colour-matrix
    // drawing of the window's first frame (the back and forward buttons start disabled).
    out += "button.hover-button:disabled > image, button.hover-button > image:disabled {"
           " -gtk-icon-filter: none; color: alpha(currentColor, 0.5); }\n";
    // Tab chips: the title in the secondary label colour, the selected tab's in the label
    // colour and a little heavier; the site icon in the tertiary colour.
    out += ".tab-chip .tab-title { font-size: 12px; font-weight: 400; color: " + secondary + "; }\n";
    out += ".tab-chip.selected .tab-title { font-weight: 500; color: " + label + "; }\n";
    out += ".tab-chip .tab-icon { color: " + tertiary + "; }\n";
    // The spinner turns in twelve steps a second, as the small spinning indicator of a
    // desktop does, instead of at the display's frame rate: each step repaints the window,
    // and on a software renderer every repaint takes time the loading page needs.
    out += "@keyframes tab-spinner-turn { to { transform: rotate(1turn); } }\n";
    out += ".tab-chip .tab-spinner { color: " + secondary + "; }\n";
    out += ".tab-chip .tab-spinner.spinning { animation: tab-spinner-turn 1s steps(12) infinite; }\n";
    // Until the engine begins the load (at launch, while its web process starts) the
    // spinner shows still: that is when the main loop's turns matter most to the load.
    out += ".tab-chip .tab-spinner.waiting { animation: none; }\n";
    // Flat buttons on a faint fill like the address bar's (the profile button), as the
    // other toolbar controls are. The theme's raised look (a gradient under a blurred
    // shadow) would also be the only blur and gradient of the window's first frame, and
    // compiling what a software renderer needs for those delays that frame by a large part.
    // At rest the button draws its fill itself (`FlatFillButton`).
    out += "button.flat-fill { background-image: none; box-shadow: none; border-color: transparent;"
           " background-color: transparent; border-radius: 5px; }\n";
    out += "button.flat-fill:hover { background-color: alpha(currentColor, 0.12); }\n";
    out += "button.flat-fill:active { background-color: alpha(currentColor, 0.2); }\n";
    // The tab bar draws its own background, also where it serves as the window's title bar.
    out += ".tab-bar, .tab-bar.titlebar { padding: 0; margin: 0; border: none; border-radius: 0;"
           " box-shadow: none; background: none; min-height: 0; }\n";
    // The window buttons in the tab bar: round, on a faint disc, the way the desktop draws
    // them in a title bar.
    out += ".tab-bar windowcontrols { border-spacing: 8px; }\n";
    out += ".tab-bar windowcontrols > button { min-width: 24px; min-height: 24px; padding: 0; margin: 0;"
           " border: none; border-radius: 9999px; background: none; box-shadow: none; color: " +
           label + "; }\n";
    // At rest the tab bar draws the disc itself (`paintWindowButtonDisc`).
    out += ".tab-bar windowcontrols > button > image { padding: 4px; border-radius: 9999px; }\n";
    out +=
        ".tab-bar windowcontrols > button:hover > image { background-color: alpha(currentColor, 0.15); }\n";
    out +=
        ".tab-bar windowcontrols > button:active > image { background-color: alpha(currentColor, 0.28); }\n";
    out += ".start-view .start-caption { font-size: 15px; font-weight: 600; color: " + secondary + "; }\n";
    out += ".start-view .start-hint { font-size: 12px; font-weight: 400; color: " + tertiary + "; }\n";
    out += ".stopped-page .stopped-heading { font-size: 17px; font-weight: 600; color: " + label + "; }\n";
    out += ".stopped-page .stopped-explanation { font-size: 13px; color: " + secondary + "; }\n";
    out += ".stopped-page .stopped-address { font-size: 12px; color: " + tertiary + "; }\n";
    out +=
        ".reader-view { background-color: " + css(SystemColors::windowBackground.resolve(scheme)) + "; }\n";
    out +=
        ".reader-view textview, .reader-view textview > text { background: none; color: " + label + "; }\n";
    out += ".reader-view textview > text > selection, .reader-view textview > text > selection:focus-within {"
           " background-color: " +
           css(accent) + "; }\n";
    // A custom menu entry (`MenuRow`) is a flat button: in a popover menu it takes the
    // menu items' own padding, so its title starts where their labels start and its
    // highlight is as wide as theirs.
    out += "popover.menu button.marrowgate-menu-row { padding: 5px 12px; border: none; }\n";
    // The notice banner: a warning tint across the window, as the desktop's own banners are.
    const std::string warning = css(Theme::dynamic(rgb(0xE5A50A), rgb(0xCD9309)).resolve(scheme));
    out += ".notice-banner .notice-row { padding: 8px 12px; background-color: alpha(" + warning +
           ", 0.16); border-bottom: 1px solid alpha(" + warning + ", 0.3); }\n";
    out += ".notice-banner .notice-icon { color: " + warning + "; }\n";
    out += ".notice-banner .notice-message { font-weight: 600; color: " + label + "; }\n";
    out += ".notice-banner .notice-detail { font-size: 12px; color: " + secondary + "; }\n";
    return out;
}

void installThemedStyle(std::string (*css)(platform::ColorScheme)) {
    static std::map<std::string (*)(platform::ColorScheme), GtkCssProvider*> installed;
    if (installed.count(css))
        return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    GtkCssProvider* provider = gtk_css_provider_new();
    installed[css] = provider;
    auto load = [provider, css] {
        std::string text = css(currentScheme());
        gtk_css_provider_load_from_data(provider, text.c_str(), static_cast<gssize>(text.size()));
    };
    load();
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    platform::Appearance::shared().signalChanged().connect(load);
}

void ensureChromeStyle() {
    installThemedStyle(chromeCss);
}

} // namespace chrome
