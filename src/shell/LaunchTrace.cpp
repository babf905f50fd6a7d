/*
 * Writes timestamped launch steps to standard error when the trace variable is set; the variable
 * is read once and the answer cached. The first traced mark also starts a 2 ms main-loop timer
 * that reports gaps longer than 15 ms. watchFrames hooks the window's frame clock to log its first
 * hundred paints.
 */
#include "shell/LaunchTrace.h"

#include <cstdio>
#include <cstdlib>

namespace launchtrace {

namespace {

bool enabled() {
    // Read on the first call only, so setting or unsetting the variable later changes nothing.
    static const bool on = std::getenv("MARROWGATE_LAUNCH_TRACE") != nullptr;
    return on;
}

void write(const char* step) {
    std::fprintf(stderr, "launch %.6f %s\n", static_cast<double>(g_get_real_time()) / 1e6, step);
}

// A timer every 2 ms: a longer gap between two of its turns is time the main loop spent on
// something else.
gboolean checkStall(gpointer) {
    static gint64 last = 0;
    gint64 now = g_get_real_time();
    // last is zero only before the first turn, so the first turn never reports; a 20 ms gap prints
    // "stalled-20ms".
    if (last && now - last > 15000) {
        char text[48];
        std::snprintf(text, sizeof text, "stalled-%lldms", static_cast<long long>((now - last) / 1000));
        write(text);
    }
    last = now;
    return G_SOURCE_CONTINUE;
}

} // namespace

void mark(const char* step) {
    if (!enabled())
        return;
    write(step);
    // Only the first traced mark starts the timer, so later marks never add a second one.
    static bool watching = false;
    if (!watching) {
        watching = true;
        g_timeout_add(2, checkStall, nullptr);
    }
}

void watchFrames(GtkWidget* window) {
    // With tracing off, or with no frame clock for the window, nothing is connected.
    GdkFrameClock* clock = enabled() ? gtk_widget_get_frame_clock(window) : nullptr;
    if (!clock)
        return;
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                         static int frames = 0;
                         if (++frames <= 100)
                             write("frame painted");
                     }),
                     nullptr);
}

} // namespace launchtrace
