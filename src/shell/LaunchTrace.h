#pragma once

#include <gtk/gtk.h>

// Timestamps of the launch's steps, for finding where a launch spends its time. Written to
// standard error only when MARROWGATE_LAUNCH_TRACE is set, as "launch <epoch seconds> <step>"
// lines that bench/launch --trace sets against the moment it started the program. Besides
// the steps it notes the window's painted frames and every turn of the main loop that was
// held up for more than 15 ms ("stalled-<ms>ms"): work on the main thread delays the
// engine's messages about the loading page.

namespace launchtrace {

// Notes that `step` was reached now; a no-op unless tracing is on.
void mark(const char* step);
// Notes the first hundred frames painted in `window`'s frame clock.
void watchFrames(GtkWidget* window);

} // namespace launchtrace
