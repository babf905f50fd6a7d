#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"

namespace webext {

class ExtensionResources;

// The messages of an extension's `_locales`, in the order they are looked up: the UI
// locale, its language, then the default locale.
class Locales {
public:
    // How much text placeholders may add to the messages of one messages file: as much as a
    // script may hold, since the messages go into every script world's data.
    static constexpr std::size_t maximumPlaceholderText = 16 * 1024 * 1024;

    Locales() = default;
    // Reads `_locales/<locale>/messages.json` for each locale of `order` that the package
    // has. Throws platform::Error when a messages file that is read is not valid, or when its
    // messages with their placeholders replaced would be more than `maximumPlaceholderText`
    // larger than the file.
    static Locales read(const ExtensionResources& resources, const std::vector<std::string>& order);

    // The lookup order for a UI locale ("de-AT" or "de_AT") and a default locale:
    // "de_AT", "de", default, each once.
    static std::vector<std::string> lookupOrder(std::string_view uiLocale,
                                                const std::optional<std::string>& defaultLocale);
    // The UI locale of this process, from its language list ("C" as "en-US"), with a hyphen.
    static std::string uiLocale();

    // The message for a name (case-insensitive), with its placeholders and `$1`…`$9`
    // replaced; nullopt when no locale has it. `extensionID` answers "@@extension_id".
    std::optional<std::string> message(std::string_view name, const std::vector<std::string>& substitutions,
                                       const std::string& extensionID) const;

    // Replaces every "__MSG_name__" in the text; unknown names become empty, as browsers do.
    std::string substitute(std::string_view text, const std::string& extensionID) const;

    // Every message for the injected scripts, as an object lower-cased name -> text, with
    // named placeholders resolved and `$1`…`$9` and `$$` left for the caller.
    platform::Json table() const;

private:
    // lower-cased name -> text with named placeholders resolved; the first locale wins
    std::map<std::string, platform::Json> messages_;
    std::string uiLocale_ = "en-US";
};

} // namespace webext
