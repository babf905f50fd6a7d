#include "webext/OfferedFeatures.h"

#include <algorithm>
#include <array>

#include "webext/Manifest.h"

namespace webext {

namespace {

// The permissions behind the namespaces the runtime makes (`api.js`) and the checks of its
// calls; "nativeMessaging" is offered to the one extension allowed it.
constexpr std::array offeredPermissions = {
    std::string_view("activeTab"),        std::string_view("alarms"),  std::string_view("nativeMessaging"),
    std::string_view("scripting"),        std::string_view("storage"), std::string_view("tabs"),
    std::string_view("unlimitedStorage"),
};

// Manifest keys of features the browser has no part for. Keys that only describe the
// extension (author, homepage, minimum versions, …) are not features and are not named.
constexpr std::array unofferedKeys = {
    std::string_view("chrome_settings_overrides"),
    std::string_view("chrome_url_overrides"),
    std::string_view("commands"),
    std::string_view("declarative_net_request"),
    std::string_view("devtools_page"),
    std::string_view("externally_connectable"),
    std::string_view("file_browser_handlers"),
    std::string_view("file_system_provider_capabilities"),
    std::string_view("input_components"),
    std::string_view("oauth2"),
    std::string_view("omnibox"),
    std::string_view("side_panel"),
    std::string_view("sidebar_action"),
    std::string_view("tts_engine"),
};

} // namespace

bool isOfferedPermission(std::string_view permission) {
    return std::find(offeredPermissions.begin(), offeredPermissions.end(), permission) !=
           offeredPermissions.end();
}

std::vector<std::string> unofferedFeatures(const Manifest& manifest) {
    std::vector<std::string> result;
    for (const auto* permissions : {&manifest.permissions, &manifest.optionalPermissions})
        for (const auto& permission : *permissions)
            if (!isOfferedPermission(permission))
                result.push_back(permission);
    if (manifest.json.is_object())
        for (const auto& key : unofferedKeys)
            if (manifest.json.contains(std::string(key)))
                result.emplace_back(key);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::string unofferedSentence(const std::vector<std::string>& features) {
    std::string sentence = "This browser does not offer: ";
    for (std::size_t index = 0; index < features.size(); ++index)
        sentence += (index ? ", " : "") + features[index];
    return sentence + ".";
}

} // namespace webext
