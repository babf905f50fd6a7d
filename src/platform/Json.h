#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// Documents keep their keys in the order the writer hands them over.
using Json = nlohmann::ordered_json;

// A document that breaks its reading rules.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How deep arrays and objects may nest in a document from outside. Deeper documents are
// refused before they are built: copying, writing or comparing a value recurses once per
// level, so a deeper one could exhaust the stack.
inline constexpr int maximumJsonDepth = 512;

// A document nested deeper than `maximumJsonDepth`.
class JsonDepthError : public JsonReadError {
public:
    using JsonReadError::JsonReadError;
};

// Parses a whole document; throws JsonReadError for anything that is not JSON, and
// JsonDepthError for a document nested deeper than `maximumJsonDepth`.
Json parseJson(std::string_view bytes);

// The same for the extension formats' files (manifest.json, messages.json), which may carry
// comments outside strings: `//` to the end of its line and `/* … */`. An unclosed `/*` is
// left for the parser to refuse.
Json parseCommentedJson(std::string_view bytes);

// Whether the bytes are one JSON document within `maximumJsonDepth`, checked without
// building it (for text that is passed on as it came).
bool isJson(std::string_view bytes);

// The texts of the items of a JSON array, each without the white space around it; nullopt
// for anything but one array that `isJson` accepts.
std::optional<std::vector<std::string_view>> jsonArrayItems(std::string_view bytes);

// The same for text already known to be valid JSON, without checking it again; empty when
// it is not an array.
std::vector<std::string_view> checkedJsonArrayItems(std::string_view bytes);

// Compact form: no indentation, no line breaks. Invalid UTF-8 in strings becomes U+FFFD
// instead of failing the write.
std::string compactJson(const Json& value);

// Strict readers: a missing key or a value of the wrong type throws JsonReadError.
// Optional readers treat a missing key and null alike as absent.
namespace json {
const Json& object(const Json& value, std::string_view what = "value");
const Json& member(const Json& object, const char* key);
std::string string(const Json& object, const char* key);
double number(const Json& object, const char* key);
bool boolean(const Json& object, const char* key);
const Json& array(const Json& object, const char* key);
const Json& objectMember(const Json& object, const char* key);

std::optional<std::string> optionalString(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
std::optional<bool> optionalBoolean(const Json& object, const char* key);
// The member itself, or nullptr when it is missing or null.
const Json* optionalMember(const Json& object, const char* key);

// A value that must be a string / number (for array elements).
std::string asString(const Json& value);
double asNumber(const Json& value);
} // namespace json

} // namespace platform

namespace platform {
// A date or other double as a JSON number; whole values are written without a fraction.
Json jsonNumber(double value);
} // namespace platform
