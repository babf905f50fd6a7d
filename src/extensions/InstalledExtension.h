#pragma once

#include <string>

// One installed extension as the settings window lists it: its id, the name to show, and
// whether it is loaded right now (not the stored choice).
struct InstalledExtension {
    std::string id;
    std::string name;
    bool enabled = false;

    bool operator==(const InstalledExtension&) const = default;
};
