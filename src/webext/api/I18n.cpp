/*
 * Answers the i18n calls an extension makes and assembles the data its scripts start with. `i18n`
 * looks the method up in a one-row table and passes the call on; any other name is refused with an
 * API error. `scriptData` gathers the extension's id, its held permissions, base URL, localized
 * manifest, message tables, predefined messages and interface language into one JSON object.
 */
#include <map>

#include "platform/Error.h"
#include "webext/WebExtensionContext.h"
#include "webext/api/Api.h"

namespace webext::api {

namespace {

using Handler = std::optional<platform::Json> (*)(WebExtensionContext&, const Sender&, const platform::Json&);

// The interface's language, then its language without the region.
std::optional<platform::Json> getAcceptLanguages(WebExtensionContext&, const Sender&, const platform::Json&) {
    std::string locale = Locales::uiLocale();
    platform::Json languages = platform::Json::array({locale});
    // Only the part before the first hyphen is added, so "en-US" gives ["en-US", "en"] and a
    // locale with no hyphen gives a one-element list.
    if (auto hyphen = locale.find('-'); hyphen != std::string::npos)
        languages.push_back(locale.substr(0, hyphen));
    return languages;
}

const std::map<std::string_view, Handler>& handlers() {
    // Built once, on first use.
    static const std::map<std::string_view, Handler> table = {
        {"getAcceptLanguages", &getAcceptLanguages},
    };
    return table;
}

} // namespace

std::optional<platform::Json> i18n(WebExtensionContext& context, const Sender& sender,
                                   std::string_view method, const platform::Json& args) {
    auto handler = handlers().find(method);
    // An unknown method is reported by throwing, not by a null result, so the caller sees the
    // error text naming the method.
    if (handler == handlers().end())
        throw apiError("i18n." + std::string(method) + " is not supported.");
    return handler->second(context, sender, args);
}

platform::Json scriptData(const WebExtensionContext& context) {
    const WebExtension& extension = context.webExtension();
    // The base host serves as the id, and the same value goes to the message lookups and the
    // localized manifest.
    std::string id = context.baseHost();
    platform::Json predefined = platform::Json::object();
    // A predefined name the locales cannot resolve is kept with an empty string, so every one of
    // the six keys is always present.
    for (const char* name : {"@@extension_id", "@@ui_locale", "@@bidi_dir", "@@bidi_reversed_dir",
                             "@@bidi_start_edge", "@@bidi_end_edge"})
        predefined[name] = extension.locales().message(name, {}, id).value_or("");
    platform::Json permissions = platform::Json::array();
    // Optional permissions count once granted.
    std::set<std::string> named = extension.requestedPermissions();
    // Only names the manifest lists, required or optional, are looked at, so a held permission the
    // manifest never names is not reported.
    for (const auto& permission : extension.optionalPermissions())
        named.insert(permission);
    for (const auto& permission : named)
        if (context.hasPermission(permission))
            permissions.push_back(permission);
    return {{"id", id},
            {"permissions", permissions},
            {"baseURL", context.baseURL().string()},
            {"manifest", extension.localizedManifestText(id)},
            {"manifestVersion", extension.manifest().manifestVersion},
            {"messages", extension.locales().table()},
            {"predefinedMessages", predefined},
            {"uiLanguage", Locales::uiLocale()}};
}

} // namespace webext::api
