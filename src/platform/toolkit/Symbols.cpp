/*
 * Maps the browser's symbol names to theme icon names and puts them into GtkImage widgets,
 * preferring the built-in bitmaps while the desktop uses the icon theme they were made from.
 * setSymbolImage and useBuiltInSymbol record the icon and pixel size on the image through
 * shownSymbol, which also hooks changes of scale and icon theme so the image is redrawn. Each
 * time, showIcon chooses between the built-in paintable and the theme's icon. shownSymbolIcon
 * reads the record back.
 */
#include "platform/toolkit/Symbols.h"

#include <array>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/image.h>

#include "platform/toolkit/SymbolPaintable.h"

namespace platform {

namespace {
// Every symbol the browser draws, with the icon that carries the same meaning.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> symbols{{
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
    {"lock.slash", "channel-insecure-symbolic"},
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
    {"progress.indicator", "process-working-symbolic"},
}};
} // namespace

// A view over the whole table, in the table's order.
std::span<const std::pair<std::string_view, std::string_view>> symbolTable() {
    return symbols;
}

// A linear search by exact name; an unknown symbol gives nullopt.
std::optional<std::string_view> symbolIconName(std::string_view symbol) {
    for (const auto& [name, icon] : symbols)
        if (name == symbol)
            return icon;
    return std::nullopt;
}

// The thresholds are inclusive: 13 points gives 16 pixels, 10 gives 14 and 9.5 gives 12.
int symbolPixelSize(double pointSize) {
    if (pointSize >= 12)
        return 16;
    if (pointSize >= 10)
        return 14;
    return 12;
}

namespace {
// What an image shows, kept on it so a change of the display's scale or of the icon
// theme can draw it again.
struct ShownSymbol {
    std::string icon;
    int pixels = 0;
};

// Object-data key under which each image keeps its ShownSymbol.
constexpr const char* shownSymbolKey = "marrowgate-shown-symbol";

bool themeIsBuiltInSymbolsTheme(GtkWidget* widget) {
    char* name = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-icon-theme-name", &name, nullptr);
    // A null theme name counts as a different theme.
    const bool same = name && builtInSymbolsTheme() == name;
    g_free(name);
    return same;
}

// The built-in bitmap while the theme is the one it was made from (another theme's users
// see that theme's icons), else the theme's icon; false when neither has it.
bool showIcon(GtkImage* image, const ShownSymbol& shown) {
    GtkWidget* widget = GTK_WIDGET(image);
    if (themeIsBuiltInSymbolsTheme(widget)) {
        if (GdkPaintable* paintable =
                builtInSymbol(shown.icon, shown.pixels, gtk_widget_get_scale_factor(widget))) {
            // Skips setting the image again when it already shows this cached paintable.
            if (gtk_image_get_paintable(image) != paintable)
                gtk_image_set_from_paintable(image, paintable);
            return true;
        }
    }
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(widget));
    // Checked first, so an icon the theme lacks is reported as false instead of being set.
    if (!gtk_icon_theme_has_icon(theme, shown.icon.c_str()))
        return false;
    gtk_image_set_from_icon_name(image, shown.icon.c_str());
    return true;
}

// After a change of scale or theme; a theme without the icon leaves the image empty, as
// showing it first would have.
void redraw(GtkImage* image) {
    auto* shown = static_cast<ShownSymbol*>(g_object_get_data(G_OBJECT(image), shownSymbolKey));
    // An empty icon marks an unknown symbol, whose image was already cleared, so nothing is
    // redrawn.
    if (shown && !shown->icon.empty() && !showIcon(image, *shown))
        gtk_image_clear(image);
}

// Returns the image's record, creating it on first use. The record is freed with the image, and
// the two redraw handlers are connected only when it is created, so later calls add no duplicates.
ShownSymbol& shownSymbol(GtkImage* image) {
    if (auto* shown = static_cast<ShownSymbol*>(g_object_get_data(G_OBJECT(image), shownSymbolKey)))
        return *shown;
    auto* shown = new ShownSymbol;
    g_object_set_data_full(G_OBJECT(image), shownSymbolKey, shown,
                           [](gpointer data) { delete static_cast<ShownSymbol*>(data); });
    // The unary plus turns the capture-free lambda into a plain function pointer for G_CALLBACK.
    auto again = +[](GObject*, GParamSpec*, gpointer image) { redraw(GTK_IMAGE(image)); };
    g_signal_connect(image, "notify::scale-factor", G_CALLBACK(again), image);
    // Connected with the image as its object, so the handler is dropped when the image goes away
    // even though the settings object outlives it.
    g_signal_connect_object(gtk_widget_get_settings(GTK_WIDGET(image)), "notify::gtk-icon-theme-name",
                            G_CALLBACK(again), image, GConnectFlags(0));
    return *shown;
}
} // namespace

bool setSymbolImage(Gtk::Image& image, std::string_view symbol, const SymbolConfiguration& configuration,
                    const std::string& description) {
    GtkImage* widget = image.gobj();
    std::optional<std::string_view> icon = symbolIconName(symbol);
    // The record is made before anything is shown, so the scale and theme handlers exist even when
    // the current theme lacks the icon.
    ShownSymbol& shown = shownSymbol(widget);
    // For example, a point size of 11 records 14 pixels; an unknown symbol records an empty icon.
    shown = {icon ? std::string(*icon) : std::string(), symbolPixelSize(configuration.pointSize)};
    if (!icon || !showIcon(widget, shown)) {
        // Without the check the toolkit would draw its "missing image" picture. A known
        // symbol stays noted, so a theme that has it shows it.
        gtk_image_clear(widget);
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
        return false;
    }
    gtk_image_set_pixel_size(widget, shown.pixels);
    if (description.empty())
        gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL);
    else
        gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       description.c_str(), -1);
    return true;
}

bool useBuiltInSymbol(Gtk::Image& image) {
    GtkImage* widget = image.gobj();
    // Only images that show a named icon can be switched; anything else is left as it is.
    if (gtk_image_get_storage_type(widget) != GTK_IMAGE_ICON_NAME || !gtk_image_get_icon_name(widget))
        return false;
    int pixels = gtk_image_get_pixel_size(widget);
    // Without an explicit pixel size, the image's icon size decides: large gives 32 and any other
    // size gives 16.
    if (pixels <= 0) {
        // The toolkit's sizes of named images.
        if (gtk_image_get_icon_size(widget) == GTK_ICON_SIZE_LARGE)
            pixels = 32;
        else
            pixels = 16;
    }
    const std::string icon = gtk_image_get_icon_name(widget);
    // When the theme differs or there is no bitmap at this size and scale, nothing new is recorded
    // and the image keeps its theme icon.
    if (!themeIsBuiltInSymbolsTheme(GTK_WIDGET(widget)) ||
        !builtInSymbol(icon, pixels, gtk_widget_get_scale_factor(GTK_WIDGET(widget))))
        return false;
    ShownSymbol& shown = shownSymbol(widget);
    shown = {icon, pixels};
    // Once the icon is recorded, a later theme change redraws through showIcon, which falls back
    // to the theme's icon.
    return showIcon(widget, shown);
}

std::string shownSymbolIcon(const Gtk::Image& image) {
    GtkImage* widget = const_cast<GtkImage*>(image.gobj());
    // An empty image reports no icon, even if a record remains from an earlier symbol.
    if (gtk_image_get_storage_type(widget) == GTK_IMAGE_EMPTY)
        return {};
    auto* shown = static_cast<ShownSymbol*>(g_object_get_data(G_OBJECT(widget), shownSymbolKey));
    // An image never passed through setSymbolImage or a successful useBuiltInSymbol has no record
    // and gives an empty string.
    return shown ? shown->icon : std::string();
}

} // namespace platform
