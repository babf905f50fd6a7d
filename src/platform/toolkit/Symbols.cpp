#include "platform/toolkit/Symbols.h"

#include <array>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/image.h>

namespace platform {

namespace {
// Every symbol the browser draws, with the icon that carries the same meaning.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> symbolTable{{
    {"star", "non-starred-symbolic"},
    {"star.fill", "starred-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"plus", "list-add-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"text.alignleft", "format-justify-left-symbolic"},
    {"text.justify.leading", "format-justify-fill-symbolic"},
    {"key", "dialog-password-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"moon", "weather-clear-night-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"lock.fill", "channel-secure-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"rectangle.on.rectangle", "tab-new-symbolic"},
    {"circle.lefthalf.filled", "preferences-desktop-appearance-symbolic"},
    {"lock.shield", "security-high-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"puzzlepiece.extension", "application-x-addon-symbolic"},
    {"gauge.with.dots.needle.bottom.50percent", "power-profile-balanced-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"slider.horizontal.3", "preferences-other-symbolic"},
    {"info.circle", "help-about-symbolic"},
}};
} // namespace

std::optional<std::string_view> symbolIconName(std::string_view symbol) {
    for (const auto& [name, icon] : symbolTable)
        if (name == symbol)
            return icon;
    return std::nullopt;
}

int symbolPixelSize(double pointSize) {
    if (pointSize >= 12)
        return 16;
    if (pointSize >= 10)
        return 14;
    return 12;
}

bool setSymbolImage(Gtk::Image& image, std::string_view symbol, const SymbolConfiguration& configuration,
                    const std::string& description) {
    GtkImage* widget = image.gobj();
    std::optional<std::string_view> icon = symbolIconName(symbol);
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(widget)));
    if (!icon || !gtk_icon_theme_has_icon(theme, std::string(*icon).c_str())) {
        // Without the check the toolkit would draw its "missing image" picture.
        gtk_image_clear(widget);
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
        return false;
    }
    gtk_image_set_from_icon_name(widget, std::string(*icon).c_str());
    gtk_image_set_pixel_size(widget, symbolPixelSize(configuration.pointSize));
    if (description.empty())
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
    else
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       description.c_str(), -1);
    return true;
}

} // namespace platform
