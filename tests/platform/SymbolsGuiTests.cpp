// The chrome's symbols as the program's own bitmaps against the icon theme's icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

#include "platform/toolkit/SymbolPaintable.h"
#include "platform/toolkit/Symbols.h"
#include "support/Environment.h"
#include "support/MainLoop.h"
#include "support/WidgetImage.h"

namespace {

constexpr int cell = 40;

// Draws every icon of the symbol table in a row, each at `size` on a display of `scale`,
// in `colors`, the theme's way or the program's, and reads the pixels back.
testsupport::WidgetImage drawRow(GskRenderer* renderer, int size, int scale, const GdkRGBA* colors,
                                 bool builtIn) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, static_cast<float>(scale), static_cast<float>(scale));
    int column = 0;
    for (const auto& [symbol, icon] : platform::symbolTable()) {
        gtk_snapshot_save(snapshot);
        const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(column++ * cell), 0);
        gtk_snapshot_translate(snapshot, &origin);
        GdkPaintable* paintable = nullptr;
        GtkIconPaintable* themed = nullptr;
        if (builtIn) {
            paintable = platform::builtInSymbol(icon, size, scale);
        } else {
            themed = gtk_icon_theme_lookup_icon(theme, std::string(icon).c_str(), nullptr, size, scale,
                                                GTK_TEXT_DIR_LTR, GtkIconLookupFlags(0));
            paintable = GDK_PAINTABLE(themed);
        }
        EXPECT_TRUE(paintable) << icon << " at " << size << "@" << scale;
        if (paintable)
            gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(paintable), snapshot, size, size,
                                                     colors, 4);
        if (themed)
            g_object_unref(themed);
        gtk_snapshot_restore(snapshot);
    }
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const int count = static_cast<int>(platform::symbolTable().size());
    return testsupport::renderNode(renderer, node, count * cell * scale, cell * scale);
}

std::string iconAt(int x, int scale) {
    return std::string(platform::symbolTable()[static_cast<std::size_t>(x / (cell * scale))].second);
}

} // namespace

// Every symbol at every size the chrome uses, on displays of scale 1 and 2, in a light
// and a dark scheme's colours and in the status colours: the program's bitmap, coloured
// without the renderer's colour matrix, draws what the theme's icon draws (at scale 2
// from a bitmap of twice the pixels, as sharp as the theme's).
TEST(SymbolsGui, BuiltInSymbolsDrawAsTheThemesIconsDo) {
    testsupport::initGui();
    Gtk::Window window;
    window.present();
    ASSERT_TRUE(testsupport::runUntil([&] { return window.get_mapped(); }));
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    ASSERT_TRUE(renderer);

    struct Palette {
        const char* name;
        GdkRGBA colors[4]; // foreground, error, warning, success
    };
    const Palette palettes[] = {
        {"light",
         {{0.0f, 0.0f, 0.0f, 0.85f},
          {0.75f, 0.11f, 0.16f, 1},
          {0.61f, 0.43f, 0.0f, 1},
          {0.18f, 0.76f, 0.49f, 1}}},
        {"dark",
         {{1.0f, 1.0f, 1.0f, 0.55f},
          {1.0f, 0.48f, 0.39f, 1},
          {0.97f, 0.89f, 0.36f, 1},
          {0.56f, 0.94f, 0.64f, 1}}},
        {"status", {{0.2f, 0.4f, 0.9f, 1}, {1, 0, 0, 1}, {1, 0.5f, 0, 1}, {0, 0.8f, 0, 1}}},
    };
    for (int scale : {1, 2}) {
        for (int size : {12, 14, 16}) {
            for (const Palette& palette : palettes) {
                testsupport::WidgetImage themed = drawRow(renderer, size, scale, palette.colors, false);
                testsupport::WidgetImage builtIn = drawRow(renderer, size, scale, palette.colors, true);
                ASSERT_EQ(themed.width, builtIn.width);
                ASSERT_EQ(themed.height, builtIn.height);
                int worst = 0;
                int worstX = 0;
                long covered = 0;
                for (int y = 0; y < themed.height; ++y)
                    for (int x = 0; x < themed.width; ++x) {
                        auto a = themed.at(x, y);
                        auto b = builtIn.at(x, y);
                        covered += a.alpha > 0;
                        int difference = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                                                   std::abs(a.blue - b.blue), std::abs(a.alpha - b.alpha)});
                        if (difference > worst) {
                            worst = difference;
                            worstX = x;
                        }
                    }
                // Each colour rounded once on the program's side, in the renderer's on the theme's.
                EXPECT_LE(worst, 2) << size << "@" << scale << " " << palette.name << ": "
                                    << iconAt(worstX, scale);
                EXPECT_GT(covered, 0) << "nothing drawn at " << size << "@" << scale;
                if (std::getenv("MARROWGATE_SYMBOL_IMAGES")) {
                    std::string name =
                        std::to_string(size) + "@" + std::to_string(scale) + "-" + palette.name;
                    themed.savePng(testsupport::screenshotFolder() / ("symbols-theme-" + name + ".png"));
                    builtIn.savePng(testsupport::screenshotFolder() / ("symbols-built-in-" + name + ".png"));
                }
            }
        }
    }
}

// With the icon theme the bitmaps were made from, an image shows the program's bitmap;
// with another theme that theme's icon; and back again.
TEST(SymbolsGui, TheBuiltInBitmapsStandInOnlyForTheirOwnTheme) {
    testsupport::initGui();
    GtkSettings* settings = gtk_settings_get_default();
    char* original = nullptr;
    g_object_get(settings, "gtk-icon-theme-name", &original, nullptr);
    ASSERT_EQ(platform::builtInSymbolsTheme(), original ? original : "");
    Gtk::Window window;
    Gtk::Image image;
    window.set_child(image);
    window.present();
    ASSERT_TRUE(platform::setSymbolImage(image, "xmark", {9, platform::SymbolWeight::bold}));
    EXPECT_EQ(image.get_storage_type(), Gtk::Image::Type::PAINTABLE);
    EXPECT_EQ(image.get_paintable()->gobj(), platform::builtInSymbol("window-close-symbolic", 12, 1));
    EXPECT_EQ(platform::shownSymbolIcon(image), "window-close-symbolic");

    // Another theme (one without these icons): neither the image nor one set meanwhile
    // shows the program's bitmap.
    g_object_set(settings, "gtk-icon-theme-name", "HighContrast", nullptr);
    EXPECT_NE(image.get_storage_type(), Gtk::Image::Type::PAINTABLE);
    Gtk::Image other;
    window.set_child(other);
    platform::setSymbolImage(other, "globe", {11});
    EXPECT_NE(other.get_storage_type(), Gtk::Image::Type::PAINTABLE);

    g_object_set(settings, "gtk-icon-theme-name", original, nullptr);
    EXPECT_EQ(image.get_storage_type(), Gtk::Image::Type::PAINTABLE);
    EXPECT_EQ(platform::shownSymbolIcon(image), "window-close-symbolic");
    EXPECT_EQ(other.get_paintable()->gobj(), platform::builtInSymbol("web-browser-symbolic", 14, 1));
    g_free(original);
    testsupport::drainMainLoop();
}

// Every symbol of the table is built in at each size the chrome draws at, on both scales.
TEST(SymbolsGui, EverySymbolIsBuiltInAtEverySize) {
    testsupport::initGui();
    for (const auto& [symbol, icon] : platform::symbolTable())
        for (int scale : {1, 2})
            for (double points : {9.0, 11.0, 13.0})
                EXPECT_TRUE(platform::builtInSymbol(icon, platform::symbolPixelSize(points), scale))
                    << symbol << " at " << points << " points @" << scale;
    EXPECT_FALSE(platform::builtInSymbol("window-close-symbolic", 20, 1));
    EXPECT_FALSE(platform::builtInSymbol("no-such-icon-symbolic", 12, 1));
}
