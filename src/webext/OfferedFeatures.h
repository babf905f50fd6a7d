#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webext {

struct Manifest;

// Whether the browser has the API a permission stands for (storage, tabs, scripting, …).
// Host patterns are not permissions here.
bool isOfferedPermission(std::string_view permission);

// What an extension asks for that this browser does not offer, sorted: the API permissions,
// required or optional, it has no namespace for, and the manifest keys whose feature it
// lacks (page overrides, commands, a side panel, …). Empty when it offers all of it.
std::vector<std::string> unofferedFeatures(const Manifest& manifest);

// "This browser does not offer: notifications, topSites." for a non-empty list.
std::string unofferedSentence(const std::vector<std::string>& features);

} // namespace webext
