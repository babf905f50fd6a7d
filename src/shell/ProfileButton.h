#pragma once

#include <string>

// The profile button's title for a profile name: the whole name when it has fewer than 15
// user-perceived characters, else its first 13 followed by "…".
std::string profileButtonTitle(const std::string& name);
