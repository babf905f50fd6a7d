/*
 * Loads an extension's localized messages and answers lookups. `read` goes through the locales of
 * `lookupOrder` in order, parses each messages file, resolves its named placeholders once and
 * keeps the first text under each lower-cased name. `message` answers the reserved "@@" names
 * itself and fills `$1`…`$9` into a stored text. `substitute` replaces "__MSG_name__" markers
 * through `message`, and `table` hands the stored texts out. The UI locale is read from the
 * process in `read`.
 */
#include "webext/Locales.h"

#include <algorithm>
#include <cctype>

#include <glib.h>

#include "platform/Error.h"
#include "platform/Text.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"

namespace webext {

namespace {

using platform::Json;

// The characters of a placeholder name and of a "__MSG_" name.
bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@';
}

// "$name$" placeholders replaced by their content; "$1"… and "$$" are left for the caller.
// Nullopt once the text would pass `limit` bytes.
std::optional<std::string> resolvePlaceholders(const std::string& message, const Json& placeholders,
                                               std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '$') {
            std::size_t j = i + 1;
            while (j < message.size() && isNameCharacter(message[j]))
                ++j;
            // A placeholder needs a closing '$' and at least one name character between; otherwise
            // the '$' is copied as text.
            if (j < message.size() && message[j] == '$' && j > i + 1) {
                std::string name = platform::asciiLowercased(message.substr(i + 1, j - i - 1));
                // A name of digits only, such as "$1$", is copied as written, leaving its number
                // for `substituteNumbers`.
                bool digits = name.find_first_not_of("0123456789") == std::string::npos;
                if (!digits) {
                    // A named placeholder without an entry is dropped: "Hi $user$" with no "user"
                    // gives "Hi ".
                    if (auto found = placeholders.find(name); found != placeholders.end()) {
                        const std::string& content = found->get_ref<const std::string&>();
                        // `out` never exceeds `limit`, so the subtraction cannot wrap. With a
                        // limit of 10, 8 bytes written and a 3-byte content, 3 > 2 fails.
                        if (content.size() > limit - out.size())
                            return std::nullopt;
                        out += content;
                    }
                    // Resumes after the closing '$': "Hi $USER$!" with user "Ann" gives "Hi Ann!".
                    i = j;
                    continue;
                }
            }
        }
        if (out.size() == limit)
            return std::nullopt;
        out += message[i];
    }
    return out;
}

std::string substituteNumbers(const std::string& message, const std::vector<std::string>& substitutions) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // Only one digit is read, so "$12" is substitution 1 followed by "2"; a '$' at the end, or
        // before any other character, is copied.
        if (message[i] == '$' && i + 1 < message.size()) {
            char next = message[i + 1];
            if (next == '$') {
                out += '$';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                std::size_t index = static_cast<std::size_t>(next - '1');
                // A missing substitution becomes empty: "$1 of $2" with only {"3"} gives "3 of ".
                if (index < substitutions.size())
                    out += substitutions[index];
                ++i;
                continue;
            }
        }
        out += message[i];
    }
    return out;
}

} // namespace

std::vector<std::string> Locales::lookupOrder(std::string_view uiLocale,
                                              const std::optional<std::string>& defaultLocale) {
    // Directories under `_locales` use underscores, so the UI locale is written that way.
    std::string locale(uiLocale);
    for (auto& c : locale)
        if (c == '-')
            c = '_';
    std::vector<std::string> order;
    // Empty names and repeats are skipped: "pt-BR" with default "pt" gives "pt_BR", "pt".
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    };
    add(locale);
    if (auto underscore = locale.find('_'); underscore != std::string::npos)
        add(locale.substr(0, underscore));
    // The default locale goes in as written; its hyphens are not converted.
    if (defaultLocale)
        add(*defaultLocale);
    return order;
}

std::string Locales::uiLocale() {
    const char* const* names = g_get_language_names();
    // The first name is the most preferred; a missing list counts as "C".
    std::string name = names && names[0] ? names[0] : "C";
    // Drops the codeset and modifier: "de_AT.UTF-8" becomes "de_AT", and below "de-AT".
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return "en-US";
    for (auto& c : name)
        if (c == '_')
            c = '-';
    return name;
}

Locales Locales::read(const ExtensionResources& resources, const std::vector<std::string>& order) {
    Locales locales;
    locales.uiLocale_ = uiLocale();
    for (const auto& locale : order) {
        // A locale that is not a single entry name is skipped, so the path stays inside
        // `_locales`.
        auto name = normalizedEntryName(locale);
        if (!name || name->find('/') != std::string::npos)
            continue;
        const std::string* bytes = resources.file("_locales/" + *name + "/messages.json");
        if (!bytes)
            continue;
        auto invalid = [&] {
            return platform::Error(errorDomain, "The localized messages of “" + locale + "” are not valid.");
        };
        Json document;
        try {
            std::string_view text = *bytes;
            // A UTF-8 byte-order mark at the start would make the JSON parser fail.
            if (text.starts_with("\xEF\xBB\xBF"))
                text.remove_prefix(3);
            document = platform::parseCommentedJson(text);
        } catch (const platform::JsonReadError&) {
            throw invalid();
        }
        if (!document.is_object())
            throw invalid();
        // A placeholder may be used any number of times, so a small file could name more
        // text than memory holds. What placeholders add to a file's messages is bounded.
        const std::size_t limit = bytes->size() + maximumPlaceholderText;
        // `used` counts the resolved text of this file only. A 1,000-byte file may resolve to at
        // most 1,000 bytes plus `maximumPlaceholderText`.
        std::size_t used = 0;
        for (const auto& [key, entry] : document.items()) {
            if (!entry.is_object())
                throw invalid();
            auto message = entry.find("message");
            if (message == entry.end() || !message->is_string())
                throw invalid();
            Json placeholders = Json::object();
            if (auto found = entry.find("placeholders"); found != entry.end()) {
                if (!found->is_object())
                    throw invalid();
                for (const auto& [placeholder, value] : found->items()) {
                    auto content = value.is_object() ? value.find("content") : value.end();
                    if (!value.is_object() || content == value.end() || !content->is_string())
                        throw invalid();
                    // Placeholder names are lower-cased, as `resolvePlaceholders` lowers the names
                    // it looks up, so "$User$" finds "USER".
                    placeholders[platform::asciiLowercased(placeholder)] = content->get<std::string>();
                }
            }
            std::string lowered = platform::asciiLowercased(key);
            // Skipped only after the entry is validated, so an entry shadowed by an earlier locale
            // must still be valid. A name repeated in one file in another case keeps the text read
            // first.
            if (locales.messages_.contains(lowered))
                continue;
            // Shadowed messages take nothing from the allowance; only kept texts add to `used`.
            auto resolved = resolvePlaceholders(message->get<std::string>(), placeholders, limit - used);
            if (!resolved)
                throw platform::Error(errorDomain,
                                      "The localized messages of “" + locale + "” are too large.");
            used += resolved->size();
            locales.messages_[lowered] = std::move(*resolved);
        }
    }
    return locales;
}

std::optional<std::string> Locales::message(std::string_view name,
                                            const std::vector<std::string>& substitutions,
                                            const std::string& extensionID) const {
    std::string lowered = platform::asciiLowercased(name);
    // Reserved names are answered before the messages, so a message of that name is never
    // returned.
    if (lowered == "@@extension_id")
        return extensionID;
    if (lowered == "@@ui_locale") {
        // Given with underscores, as locale directories name it: "en-US" gives "en_US".
        std::string locale = uiLocale_;
        for (auto& c : locale)
            if (c == '-')
                c = '_';
        return locale;
    }
    // Right-to-left when the UI locale begins with the code of Arabic, Hebrew, Persian or Urdu.
    bool rtl = uiLocale_.starts_with("ar") || uiLocale_.starts_with("he") || uiLocale_.starts_with("fa") ||
               uiLocale_.starts_with("ur");
    if (lowered == "@@bidi_dir")
        return rtl ? "rtl" : "ltr";
    if (lowered == "@@bidi_reversed_dir")
        return rtl ? "ltr" : "rtl";
    if (lowered == "@@bidi_start_edge")
        return rtl ? "right" : "left";
    if (lowered == "@@bidi_end_edge")
        return rtl ? "left" : "right";
    auto found = messages_.find(lowered);
    if (found == messages_.end())
        return std::nullopt;
    return substituteNumbers(found->second.get<std::string>(), substitutions);
}

std::string Locales::substitute(std::string_view text, const std::string& extensionID) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto start = text.find("__MSG_", i);
        if (start == std::string_view::npos)
            break;
        // The name runs to the next "__" after the prefix.
        auto end = text.find("__", start + 6);
        if (end == std::string_view::npos)
            break;
        std::string_view name = text.substr(start + 6, end - start - 6);
        // A name must be non-empty and of name characters only. Otherwise "__MSG_" is copied and
        // the scan resumes just after it.
        bool valid = !name.empty();
        for (char c : name)
            valid = valid && isNameCharacter(c);
        out += text.substr(i, start - i);
        if (valid) {
            // No substitutions are passed, so "$1" becomes empty and "$$" a '$'. "__MSG_appName__
            // Pro" with appName "Notes" gives "Notes Pro"; an unknown name gives " Pro".
            out += message(name, {}, extensionID).value_or("");
            i = end + 2;
        } else {
            out += text.substr(start, 6);
            i = start + 6;
        }
    }
    // Copies what follows the last marker, including an unterminated "__MSG_".
    out += text.substr(i);
    return out;
}

Json Locales::table() const {
    Json table = Json::object();
    for (const auto& [name, message] : messages_)
        table[name] = message;
    return table;
}

} // namespace webext
