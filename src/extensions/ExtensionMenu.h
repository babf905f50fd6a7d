#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>

#include "extensions/ExtensionEntry.h"

// One row of the Extensions menu; a row without an action is the separator.
struct ExtensionMenuRow {
    enum class Action { installFromStore, installUnpacked, installPasswords, run, remove };
    std::optional<Action> action;
    std::string title;
    // The entry a run or remove row stands for.
    std::string id;
    bool enabled = true;
    // A second line and tool tip: for a run row, its action's title and badge.
    std::string detail = {};

    bool operator==(const ExtensionMenuRow&) const = default;
};

namespace ExtensionMenu {

// The action group's name in the window, and so the prefix of every item's action.
inline constexpr const char* actionPrefix = "extensions";

// The rows top to bottom: the install items (iCloud Passwords only while it is not
// installed), the separator, then per entry its run row (enabled while loaded) and its
// remove row. `loaded` maps each loaded id to its extension's display name, if any.
std::vector<ExtensionMenuRow> rows(const std::vector<ExtensionEntry>& entries,
                                   const std::map<std::string, std::optional<std::string>>& loaded);

// A menu label that shows the text as it stands: menus read "_" as a mnemonic mark.
std::string label(std::string_view text);

// The detail of a run row: the action's title and its badge text, either of which may be
// empty ("" when both are).
std::string runDetail(const std::string& title, const std::string& badge);

// An item whose place the menu's popover fills with a custom row named `id`: the title
// verbatim over its detail, activating `action` ("extensions.<name>").
struct CustomItem {
    std::string id;
    std::string title;
    std::string detail;
    std::string action;
};

// Rebuilds `menu` from the rows (the separator splits it into two sections) and replaces
// the actions of `group` with one action per row; activating one calls `activate` with
// its row. A row with a detail becomes a custom item (with its label, action and tool tip
// kept in the model), returned for the popover to draw.
std::vector<CustomItem> fill(Gio::Menu& menu, Gio::SimpleActionGroup& group,
                             const std::vector<ExtensionMenuRow>& rows,
                             std::function<void(const ExtensionMenuRow&)> activate);

} // namespace ExtensionMenu
