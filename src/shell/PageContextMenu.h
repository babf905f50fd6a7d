#pragma once

#include <functional>
#include <optional>

#include <webkit/webkit.h>

#include "platform/Url.h"

// The engine's own menus of a page, made to act in a browser of one window: each
// "… in New Window" item of the engine's opens what it names in a new tab instead, and
// says so; the one without an address of its own to open (a frame's) is left out.
namespace contextmenu {

// What an engine item opens.
enum class Target { link, image, media, nothing };

struct NewTabItem {
    const char* label; // with its mnemonic
    Target target;
};

// The item that takes the place of an engine action; nullopt for an action that stays
// as it is. An item whose target is `nothing` is removed.
std::optional<NewTabItem> replacementFor(WebKitContextMenuAction action);

// The address the menu's `target` is, from the hit test of the place clicked.
std::optional<platform::Url> targetAddress(WebKitHitTestResult* hit, Target target);

// Rewrites the menu the engine is about to show; `addressOf` gives the address each
// target stands for at the place clicked (`targetAddress` of its hit test), and `open`
// runs with the address when one of the new items is chosen.
using AddressOf = std::function<std::optional<platform::Url>(Target)>;
using OpenInNewTab = std::function<void(const platform::Url&)>;
void adapt(WebKitContextMenu* menu, const AddressOf& addressOf, const OpenInNewTab& open);

} // namespace contextmenu
