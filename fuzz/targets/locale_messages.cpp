// An extension's localized messages with their placeholders: two "messages.json"
// documents separated by a NUL byte, the UI locale's ("de") and the default locale's
// ("en"). Reading fails only with the runtime's error. Every message read is found by its
// name in any case; the UI locale's wins over the default's; a message without "$" is kept
// as written; positional substitutions replace "$1"…"$9" (absent ones by nothing) and
// "$$" gives "$"; a declared placeholder that is the whole message gives its content; and
// "__MSG_name__" gives the message.
#include <map>
#include <set>

#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "targets/Check.h"
#include "webext/ExtensionResources.h"
#include "webext/Locales.h"

namespace {

using namespace webext;

const std::string extensionID = "abcdefghijklmnopabcdefghijklmnop";
// Four values, the third empty: "$3" and the absent "$5" to "$9" all give nothing, so both kinds
// of empty substitution are reached.
const std::vector<std::string> substitutions = {"\x01one", "\x01two", "", "\x01four"};

// The positional substitution as the runtime documents it, written apart from it.
std::string substituted(const std::string& text, const std::vector<std::string>& values) {
    // Each byte is copied as is unless it is a '$' with a byte after it. For example, "a$1$$b$x$"
    // gives "a" + values[0] + "$b$x$": "$$" becomes one '$', "$x" keeps both bytes, and a final
    // '$' is copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[i + 1];
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next >= '1' && next <= '9') {
            // '1'…'9' map to indexes 0…8; an index at or past the vector's end adds nothing but
            // still consumes the digit.
            auto index = static_cast<std::size_t>(next - '1');
            if (index < values.size())
                out += values[index];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Builds an in-memory package from the two documents and reads it with "de" looked up before "en".
// Only platform::Error is caught, so any other exception leaves the target.
std::optional<Locales> read(std::string_view ui, std::optional<std::string_view> fallback) {
    // The UI document is always present, even when empty; the default one is present only when the
    // input held a NUL.
    std::map<std::string, std::string> files = {{"_locales/de/messages.json", std::string(ui)}};
    if (fallback)
        files["_locales/en/messages.json"] = std::string(*fallback);
    try {
        return Locales::read(ExtensionResources::fromFiles(std::move(files)),
                             Locales::lookupOrder("de", "en"));
    } catch (const platform::Error& error) {
        fuzz::require(error.domain() == "Marrowgate.WebExtension", "failures are the runtime's");
        return std::nullopt;
    }
}

// The entries of a document whose name no other entry shares in another case, as written.
std::map<std::string, platform::Json> distinctEntries(std::string_view document) {
    // Names are folded to lowercase, and a name seen twice after folding is erased entirely, so no
    // check depends on which colliding entry the runtime keeps. A document that fails to parse or
    // isn't an object gives no entries.
    std::map<std::string, platform::Json> entries;
    std::set<std::string> repeated;
    platform::Json parsed;
    try {
        std::string_view text = document;
        // Three leading marker bytes are dropped before parsing, so a document starting with them
        // is still compared entry by entry.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        parsed = platform::parseJson(text);
    } catch (const platform::JsonReadError&) {
        return {};
    }
    if (!parsed.is_object())
        return {};
    for (const auto& [key, entry] : parsed.items()) {
        std::string name = platform::asciiLowercased(key);
        if (entries.contains(name))
            repeated.insert(name);
        entries[name] = entry;
    }
    for (const auto& name : repeated)
        entries.erase(name);
    return entries;
}

std::string uppercased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// True for a non-empty name made of lowercase ASCII letters, digits and '_' with no "__" and no
// trailing '_'. For example, "hello_2" passes, while "a__b", "x_" and "Hi" do not.
bool isPlainName(const std::string& name) {
    return !name.empty() &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos &&
           name.find("__") == std::string::npos && !name.ends_with('_');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::text(data, size);
    // Without a NUL, substr(0, npos) takes the whole input as the UI document and there is no
    // default document; with one, the default document may be empty.
    auto separator = input.find('\0');
    std::string_view ui = input.substr(0, separator);
    std::optional<std::string_view> fallback;
    if (separator != std::string_view::npos)
        fallback = input.substr(separator + 1);

    auto locales = read(ui, fallback);
    if (!locales)
        return 0;
    // Dropping the default document must not make a readable pair unreadable.
    auto uiOnly = read(ui, std::nullopt);
    fuzz::require(uiOnly.has_value(), "a locale that reads with another reads alone");
    const platform::Json table = locales->table();
    const platform::Json uiTable = uiOnly->table();
    for (const auto& [name, text] : table.items()) {
        fuzz::require(text.is_string(), "messages are text");
        const std::string message = text.get<std::string>();
        if (uiTable.contains(name))
            fuzz::require(uiTable[name] == text, "the UI locale's message wins");
        // Looked up before the "@@" skip, so those names still go through the lookup.
        auto found = locales->message(name, substitutions, extensionID);
        if (name.starts_with("@@"))
            continue; // the browser's own messages take these names
        fuzz::require(found.has_value(), "every message is found by its name");
        fuzz::require(locales->message(uppercased(name), substitutions, extensionID) == found,
                      "names are found in any case");
        // Compared against the table's text run through the separate substitution above, with the
        // same four values.
        fuzz::require(*found == substituted(message, substitutions),
                      "positional substitutions as documented");
        // No substitutions and nine empty ones must give the same text, since every "$1"…"$9" then
        // adds nothing.
        fuzz::require(locales->message(name, {}, extensionID) ==
                          locales->message(name, std::vector<std::string>(9), extensionID),
                      "an absent substitution is nothing");
        // The reference is wrapped in "<" and ">" so the check also covers keeping the text around
        // it.
        if (isPlainName(name))
            fuzz::require(locales->substitute("<__MSG_" + name + "__>", extensionID) ==
                              "<" + locales->message(name, {}, extensionID).value_or("") + ">",
                          "a reference gives its message");
    }

    // What the UI locale's document says, entry by entry.
    for (const auto& [name, entry] : distinctEntries(ui)) {
        if (name.starts_with("@@") || !entry.is_object())
            continue;
        const platform::Json* message = platform::json::optionalMember(entry, "message");
        if (!message || !message->is_string())
            continue;
        const std::string text = message->get<std::string>();
        fuzz::require(table.contains(name), "every message of the document is read");
        // Only '$'-free text must match exactly, since placeholders may change any other text.
        if (text.find('$') == std::string::npos)
            fuzz::require(table[name] == text, "a message without placeholders is kept as written");
        const platform::Json* placeholders = platform::json::optionalMember(entry, "placeholders");
        // Continues only for a message shaped "$x$" with at least one byte inside, such as
        // "$User$", that also has a placeholders object.
        if (!placeholders || !placeholders->is_object() || text.size() < 3 || text.front() != '$' ||
            text.back() != '$')
            continue;
        std::string placeholder = platform::asciiLowercased(text.substr(1, text.size() - 2));
        // The inner name must use only these characters and must not be all digits, so "$12$" is
        // left out.
        if (placeholder.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_@") != std::string::npos ||
            placeholder.find_first_not_of("0123456789") == std::string::npos)
            continue;
        // The declared name matches case-insensitively and its "content" must be a string. The
        // placeholders object must also have no names that collide after lowercasing, which is
        // checked by re-serializing it and counting distinct entries. For example, "$User$" with
        // {"user":{"content":"hi"}} must read as "hi".
        for (const auto& [declared, value] : placeholders->items())
            if (platform::asciiLowercased(declared) == placeholder && value.is_object() &&
                value.contains("content") && value["content"].is_string() &&
                distinctEntries(platform::compactJson(*placeholders)).size() == placeholders->size())
                fuzz::require(table[name] == value["content"], "a placeholder gives its content");
    }
    return 0;
}
