#include "platform/Json.h"

#include <cmath>

namespace platform {

namespace {

// Calls `visit(i, c)` for each byte from `from` on that stands outside a string, until it
// returns false; the text need not be valid JSON. A visitor that takes `i` by reference may
// move it on past bytes it has read itself.
template <typename Visit> void visitOutsideStrings(std::string_view bytes, std::size_t from, Visit&& visit) {
    bool inString = false;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (!visit(i, c)) {
            return;
        }
    }
}

// Whether arrays and objects nest deeper than the limit anywhere in the text, counted
// outside strings; the text need not be valid JSON (the parser judges that).
bool nestsTooDeeply(std::string_view bytes) {
    int depth = 0;
    bool tooDeep = false;
    visitOutsideStrings(bytes, 0, [&](std::size_t, char c) {
        if (c == '[' || c == '{')
            tooDeep = ++depth > maximumJsonDepth;
        else if (c == ']' || c == '}')
            --depth;
        return !tooDeep;
    });
    return tooDeep;
}

} // namespace

Json parseJson(std::string_view bytes) {
    if (nestsTooDeeply(bytes))
        throw JsonDepthError("The document is nested more than " + std::to_string(maximumJsonDepth) +
                             " levels deep.");
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        throw JsonReadError(error.what());
    }
}

Json parseCommentedJson(std::string_view bytes) {
    if (bytes.find('/') == std::string_view::npos)
        return parseJson(bytes);
    // The comments become spaces (their line breaks stay), so the depth check and the
    // parser read only what is outside them.
    std::string text(bytes);
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (text[i] != '\n' && text[i] != '\r')
                text[i] = ' ';
    };
    visitOutsideStrings(text, 0, [&](std::size_t& i, char c) {
        if (c != '/' || i + 1 == text.size())
            return true;
        if (text[i + 1] == '/') {
            std::size_t end = text.find_first_of("\r\n", i);
            end = end == std::string::npos ? text.size() : end;
            blank(i, end);
            i = end;
        } else if (text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            // An unclosed comment stays, for the parser to refuse.
            if (end == std::string::npos)
                return false;
            blank(i, end + 2);
            i = end + 1;
        }
        return true;
    });
    return parseJson(text);
}

bool isJson(std::string_view bytes) {
    return !nestsTooDeeply(bytes) && Json::accept(bytes.begin(), bytes.end());
}

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t firstNonSpace(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size() && isJsonSpace(bytes[start]))
        ++start;
    return start;
}

} // namespace

std::optional<std::vector<std::string_view>> jsonArrayItems(std::string_view bytes) {
    if (!isJson(bytes))
        return std::nullopt;
    std::size_t start = firstNonSpace(bytes);
    if (start == bytes.size() || bytes[start] != '[')
        return std::nullopt;
    return checkedJsonArrayItems(bytes);
}

std::vector<std::string_view> checkedJsonArrayItems(std::string_view bytes) {
    std::size_t start = firstNonSpace(bytes);
    std::vector<std::string_view> items;
    if (start == bytes.size() || bytes[start] != '[')
        return items;
    // The text is valid JSON: items end at a comma or at the closing bracket of the array,
    // counted outside strings and nested values.
    std::size_t itemStart = start + 1;
    int depth = 0;
    auto add = [&](std::size_t end) {
        std::size_t first = itemStart, last = end;
        while (first < last && isJsonSpace(bytes[first]))
            ++first;
        while (last > first && isJsonSpace(bytes[last - 1]))
            --last;
        if (first < last)
            items.push_back(bytes.substr(first, last - first));
    };
    visitOutsideStrings(bytes, start + 1, [&](std::size_t i, char c) {
        if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == ']' || (c == ',' && depth == 0)) {
            add(i);
            if (c == ']')
                return false;
            itemStart = i + 1;
        }
        return true;
    });
    return items;
}

std::string compactJson(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace json {

const Json& object(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw JsonReadError(std::string(what) + " is not an object");
    return value;
}

const Json& member(const Json& object, const char* key) {
    if (!object.is_object())
        throw JsonReadError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end())
        throw JsonReadError(std::string("missing key \"") + key + "\"");
    return *it;
}

std::string string(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string())
        throw JsonReadError(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

double number(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number())
        throw JsonReadError(std::string("\"") + key + "\" is not a number");
    return value.get<double>();
}

bool boolean(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_boolean())
        throw JsonReadError(std::string("\"") + key + "\" is not a Boolean");
    return value.get<bool>();
}

const Json& array(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_array())
        throw JsonReadError(std::string("\"") + key + "\" is not a list");
    return value;
}

const Json& objectMember(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_object())
        throw JsonReadError(std::string("\"") + key + "\" is not an object");
    return value;
}

const Json* optionalMember(const Json& object, const char* key) {
    if (!object.is_object())
        throw JsonReadError(std::string("expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw JsonReadError(std::string("\"") + key + "\" is not a string");
    return value->get<std::string>();
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw JsonReadError(std::string("\"") + key + "\" is not a number");
    return value->get<double>();
}

std::optional<bool> optionalBoolean(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw JsonReadError(std::string("\"") + key + "\" is not a Boolean");
    return value->get<bool>();
}

std::string asString(const Json& value) {
    if (!value.is_string())
        throw JsonReadError("expected a string");
    return value.get<std::string>();
}

double asNumber(const Json& value) {
    if (!value.is_number())
        throw JsonReadError("expected a number");
    return value.get<double>();
}

} // namespace json
} // namespace platform

namespace platform {
Json jsonNumber(double value) {
    // The range check comes first: converting a double outside the integer range is
    // undefined.
    if (std::isfinite(value) && value > -9e15 && value < 9e15 && value == std::trunc(value))
        return static_cast<long long>(value);
    return value;
}
} // namespace platform
