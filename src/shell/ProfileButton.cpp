/*
 * Returns a profile name for the button title, shortened at grapheme boundaries.
 */
#include "shell/ProfileButton.h"

#include "platform/Text.h"

std::string profileButtonTitle(const std::string& name) {
    if (platform::graphemeCount(name) < 15)
        return name;
    return platform::graphemePrefix(name, 13) + "…";
}
