/*
 * Parses shortcuts written as modifier signs followed by one key into a toolkit key value and
 * modifier mask, then asks the toolkit for accelerator names or readable labels. parseAt does all
 * of the reading. accelerator and label accept only text that is exactly one shortcut, while
 * withShortcutLabels scans free text and replaces each shortcut it finds in place.
 */
#include "platform/toolkit/Shortcuts.h"

#include <array>
#include <utility>

#include <glib.h>
#include <gtk/gtk.h>

namespace platform::shortcuts {

namespace {
struct Modifier {
    std::string_view sign;
    GdkModifierType mask;
};

// The one table of modifier signs.
constexpr std::array<Modifier, 4> modifiers{{
    {"\u2318", GDK_CONTROL_MASK}, // ⌘ Command
    {"\u2325", GDK_ALT_MASK},     // ⌥ Option
    {"\u2303", GDK_CONTROL_MASK}, // ⌃ Control
    {"\u21E7", GDK_SHIFT_MASK},   // ⇧ Shift
}};

// Keys written as words rather than as the character they type.
constexpr std::array<std::pair<std::string_view, guint>, 4> namedKeys{{
    {"Tab", GDK_KEY_Tab},
    {"Return", GDK_KEY_Return},
    {"Esc", GDK_KEY_Escape},
    {"Space", GDK_KEY_space},
}};

struct Parsed {
    guint key = 0;
    GdkModifierType mask = GdkModifierType(0);
    std::size_t length = 0; // bytes of text taken
};

// Reads one shortcut at the start of `text`: one or more modifier signs, then a key.
std::optional<Parsed> parseAt(std::string_view text) {
    Parsed parsed;
    std::size_t at = 0;
    bool matched = true;
    // The scan repeats until a pass matches no sign, so signs may come in any order and number; a
    // repeated sign only sets the same mask bit again.
    while (matched) {
        matched = false;
        for (const Modifier& modifier : modifiers)
            if (text.substr(at).starts_with(modifier.sign)) {
                parsed.mask = GdkModifierType(parsed.mask | modifier.mask);
                at += modifier.sign.size();
                matched = true;
            }
    }
    // Text with no sign, or with signs and nothing after them, is not a shortcut.
    if (at == 0 || at >= text.size())
        return std::nullopt;
    std::string_view rest = text.substr(at);
    for (const auto& [word, key] : namedKeys)
        if (rest.starts_with(word) && (rest.size() == word.size() || !g_ascii_isalnum(rest[word.size()]))) {
            parsed.key = key;
            parsed.length = at + word.size();
            return parsed;
        }
    const char* start = rest.data();
    const char* end = g_utf8_find_next_char(start, rest.data() + rest.size());
    // A null result means the character runs to the end of the text.
    std::size_t size = end ? static_cast<std::size_t>(end - start) : rest.size();
    if (!g_utf8_validate(start, static_cast<gssize>(size), nullptr))
        return std::nullopt;
    gunichar character = g_utf8_get_char(start);
    if (g_unichar_isspace(character) || !g_unichar_isgraph(character))
        return std::nullopt;
    // A letter names its key; the signs say whether Shift is held, not the case.
    parsed.key = gdk_unicode_to_keyval(g_unichar_tolower(character));
    parsed.length = at + size;
    return parsed;
}
} // namespace

std::optional<std::string> accelerator(std::string_view glyphs) {
    std::optional<Parsed> parsed = parseAt(glyphs);
    // Trailing text is refused: "⌘T." parses with a length of 2 of its 3 bytes and gives nullopt.
    if (!parsed || parsed->length != glyphs.size())
        return std::nullopt;
    char* name = gtk_accelerator_name(parsed->key, parsed->mask);
    std::string result = name;
    g_free(name);
    return result;
}

std::optional<std::string> label(std::string_view glyphs) {
    std::optional<Parsed> parsed = parseAt(glyphs);
    if (!parsed || parsed->length != glyphs.size())
        return std::nullopt;
    char* text = gtk_accelerator_get_label(parsed->key, parsed->mask);
    std::string result = text;
    g_free(text);
    return result;
}

std::string withShortcutLabels(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Text that does not start a shortcut, including a lone sign with no key, is copied one
        // byte at a time. Multi-byte characters still come through intact, because no sign begins
        // with a continuation byte.
        if (std::optional<Parsed> parsed = parseAt(text.substr(at))) {
            char* shown = gtk_accelerator_get_label(parsed->key, parsed->mask);
            out += shown;
            g_free(shown);
            at += parsed->length;
        } else {
            out += text[at];
            ++at;
        }
    }
    return out;
}

} // namespace platform::shortcuts
