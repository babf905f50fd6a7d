/*
 * Drives GLib's default main context for tests, with a ticking timer that wakes each blocking
 * iteration so the deadline is checked even when idle.
 */
#include "support/MainLoop.h"

#include <glib.h>

namespace testsupport {

bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // This no-op timer exists only to wake the wait; it is removed at 828.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = predicate();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        held = predicate();
    }
    g_source_remove(tick);
    return held;
}

void drainMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace testsupport
