/*
 * Connects the Extensions menu to the loader, installer, lifecycle and host scope. `populate`
 * collects the display names of loaded contexts, builds rows from the catalogue, and gives run
 * rows a detail from each declared action for the active tab. It then refills the single action
 * group, created once in the constructor, through `ExtensionMenu::fill`. The callback for
 * activated rows holds only a weak reference, and `activate` dispatches on the row's kind.
 */
#include "extensions/ExtensionMenuController.h"

#include "extensions/ExtensionCatalogue.h"
#include "extensions/ExtensionHostScope.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionLifecycle.h"
#include "extensions/ExtensionLoader.h"
#include "extensions/ExtensionTab.h"
#include "webext/WebExtensionAction.h"

ExtensionMenuController::ExtensionMenuController(std::shared_ptr<const ExtensionCatalogue> catalogue,
                                                 std::shared_ptr<ExtensionLoader> loader,
                                                 std::shared_ptr<ExtensionInstaller> installer,
                                                 std::shared_ptr<ExtensionLifecycle> lifecycle,
                                                 std::shared_ptr<ExtensionHostScope> scope)
    : catalogue_(std::move(catalogue)), loader_(std::move(loader)), installer_(std::move(installer)),
      lifecycle_(std::move(lifecycle)), scope_(std::move(scope)),
      actionGroup_(Gio::SimpleActionGroup::create()) {}

std::vector<ExtensionMenu::CustomItem> ExtensionMenuController::populate(Gio::Menu& menu) {
    std::map<std::string, std::optional<std::string>> loaded;
    // Loaded ids map to their display names, which `rows` uses for titles and to enable run rows.
    for (const auto& [id, context] : loader_->contexts())
        loaded[id] = context->webExtension().displayName();
    auto rows = ExtensionMenu::rows(catalogue_->entries(), loaded);
    // A run row tells what its action is called and shows on the current tab, which no
    // other part of the window shows.
    std::shared_ptr<ExtensionTab> tab = scope_->activeTab();
    for (auto& row : rows) {
        if (row.action != ExtensionMenuRow::Action::run)
            continue;
        auto found = loader_->contexts().find(row.id);
        // Unloaded entries and extensions without a declared action keep an empty detail and stay
        // plain menu items.
        if (found == loader_->contexts().end() || !found->second->action().isDeclared())
            continue;
        webext::WebExtensionAction& action = found->second->action();
        row.detail = ExtensionMenu::runDetail(action.title(tab.get()), action.badgeText(tab.get()));
    }
    std::weak_ptr<ExtensionMenuController> weak = weak_from_this();
    // The menu's actions may outlive this controller, so activation holds a weak reference and
    // does nothing once the controller is gone.
    return ExtensionMenu::fill(menu, *actionGroup_, rows, [weak](const ExtensionMenuRow& row) {
        if (auto self = weak.lock())
            self->activate(row);
    });
}

void ExtensionMenuController::activate(const ExtensionMenuRow& row) {
    // Only rows with an action get actions from `fill`, so `row.action` is set here.
    switch (*row.action) {
    case ExtensionMenuRow::Action::installUnpacked:
        installer_->chooseFolder();
        break;
    case ExtensionMenuRow::Action::run:
        runAction(row.id);
        break;
    case ExtensionMenuRow::Action::remove:
        lifecycle_->remove(row.id);
        break;
    case ExtensionMenuRow::Action::installFromStore:
        installer_->installFromStore();
        break;
    case ExtensionMenuRow::Action::installPasswords:
        installer_->installPasswords();
        break;
    }
}

void ExtensionMenuController::runAction(const std::string& id) {
    auto found = loader_->contexts().find(id);
    // An id that is no longer loaded does nothing.
    if (found == loader_->contexts().end())
        return;
    auto context = found->second;
    std::shared_ptr<ExtensionTab> tab = scope_->activeTab();
    // A user gesture is recorded only when there is a tab, but the action is performed even when
    // the tab is null.
    if (tab)
        context->userGesturePerformedInTab(tab);
    context->performActionForTab(tab);
}
