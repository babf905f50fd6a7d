#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/BrowserPreferences.h"

// The sections of the settings window, in sidebar order. A section's title is its
// display text and its stored value; fromTitle() compares exactly.
class SettingsSection : public TitledOption<SettingsSection> {
public:
    enum Value : std::uint8_t {
        general,
        tabs,
        appearance,
        search,
        privacy,
        websites,
        downloads,
        passwords,
        extensions,
        profiles,
        performance,
        importData,
        advanced,
        about
    };
    static constexpr std::array<std::string_view, 14> titles{
        "General",   "Tabs",       "Appearance", "Search",      "Privacy & Security", "Websites", "Downloads",
        "Passwords", "Extensions", "Profiles",   "Performance", "Import Data",        "Advanced", "About"};

    constexpr SettingsSection(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The symbol drawn as the section's sidebar icon.
    std::string_view symbol() const;
    // Space-separated words the sidebar filter matches besides the title.
    std::string_view keywords() const;

private:
    Value value_;
};

// The sections a sidebar filter lists, in sidebar order. The filter is split at white
// space; every word must occur, ignoring case, in the section's title or keywords. A
// filter of white space only lists every section.
std::vector<SettingsSection> sectionsMatching(std::string_view filter);
