/*
 * Makes toolkit paintables from PNG bitmaps compiled into the program's resources and caches them
 * per icon, logical size and display scale. builtInSymbol loads and checks a bitmap once,
 * downloads its pixels into the paintable's SymbolData, and keeps the object for the life of the
 * process. When the toolkit draws it, snapshotSymbolic turns the colours it is given into a
 * palette, and SymbolData::textureFor builds or reuses a texture of the bitmap in that palette.
 */
#include "platform/toolkit/SymbolPaintable.h"

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtk/gtk.h>

#include "platform/SymbolColors.h"

extern "C" GResource* symbol_resources_get_resource(void);

namespace {

// The toolkit's colours for a symbolic icon drawn without a style (its own defaults).
constexpr platform::SymbolPalette defaultPalette{{
    {0.745f, 0.745f, 0.745f, 1.0f},
    {0.797f, 0.0f, 0.0f, 1.0f},
    {0.957f, 0.473f, 0.242f, 1.0f},
    {0.305f, 0.602f, 0.023f, 1.0f},
}};

// One remembered palette and the texture made for it; the slot's reference is released when the
// slot is replaced or when SymbolData is destroyed.
struct Coloured {
    platform::SymbolPalette palette;
    GdkTexture* texture = nullptr;
};

struct SymbolData {
    int logicalSize = 0;
    int pixels = 0;                     // width and height of the bitmap
    std::vector<std::uint8_t> encoded;  // premultiplied B, G, R, A
    std::array<Coloured, 4> coloured{}; // the last palettes drawn, the oldest replaced
    std::size_t next = 0;

    ~SymbolData() {
        for (Coloured& c : coloured)
            if (c.texture)
                g_object_unref(c.texture);
    }

    // Returns a borrowed texture, which stays valid until four newer palettes have taken its slot.
    GdkTexture* textureFor(const platform::SymbolPalette& palette) {
        for (Coloured& c : coloured)
            if (c.texture && c.palette == palette)
                return c.texture;
        // The returned bytes are read as a square premultiplied B8G8R8A8 texture `pixels` wide and
        // high, with a row stride of four bytes per pixel.
        std::vector<std::uint8_t> pixelBytes = platform::colorSymbol(encoded, palette);
        GBytes* bytes = g_bytes_new(pixelBytes.data(), pixelBytes.size());
        GdkTexture* texture = gdk_memory_texture_new(pixels, pixels, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes,
                                                     static_cast<gsize>(pixels) * 4);
        // The texture holds its own reference to the bytes, so this one can be dropped.
        g_bytes_unref(bytes);
        // Slots are replaced in turn, not by last use: with slots 0 to 3 full and next at 0, a
        // fifth palette replaces slot 0 even if slot 0's palette was the one drawn most recently.
        Coloured& slot = coloured[next];
        next = (next + 1) % coloured.size();
        if (slot.texture)
            g_object_unref(slot.texture);
        slot = {palette, texture};
        return texture;
    }
};

} // namespace

extern "C" {

// Instance layout of the GObject type. `parent` must come first so the casts between GObject and
// this struct hold; `data` is created in instance init and deleted in finalize.
struct MarrowgateSymbolPaintable {
    GObject parent;
    SymbolData* data;
};

struct MarrowgateSymbolPaintableClass {
    GObjectClass parent;
};

static void marrowgate_symbol_paintable_paintable_init(GdkPaintableInterface* iface);
static void marrowgate_symbol_paintable_symbolic_init(GtkSymbolicPaintableInterface* iface);

G_DEFINE_TYPE_WITH_CODE(MarrowgateSymbolPaintable, marrowgate_symbol_paintable, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, marrowgate_symbol_paintable_paintable_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_SYMBOLIC_PAINTABLE,
                                                  marrowgate_symbol_paintable_symbolic_init))

static void marrowgate_symbol_paintable_init(MarrowgateSymbolPaintable* self) {
    self->data = new SymbolData;
}

static void marrowgate_symbol_paintable_finalize(GObject* object) {
    delete reinterpret_cast<MarrowgateSymbolPaintable*>(object)->data;
    G_OBJECT_CLASS(marrowgate_symbol_paintable_parent_class)->finalize(object);
}

static void marrowgate_symbol_paintable_class_init(MarrowgateSymbolPaintableClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = marrowgate_symbol_paintable_finalize;
}

static void snapshotSymbolic(GtkSymbolicPaintable* paintable, GdkSnapshot* snapshot, double width,
                             double height, const GdkRGBA* colors, gsize count) {
    SymbolData* data = reinterpret_cast<MarrowgateSymbolPaintable*>(paintable)->data;
    platform::SymbolPalette palette = defaultPalette;
    // The caller's colours replace the defaults in order. With a count of 1 only the first entry
    // changes and the rest stay default; colours beyond the palette's size are ignored.
    for (gsize i = 0; i < count && i < palette.size(); ++i)
        palette[i] = {colors[i].red, colors[i].green, colors[i].blue, colors[i].alpha};
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    gtk_snapshot_append_texture(GTK_SNAPSHOT(snapshot), data->textureFor(palette), &bounds);
}

static void snapshotPlain(GdkPaintable* paintable, GdkSnapshot* snapshot, double width, double height) {
    // Drawing without a style passes no colours, so only the default palette is used.
    snapshotSymbolic(GTK_SYMBOLIC_PAINTABLE(paintable), snapshot, width, height, nullptr, 0);
}

// Reports the logical size, not the bitmap's pixels: logical size 16 at scale 2 reports 16 while
// its bitmap is 32 pixels wide.
static int intrinsicSize(GdkPaintable* paintable) {
    return reinterpret_cast<MarrowgateSymbolPaintable*>(paintable)->data->logicalSize;
}

static GdkPaintableFlags flags(GdkPaintable*) {
    // Size and contents never change; a different palette arrives through the snapshot arguments
    // rather than through invalidation.
    return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

static void marrowgate_symbol_paintable_paintable_init(GdkPaintableInterface* iface) {
    iface->snapshot = snapshotPlain;
    iface->get_flags = flags;
    iface->get_intrinsic_width = intrinsicSize;
    iface->get_intrinsic_height = intrinsicSize;
}

static void marrowgate_symbol_paintable_symbolic_init(GtkSymbolicPaintableInterface* iface) {
    iface->snapshot_symbolic = snapshotSymbolic;
}

} // extern "C"

namespace platform {

GdkPaintable* builtInSymbol(std::string_view icon, int logicalSize, int scale) {
    if (logicalSize <= 0 || scale <= 0)
        return nullptr;
    // Absent bitmaps are remembered too (as nullptr), so a miss looks up the resource once.
    static std::map<std::tuple<std::string, int, int>, GdkPaintable*, std::less<>> cache;
    auto key = std::make_tuple(std::string(icon), logicalSize, scale);
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    const int pixels = logicalSize * scale;
    // The resource directory is named by device pixels; for example, logical size 16 at scale 2
    // looks in the 32 directory for "<icon>.symbolic.png".
    const std::string path = "/com/vannicostrel/Browser/symbols/" + std::to_string(pixels) + "/" +
                             std::string(icon) + ".symbolic.png";
    GdkPaintable* result = nullptr;
    if (GBytes* png = g_resource_lookup_data(symbol_resources_get_resource(), path.c_str(),
                                             G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
        GdkTexture* texture = gdk_texture_new_from_bytes(png, nullptr);
        g_bytes_unref(png);
        // A bitmap whose size differs from the directory's pixel count is refused and cached as a
        // miss.
        if (texture && gdk_texture_get_width(texture) == pixels &&
            gdk_texture_get_height(texture) == pixels) {
            auto* paintable = static_cast<MarrowgateSymbolPaintable*>(
                g_object_new(marrowgate_symbol_paintable_get_type(), nullptr));
            paintable->data->logicalSize = logicalSize;
            paintable->data->pixels = pixels;
            paintable->data->encoded.resize(static_cast<std::size_t>(pixels) * pixels * 4);
            gdk_texture_download(texture, paintable->data->encoded.data(), static_cast<gsize>(pixels) * 4);
            result = GDK_PAINTABLE(paintable);
        }
        if (texture)
            g_object_unref(texture);
    }
    // Entries are never removed, and the cache's reference to each paintable is never released.
    cache.emplace(std::move(key), result);
    return result;
}

std::string_view builtInSymbolsTheme() {
    return MARROWGATE_SYMBOLS_THEME;
}

} // namespace platform
