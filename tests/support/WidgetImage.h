#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GskRenderer GskRenderer;
typedef struct _GskRenderNode GskRenderNode;

namespace testsupport {

// A widget as it is drawn now, read back as pixels (premultiplied, like Cairo's ARGB32).
struct WidgetImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes; // B, G, R, A per pixel, rows of width * 4

    struct Pixel {
        int red, green, blue, alpha;
    };
    Pixel at(int x, int y) const;
    bool empty() const { return width == 0 || height == 0; }
    // Writes the image as PNG.
    void savePng(const std::filesystem::path& file) const;
};

// Renders a mapped widget with its window's renderer. The widget must be in a shown
// window; what it shows is what the next frame would show.
WidgetImage renderWidget(GtkWidget* widget);
// Renders the area (0, 0, width, height) of a node with a renderer, and drops the node.
WidgetImage renderNode(GskRenderer* renderer, GskRenderNode* node, int width, int height);

// The folder where tests put screenshots for a person to look at: under the build
// folder (MARROWGATE_SCREENSHOT_DIR overrides).
std::filesystem::path screenshotFolder();

} // namespace testsupport
