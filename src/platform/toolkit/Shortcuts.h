#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Keyboard shortcuts are written the way the browser's design writes them: modifier
// signs followed by one key ("⌘T", "⌥⌘T", "⌘⇧R", "⌃⇧Tab"). One table turns them into
// toolkit accelerators (for menus and actions) and into the labels people read, so a
// label always names the binding that is really registered. The Command and Control
// signs both become Control; Option becomes Alt.
namespace shortcuts {

// The accelerator for a shortcut, e.g. "⌘T" -> "<Control>t"; nullopt for anything that
// is not exactly one shortcut.
std::optional<std::string> accelerator(std::string_view glyphs);

// The label of a shortcut as the toolkit writes it, e.g. "⌘⇧T" -> "Shift+Ctrl+T".
std::optional<std::string> label(std::string_view glyphs);

// A visible text with every shortcut in it written as its label:
// "New Tab (⌘T)" -> "New Tab (Ctrl+T)". Text without shortcuts comes back unchanged.
std::string withShortcutLabels(std::string_view text);

} // namespace shortcuts
} // namespace platform
