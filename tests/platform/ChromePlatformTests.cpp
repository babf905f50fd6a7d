// Shortcut labels, the symbol table, the appearance rules and the desktop's refusals: the
// parts of the platform layer that need no display.
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/toolkit/Appearance.h"
#include "platform/toolkit/Shortcuts.h"
#include "platform/toolkit/Symbols.h"
#include "platform/toolkit/Workspace.h"

namespace shortcuts = platform::shortcuts;

// Modifier glyph order in the input does not matter (⌘⇧T and ⇧⌘T agree). The output order is
// fixed: Shift, then Control, then Alt. Both ⌘ and ⌃ map to Control. The letter is lowercased in
// the accelerator, and punctuation becomes a key name there but stays itself in the label.
TEST(Shortcuts, AcceleratorsAndLabelsComeFromOneTable) {
    struct Case {
        const char* glyphs;
        const char* accelerator;
        const char* label;
    };
    const Case cases[] = {
        {"⌘T", "<Control>t", "Ctrl+T"},
        {"⌥⌘T", "<Control><Alt>t", "Ctrl+Alt+T"},
        {"⇧⌘T", "<Shift><Control>t", "Shift+Ctrl+T"},
        {"⌘⇧T", "<Shift><Control>t", "Shift+Ctrl+T"},
        {"⌘⇧R", "<Shift><Control>r", "Shift+Ctrl+R"},
        {"⌘L", "<Control>l", "Ctrl+L"},
        {"⌘[", "<Control>bracketleft", "Ctrl+["},
        {"⌘]", "<Control>bracketright", "Ctrl+]"},
        {"⌘,", "<Control>comma", "Ctrl+,"},
        {"⌘9", "<Control>9", "Ctrl+9"},
        {"⌃Tab", "<Control>Tab", "Ctrl+Tab"},
        {"⌃⇧Tab", "<Shift><Control>Tab", "Shift+Ctrl+Tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyphs);
        EXPECT_EQ(shortcuts::accelerator(c.glyphs), c.accelerator);
        EXPECT_EQ(shortcuts::label(c.glyphs), c.label);
    }
    // Refused: empty text, a key with no modifier, a modifier with no key, a space inside or
    // after, and text already written as a label. Both functions give an empty result.
    for (const char* notAShortcut : {"", "T", "⌘", "⌘ T", "⌘T ", "Ctrl+T"}) {
        SCOPED_TRACE(notAShortcut);
        EXPECT_FALSE(shortcuts::accelerator(notAShortcut));
        EXPECT_FALSE(shortcuts::label(notAShortcut));
    }
}

// `withShortcutLabels` rewrites each shortcut found inside running text and leaves everything
// else. A ⌘ with no key after it, mid-text or at the end, is kept.
TEST(Shortcuts, VisibleTextsNameTheRealBinding) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"New Tab (⌘T)", "New Tab (Ctrl+T)"},
        {"Type an address or search above · ⌘L", "Type an address or search above · Ctrl+L"},
        {"Show Reader (⌘⇧R)", "Show Reader (Shift+Ctrl+R)"},
        {"Back (⌘[)", "Back (Ctrl+[)"},
        {"⌘1 to ⌘9", "Ctrl+1 to Ctrl+9"},
        {"Reload this page", "Reload this page"},
        {"A lone ⌘ stays", "A lone ⌘ stays"},
        {"Ends with ⌘", "Ends with ⌘"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcuts::withShortcutLabels(c.text), c.shown) << c.text;
    // Broken UTF-8 after a sign is passed through as it stands, never read past.
    std::string broken = "x ⌘\xE2\x82";
    // The string ends in a truncated three-byte sequence right after ⌘; the function must return
    // the input unchanged without reading past its end.
    EXPECT_EQ(shortcuts::withShortcutLabels(broken), broken);
}

// Each listed symbol maps to a themed icon name ending in `-symbolic`. Unknown or empty names give
// no icon.
TEST(Symbols, EveryDrawnSymbolHasAnIconAndOthersHaveNone) {
    for (const char* symbol :
         {"star", "star.fill", "xmark", "plus", "chevron.left", "chevron.right", "arrow.clockwise",
          "text.alignleft", "text.justify.leading", "key", "ellipsis", "moon", "globe", "magnifyingglass",
          "lock.fill", "exclamationmark.triangle", "clock", "person.crop.circle"}) {
        auto icon = platform::symbolIconName(symbol);
        ASSERT_TRUE(icon) << symbol;
        EXPECT_TRUE(icon->ends_with("-symbolic")) << symbol;
    }
    EXPECT_EQ(platform::symbolIconName("star.fill"), "starred-symbolic");
    EXPECT_FALSE(platform::symbolIconName("no.such.symbol"));
    EXPECT_FALSE(platform::symbolIconName(""));
}

// An explicit light or dark preference wins whatever the desktop says, including when there is no
// portal. Under the system preference only the value 1 gives dark; 0, 2, an unknown 7 and an
// absent value all give light.
TEST(Appearance, PreferenceAndDesktopDecideTheScheme) {
    using platform::AppearancePreference;
    using platform::ColorScheme;
    struct Case {
        AppearancePreference preference;
        std::optional<std::uint32_t> desktop;
        ColorScheme expected;
    };
    const Case cases[] = {
        {AppearancePreference::system, std::nullopt, ColorScheme::light}, // no portal
        {AppearancePreference::system, 0, ColorScheme::light},            // no preference
        {AppearancePreference::system, 1, ColorScheme::dark},
        {AppearancePreference::system, 2, ColorScheme::light},
        {AppearancePreference::system, 7, ColorScheme::light}, // a value from a later portal
        {AppearancePreference::light, 1, ColorScheme::light},
        {AppearancePreference::dark, 2, ColorScheme::dark},
        {AppearancePreference::dark, std::nullopt, ColorScheme::dark},
    };
    // Failures print the preference as its integer and an absent desktop value as 99.
    for (const Case& c : cases)
        EXPECT_EQ(platform::resolveColorScheme(c.preference, c.desktop), c.expected)
            << static_cast<int>(c.preference) << " " << c.desktop.value_or(99);
}

// An application identifier with no desktop counterpart yields no desktop ID. Launching it throws
// `platform::Error` with code 1 and a message naming the identifier. Opening a URL of a scheme
// nothing claims throws too.
TEST(Workspace, WhatNoApplicationTakesThrowsTheBrowsersError) {
    namespace workspace = platform::workspace;
    // No desktop has a stand-in for this one, so its command stays disabled.
    EXPECT_FALSE(workspace::desktopIDForBundle("com.apple.Safari"));
    try {
        workspace::openApplication("com.apple.Safari");
        // Reached only when `openApplication` returned instead of throwing.
        ADD_FAILURE() << "an application without a stand-in was reported launched";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_NE(error.message().find("com.apple.Safari"), std::string::npos) << error.message();
    }
    // A scheme no application handles.
    EXPECT_THROW(workspace::openURL("x-marrowgate-unclaimed:nothing"), platform::Error);
}
