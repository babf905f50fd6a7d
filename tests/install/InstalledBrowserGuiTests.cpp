// The browser installed into a prefix of the tests' own (install-into runs first): the
// program started from there loads a page with the web-process module of that prefix, and
// the icon theme finds its icons there, the application icon being the start view's mark.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/display.h>
#include <gtkmm/icontheme.h>
#include <sys/prctl.h>

#include "chrome/Painters.h"
#include "platform/ApplicationID.h"
#include "shell/BrowserProgram.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/MainLoop.h"

namespace fs = std::filesystem;

namespace {

const fs::path prefix = MARROWGATE_INSTALLED_PREFIX;
const fs::path dataFolder = prefix / MARROWGATE_INSTALLED_DATADIR;

// Whether a process of this machine has `file` mapped (a loaded module).
bool someProcessMaps(const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream maps(entry.path() / "maps");
        std::stringstream text;
        text << maps.rdbuf();
        if (text.str().find(file.string()) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(InstalledBrowserGui, TheProgramFromThePrefixLoadsAPageWithThatPrefixsModule) {
    // The engine's processes outlive the program by a moment; they come to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const fs::path module = prefix / MARROWGATE_INSTALLED_LIBDIR /
                            "marrowgate/web-process-extensions/libmarrowgate-webprocess.so";
    ASSERT_TRUE(fs::exists(module));
    testsupport::LoopbackServer server;
    server.page("/installed", "<title>Installed</title><p>Installed</p>");
    relaunch::UserFolders folders;
    relaunch::BrowserProgram program(folders, server.url("/installed"));
    EXPECT_TRUE(testsupport::runUntil([&] { return server.count("/installed") > 0 || !program.running(); },
                                      relaunch::launchTimeout));
    EXPECT_TRUE(program.running());
    // The web process that asked for it runs the module installed beside the program.
    EXPECT_TRUE(testsupport::runUntil([&] { return someProcessMaps(module); }, relaunch::launchTimeout));
    EXPECT_TRUE(program.quit());
    if (HasFailure())
        std::cerr << "The program's output:\n" << program.output();
}

TEST(InstalledBrowserGui, TheIconThemeHasTheIconsAndTheIconIsTheStartViewsMark) {
    testsupport::initGui();
    const std::string id(platform::applicationID);
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    EXPECT_TRUE(theme->has_icon(id));
    EXPECT_TRUE(theme->has_icon(id + "-symbolic"));

    // The installed icon at 128 pixels, beside the mark as the start view paints it there.
    constexpr int size = 128;
    const fs::path file = dataFolder / "icons/hicolor/scalable/apps" / (id + ".svg");
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, &error);
    ASSERT_NE(icon, nullptr) << error->message;
    ASSERT_EQ(gdk_pixbuf_get_width(icon), size);
    ASSERT_EQ(gdk_pixbuf_get_height(icon), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    cairo_surface_t* mark = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(mark);
    chrome::paintOstrelMark(cr, size, size, platform::ColorScheme::light);
    cairo_destroy(cr);
    cairo_surface_flush(mark);

    // Both premultiplied; only the anti-aliased edges may differ by more than a step or two.
    const guchar* iconPixels = gdk_pixbuf_read_pixels(icon);
    const unsigned char* markPixels = cairo_image_surface_get_data(mark);
    int differing = 0;
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const guchar* rgba = iconPixels + y * gdk_pixbuf_get_rowstride(icon) + x * 4;
            std::uint32_t argb;
            std::memcpy(&argb, markPixels + y * cairo_image_surface_get_stride(mark) + x * 4, 4);
            const int expected[4] = {int(argb >> 16 & 0xff), int(argb >> 8 & 0xff), int(argb & 0xff),
                                     int(argb >> 24)};
            bool same = std::abs(rgba[3] - expected[3]) <= 8;
            for (int channel = 0; channel < 3; ++channel)
                same = same && std::abs(rgba[channel] * rgba[3] / 255 - expected[channel]) <= 8;
            differing += same ? 0 : 1;
            opaque += expected[3] == 255 ? 1 : 0;
        }
    // The disc covers π/4 of the square.
    EXPECT_GT(opaque, size * size * 7 / 10);
    EXPECT_LT(differing, size * size / 100) << differing << " of " << size * size << " pixels differ";
    cairo_surface_destroy(mark);
    g_object_unref(icon);
}
