#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/Error.h"
#include "platform/GObjectRef.h"

namespace Gtk {
class Window;
}

class ExtensionTab;

// What the parts of one profile's extension host share: the browser window their dialogs
// and alerts go on, the selected tab, whether the host still acts, and the cancellable of
// its pending package reads and downloads. Main thread only.
class ExtensionHostScope {
public:
    // `window` and `activeTab` ask the shell each time (either may answer null).
    ExtensionHostScope(std::function<Gtk::Window*()> window,
                       std::function<std::shared_ptr<ExtensionTab>()> activeTab);
    ~ExtensionHostScope();
    ExtensionHostScope(const ExtensionHostScope&) = delete;
    ExtensionHostScope& operator=(const ExtensionHostScope&) = delete;

    Gtk::Window* window() const;
    std::shared_ptr<ExtensionTab> activeTab() const;

    bool isActive() const { return isActive_; }
    // Silences the host for good and ends what is pending.
    void deactivate();
    // Ends the pending reads and downloads at once (with the cancellation error).
    void cancelPending() { g_cancellable_cancel(cancellable_.get()); }
    GCancellable* cancellable() const { return cancellable_.get(); }

    // The host's failure alert on the browser window, shown only while active and never for
    // a cancellation; `dismissed` runs when it is answered (at once when nothing is shown).
    void showFailure(const std::string& title, const platform::Error& error,
                     std::function<void()> dismissed = {}) const;

private:
    std::function<Gtk::Window*()> window_;
    std::function<std::shared_ptr<ExtensionTab>()> activeTab_;
    bool isActive_ = true;
    platform::GRef<GCancellable> cancellable_;
};
