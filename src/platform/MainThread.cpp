#include "platform/MainThread.h"

#include <glib.h>

namespace platform {

namespace {
gboolean runOnce(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}
void destroyWork(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}
} // namespace

void postToMain(std::function<void()> work) {
    // An idle source on the default context runs wherever that context is iterated: the main
    // thread, whether it runs the main loop or iterates it (as tests do). Invoking on the
    // context instead would run the work at once on a worker that finds the context free.
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), destroyWork);
}

} // namespace platform
