/*
 * Keeps each suite as one JSON object file in folder(), named after the suite. Reads parse the
 * whole file on every call and never write. setValue, setData and removeValue all go through
 * change, which reads the current object, edits one key, moves an unreadable file aside and writes
 * the whole object back atomically. Byte strings are wrapped as a one-key object holding base64
 * text, and decodeData accepts only that exact shape.
 */
#include "platform/UserDefaults.h"

#include <cerrno>
#include <cstdio>

#include <glib.h>

#include "platform/Error.h"
#include "platform/Files.h"

namespace platform {

namespace {
constexpr const char* dataKey = "data";

// Example: "prefs" passes, while "a/b", "..", "" and a 201-byte name fail, so a suite name cannot
// reach outside folder().
bool usableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Json encodeData(std::string_view bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    Json value = Json::object();
    value[dataKey] = std::string(text);
    g_free(text);
    return value;
}

std::optional<std::string> decodeData(const Json& value) {
    // Only {"data": "<base64>"}, with nothing but the base64 alphabet.
    if (!value.is_object() || value.size() != 1 || !value.contains(dataKey) || !value[dataKey].is_string())
        return std::nullopt;
    const auto& text = value[dataKey].get_ref<const std::string&>();
    // Any character outside the base64 alphabet makes the value not byte data, instead of leaving
    // it to the decoder.
    for (char c : text)
        if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '='))
            return std::nullopt;
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
}
} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::string(applicationIdentifier)));
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view name) {
    if (!usableName(name))
        return nullptr;
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::string(name)));
}

std::filesystem::path UserDefaults::folder() {
    return userConfigDirectory() / std::string(applicationIdentifier);
}

void UserDefaults::removeStaleTemporaryFiles() {
    platform::removeStaleTemporaryFiles(folder(), [](std::string_view document) {
        // Only files that look like suite documents count: "prefs.json" is checked as "prefs", and
        // the 5 strips ".json".
        return document.ends_with(".json") && usableName(document.substr(0, document.size() - 5));
    });
}

std::filesystem::path UserDefaults::documentPath() const {
    return folder() / (name_ + ".json");
}

Json UserDefaults::readDocument(bool* unreadable) const {
    if (unreadable)
        *unreadable = false;
    std::error_code error;
    auto path = documentPath();
    // symlink_status does not follow a link, so a link whose target is missing counts as present
    // and is reported unreadable when reading it yields nothing; a missing document is simply
    // empty.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return Json::object();
    auto bytes = readFile(path);
    if (bytes) {
        try {
            Json document = parseJson(*bytes);
            // Valid JSON that is not an object falls through and is reported unreadable, like a
            // parse failure.
            if (document.is_object())
                return document;
        } catch (const JsonReadError&) {
            // Not JSON: reported as unreadable below.
        }
    }
    if (unreadable)
        *unreadable = true;
    return Json::object();
}

std::optional<Json> UserDefaults::value(const std::string& key) const {
    Json document = readDocument(nullptr);
    auto it = document.find(key);
    if (it == document.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    return decodeData(*stored);
}

void UserDefaults::change(const std::string& key, const Json* value) {
    bool unreadable = false;
    Json document = readDocument(&unreadable);
    if (value)
        document[key] = *value;
    else
        document.erase(key);
    // Erasing an absent key also reaches here, so the document is written either way; the folder
    // is made on the first write.
    createDirectories(folder());
    auto path = documentPath();
    // Renaming before writing keeps the unreadable bytes, which the atomic write would otherwise
    // replace; if the rename fails, the throw comes before any write.
    if (unreadable) {
        auto aside = path;
        aside += ".unreadable";
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            int code = errno;
            throw Error(filesDomain,
                        "The settings “" + path.string() + "” could not be kept aside: " + g_strerror(code));
        }
    }
    writeFileAtomically(path, compactJson(document));
}

void UserDefaults::setValue(const std::string& key, const Json& value) {
    change(key, &value);
}

void UserDefaults::setData(const std::string& key, std::string_view bytes) {
    Json value = encodeData(bytes);
    change(key, &value);
}

void UserDefaults::removeValue(const std::string& key) {
    change(key, nullptr);
}

Json UserDefaults::dataValue(std::string_view bytes) {
    return encodeData(bytes);
}

std::optional<std::string> UserDefaults::bytesOf(const Json& value) {
    return decodeData(value);
}

} // namespace platform
