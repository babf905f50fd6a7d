#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace platform {

// Small key-value stores of the application ("suites"), each one JSON document under
// $XDG_CONFIG_HOME/com.vannicostrel.Browser/<suite>.json. Every read goes to the document and
// every write replaces it atomically, so two objects of one suite never disagree. Values
// are JSON; byte strings are kept as {"data": "<base64>"} so they survive any content.
class UserDefaults {
public:
    // The application's identifier, which also names the standard suite.
    static constexpr std::string_view applicationIdentifier = "com.vannicostrel.Browser";

    // The standard suite of the application.
    static std::shared_ptr<UserDefaults> standard();
    // A named suite, or nullptr for a name that cannot name a document (empty, "." or "..",
    // a slash or a NUL, longer than 200 bytes).
    static std::shared_ptr<UserDefaults> suite(std::string_view name);

    // The folder that holds every suite's document.
    static std::filesystem::path folder();
    // Removes the temporary files that writes of the suites' documents left behind when
    // they were cut short. Call it before any suite is written.
    static void removeStaleTemporaryFiles();

    const std::string& name() const { return name_; }
    std::filesystem::path documentPath() const;

    // The value under `key`, or nullopt when there is none (or the document is unreadable).
    std::optional<Json> value(const std::string& key) const;
    // The bytes of a byte-string value; nullopt when the key is missing or holds another kind
    // of value.
    std::optional<std::string> data(const std::string& key) const;

    // Each throws platform::Error when the document cannot be written; it is then unchanged.
    // A document that exists but is unreadable is kept aside as "<suite>.json.unreadable"
    // before the first write, so nothing it held is lost.
    void setValue(const std::string& key, const Json& value);
    void setData(const std::string& key, std::string_view bytes);
    void removeValue(const std::string& key);

    // A byte-string value as the suites store it, and its bytes back (nullopt for any other
    // value): for documents of the same format kept elsewhere.
    static Json dataValue(std::string_view bytes);
    static std::optional<std::string> bytesOf(const Json& value);

private:
    explicit UserDefaults(std::string name) : name_(std::move(name)) {}
    Json readDocument(bool* unreadable) const;
    void change(const std::string& key, const Json* value);

    std::string name_;
};

} // namespace platform
