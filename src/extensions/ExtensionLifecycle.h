#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "data/ExtensionEnabled.h"
#include "extensions/ExtensionEntry.h"
#include "platform/Error.h"

namespace webext {
class WebExtensionController;
}

class ExtensionCatalogue;
class ExtensionHostScope;
class ExtensionLoader;

// What happens to the installed extensions of one profile after their install: the restore
// at activation, enabling, disabling and removal. A change is recorded before it is
// reported as done: when the list cannot be written, the change is undone and its failure
// alerted. Main thread only.
class ExtensionLifecycle : public std::enable_shared_from_this<ExtensionLifecycle> {
public:
    using Entry = ExtensionEntry;
    using Enabled = ExtensionEnabled;

    ExtensionLifecycle(std::shared_ptr<webext::WebExtensionController> controller,
                       std::shared_ptr<ExtensionCatalogue> catalogue, std::shared_ptr<ExtensionLoader> loader,
                       std::shared_ptr<ExtensionHostScope> scope);
    ExtensionLifecycle(const ExtensionLifecycle&) = delete;
    ExtensionLifecycle& operator=(const ExtensionLifecycle&) = delete;

    // Settles the stored list (`ExtensionCatalogue::restore`: drops entries whose package is
    // gone, deletes leftovers), then on later turns of the main loop tells what could not be
    // read of the list and loads the enabled entries one after the other, alerting for each
    // failure. The backgrounds of the extensions it loads start once the tabs' loads end
    // (`WebExtensionController::holdBackgroundsWhileTabsLoad`).
    void restore();
    // How long the restored extensions' backgrounds wait at most for the tabs' first loads.
    static constexpr std::chrono::milliseconds restoredBackgroundsCeiling{10000};
    // Loads or unloads an installed extension and stores the choice. Failures, a failed save
    // included, are alerted and leave the extension as it was.
    void setEnabled(const std::string& id, Enabled enabled, std::function<void()> done = {});
    // Forgets the extension, unloads it and deletes its package and stored data; a list that
    // cannot be written changes nothing.
    void remove(const std::string& id);

    // At the end of a restore and after an enable or a change whose write failed: what a
    // view last read of the list may be out of date though the list was not written.
    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    void restoreNext(std::shared_ptr<std::vector<Entry>> walk, std::size_t index);
    void enabled(const std::string& id);
    // Unloads the extension after its changed list was saved; when that fails, the list
    // before the change is saved back and the failure alerted under the title. False then.
    bool unloadOrRestore(const std::string& id, std::vector<Entry> before, const std::string& title);
    // Alerts a change that failed (its load or its record) and has the views read the list
    // again.
    void saveFailed(const std::string& title, const platform::Error& error);
    void deletePackage(const Entry& entry);

    std::shared_ptr<webext::WebExtensionController> controller_;
    std::shared_ptr<ExtensionCatalogue> catalogue_;
    std::shared_ptr<ExtensionLoader> loader_;
    std::shared_ptr<ExtensionHostScope> scope_;
    // The ids whose enable is under way.
    std::set<std::string> enabling_;
    sigc::signal<void()> changed_;
};
