/*
 * Holds the shell hooks, the active flag and the single cancellable shared by one profile's host
 * parts. Once deactivated or cancelled, neither is ever undone here.
 */
#include "extensions/ExtensionHostScope.h"

#include "extensions/ExtensionTab.h"
#include "platform/toolkit/Alerts.h"

// adopt takes over the reference that g_cancellable_new returns instead of adding another one.
ExtensionHostScope::ExtensionHostScope(std::function<Gtk::Window*()> window,
                                       std::function<std::shared_ptr<ExtensionTab>()> activeTab)
    : window_(std::move(window)), activeTab_(std::move(activeTab)),
      cancellable_(platform::GRef<GCancellable>::adopt(g_cancellable_new())) {}

ExtensionHostScope::~ExtensionHostScope() {
    cancelPending();
}

Gtk::Window* ExtensionHostScope::window() const {
    return window_ ? window_() : nullptr;
}

std::shared_ptr<ExtensionTab> ExtensionHostScope::activeTab() const {
    return activeTab_ ? activeTab_() : nullptr;
}

void ExtensionHostScope::deactivate() {
    // The flag is cleared before cancelling, so failures reported by the cancelled work find the
    // host inactive and show nothing.
    isActive_ = false;
    cancelPending();
}

void ExtensionHostScope::showFailure(const std::string& title, const platform::Error& error,
                                     std::function<void()> dismissed) const {
    // dismissed runs exactly once on either path, so callers can chain on it whether or not an
    // alert appears.
    if (!isActive_ || platform::isCancellation(error)) {
        if (dismissed)
            dismissed();
        return;
    }
    platform::showAlert(window(), {title, error.message(), {}, false},
                        [dismissed = std::move(dismissed)](int) {
                            if (dismissed)
                                dismissed();
                        });
}
