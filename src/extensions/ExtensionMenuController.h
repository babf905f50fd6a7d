#pragma once

#include <memory>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include "extensions/ExtensionMenu.h"

class ExtensionCatalogue;
class ExtensionHostScope;
class ExtensionInstaller;
class ExtensionLifecycle;
class ExtensionLoader;

// The Extensions menu of one profile: its items, rebuilt each time it opens, and the
// actions they run (the installs, an extension's action on the selected tab, removal).
// Main thread only.
class ExtensionMenuController : public std::enable_shared_from_this<ExtensionMenuController> {
public:
    ExtensionMenuController(std::shared_ptr<const ExtensionCatalogue> catalogue,
                            std::shared_ptr<ExtensionLoader> loader,
                            std::shared_ptr<ExtensionInstaller> installer,
                            std::shared_ptr<ExtensionLifecycle> lifecycle,
                            std::shared_ptr<ExtensionHostScope> scope);
    ExtensionMenuController(const ExtensionMenuController&) = delete;
    ExtensionMenuController& operator=(const ExtensionMenuController&) = delete;

    // Rebuilds the menu; its items act through `actionGroup()`, which the shell inserts into
    // the browser window as "extensions". Returns the items a custom row must draw (a run
    // item with its action's title and badge for the selected tab as detail and tool tip).
    std::vector<ExtensionMenu::CustomItem> populate(Gio::Menu& menu);
    const Glib::RefPtr<Gio::SimpleActionGroup>& actionGroup() const { return actionGroup_; }
    // Performs the loaded extension's action on the selected tab, as the user's gesture there.
    void runAction(const std::string& id);

private:
    void activate(const ExtensionMenuRow& row);

    std::shared_ptr<const ExtensionCatalogue> catalogue_;
    std::shared_ptr<ExtensionLoader> loader_;
    std::shared_ptr<ExtensionInstaller> installer_;
    std::shared_ptr<ExtensionLifecycle> lifecycle_;
    std::shared_ptr<ExtensionHostScope> scope_;
    Glib::RefPtr<Gio::SimpleActionGroup> actionGroup_;
};
