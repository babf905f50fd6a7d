#pragma once

#include <string>

// One installed extension as the settings window lists it.
struct SettingsExtension {
    std::string id;
    std::string name;
    bool enabled = false; // loaded right now

    bool operator==(const SettingsExtension&) const = default;
};
