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

void invokeOnMain(std::function<void()> work) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce,
                               new std::function<void()>(std::move(work)), destroyWork);
}

void postToMain(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), destroyWork);
}

} // namespace platform
