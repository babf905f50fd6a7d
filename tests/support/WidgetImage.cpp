/*
 * Turns a mapped GTK widget into pixels for tests. renderWidget snapshots the widget through a
 * widget paintable, and renderNode draws that node with the widget's own renderer into a texture,
 * then downloads it at 4 bytes a pixel. WidgetImage reads single pixels from those bytes or saves
 * them as PNG, and screenshotFolder picks where such files go.
 */
#include "support/WidgetImage.h"

#include <cstdlib>
#include <stdexcept>

#include <gtk/gtk.h>

namespace testsupport {

WidgetImage::Pixel WidgetImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel outside the image");
    // Rows are width × 4 bytes with no padding, as renderNode downloads them.
    const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    // The bytes are stored blue, green, red, alpha (the layout savePng declares), so the first
    // three are returned in reverse.
    return {p[2], p[1], p[0], p[3]};
}

void WidgetImage::savePng(const std::filesystem::path& file) const {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, data,
                                                 static_cast<gsize>(width) * 4);
    // The texture holds its own reference to the bytes, so this one can go.
    g_bytes_unref(data);
    std::filesystem::create_directories(file.parent_path());
    bool saved = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    if (!saved)
        throw std::runtime_error("cannot write " + file.string());
}

WidgetImage renderWidget(GtkWidget* widget) {
    WidgetImage image;
    GtkNative* native = gtk_widget_get_native(widget);
    // An unmapped widget, or one with no native, yields an empty image of width 0.
    if (!native || !gtk_widget_get_mapped(widget))
        return image;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    int width = gtk_widget_get_width(widget);
    int height = gtk_widget_get_height(widget);
    if (!renderer || width <= 0 || height <= 0)
        return image;

    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    // The snapshot can give no node when nothing was drawn.
    if (!node)
        return image;
    return renderNode(renderer, node, width, height);
}

WidgetImage renderNode(GskRenderer* renderer, GskRenderNode* node, int width, int height) {
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    // renderNode takes ownership of the node and releases it here.
    gsk_render_node_unref(node);

    WidgetImage image;
    image.width = gdk_texture_get_width(texture);
    image.height = gdk_texture_get_height(texture);
    // The image size comes from the texture, not from the width and height that were asked for.
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    gdk_texture_download(texture, image.bytes.data(), static_cast<gsize>(image.width) * 4);
    g_object_unref(texture);
    return image;
}

std::filesystem::path screenshotFolder() {
    // A non-empty environment variable takes precedence over the default folder.
    if (const char* folder = std::getenv("MARROWGATE_SCREENSHOT_DIR"); folder && *folder)
        return folder;
    // Tests run in the build folder's test directory.
    return std::filesystem::current_path() / "screenshots";
}

} // namespace testsupport
