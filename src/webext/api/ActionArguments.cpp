// The readers of the action calls' arguments, apart from the calls so that they build
// without the rest of the runtime.
#include "webext/api/ActionArguments.h"

#include <cmath>

#include <gdk/gdk.h>

#include "platform/Error.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"
#include "webext/api/IntegerArgument.h"

namespace webext::api {

namespace {

// Every reader here throws the error this builds, so the rejection a caller sees carries the
// module's error domain and exactly the message given.
platform::Error argumentError(const std::string& message) {
    return platform::Error(errorDomain, message);
}

// Icons are at most this wide and high; larger ones cannot be meant for a toolbar.
constexpr int maximumIconSide = 512;

// Reads one image as {width, height, data}. The sides are checked before the data, because the
// expected byte count comes from them: a 2 by 3 image needs exactly 2 * 3 * 4 = 24 entries.
ActionImage image(const platform::Json& value) {
    if (!value.is_object())
        throw argumentError("The icon's image data must be an object with width, height and data.");
    const platform::Json* width = platform::json::optionalMember(value, "width");
    const platform::Json* height = platform::json::optionalMember(value, "height");
    const platform::Json* data = platform::json::optionalMember(value, "data");
    if (!width || !height || !width->is_number_integer() || !height->is_number_integer())
        throw argumentError("The icon's width and height must be whole numbers.");
    ActionImage result;
    // Each side must come out of int32Argument within 1 to 512; any other value ends the call with
    // the size message.
    auto side = [](const platform::Json& value) {
        auto number = api::int32Argument(value, 1, maximumIconSide);
        if (!number)
            throw argumentError("The icon must be between 1 and 512 pixels wide and high.");
        return *number;
    };
    result.width = side(*width);
    result.height = side(*height);
    // The product is taken in size_t, and the sides are already capped at 512, so it stays at most
    // 512 * 512 * 4 = 1,048,576.
    std::size_t expected =
        static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height) * 4;
    if (!data || !data->is_array() || data->size() != expected)
        throw argumentError("The icon's data must hold 4 bytes for each of its pixels.");
    result.rgba.reserve(expected);
    // Bytes are kept in the order given, four per pixel. A single entry outside 0 to 255, or one
    // that is not an integer, rejects the whole image.
    for (const auto& byte : *data) {
        auto number = api::int32Argument(byte, 0, 255);
        if (!number)
            throw argumentError("The icon's data must hold numbers from 0 to 255.");
        result.rgba.push_back(static_cast<std::uint8_t>(*number));
    }
    return result;
}

// Leading slashes are dropped and exactly one is put back, so "icons/a.png" and "//icons/a.png"
// both reach normalizedRequestPath as "/icons/a.png". A result that is absent or empty means the
// path names no file of the extension.
std::string iconPath(const platform::Json& value) {
    if (!value.is_string())
        throw argumentError("An icon path must be a string.");
    std::string text = value.get<std::string>();
    std::string_view relative = text;
    while (relative.starts_with('/'))
        relative.remove_prefix(1);
    auto path = normalizedRequestPath("/" + std::string(relative));
    if (!path || path->empty())
        throw argumentError("The icon path “" + text + "” is not a file of the extension.");
    return *path;
}

// Parses a size key of decimal digits only. Checking size > 512 inside the loop stops a long key
// before the multiplication can overflow an int: for "99999", size is 999 after three digits, and
// the fourth digit throws. "0016" reads as 16, while "0" and "" are rejected.
int iconSize(const std::string& key) {
    int size = 0;
    for (char c : key) {
        if (c < '0' || c > '9' || size > maximumIconSide)
            throw argumentError("Icon sizes must be numbers of pixels.");
        size = size * 10 + (c - '0');
    }
    if (key.empty() || size < 1 || size > maximumIconSide)
        throw argumentError("Icon sizes must be numbers of pixels.");
    return size;
}

} // namespace

// A missing array, an empty array or a null first argument counts as no details. The static empty
// object lets the function return a reference that outlives the call.
const platform::Json& actionDetails(const platform::Json& args, DetailsRequired required) {
    static const platform::Json empty = platform::Json::object();
    if (!args.is_array() || args.empty() || args[0].is_null()) {
        if (required == DetailsRequired::yes)
            throw argumentError("The details must be an object.");
        return empty;
    }
    if (!args[0].is_object())
        throw argumentError("The details must be an object.");
    return args[0];
}

// Takes either a details object, whose "tabId" member it reads, or a bare value that is read
// directly as the id. Ids are limited to 0 to INT32_MAX, so a negative number throws rather than
// counting as absent.
std::optional<int> actionTabId(const platform::Json& details) {
    const platform::Json* tab =
        details.is_object() ? platform::json::optionalMember(details, "tabId") : &details;
    if (!tab || tab->is_null())
        return std::nullopt;
    auto id = api::int32Argument(*tab, 0, INT32_MAX);
    if (!id)
        throw argumentError("The tab id must be a whole number.");
    return *id;
}

// Strings that are empty or longer than 64 characters are refused before GDK sees them.
// "transparent" is answered here as all four channels zero.
std::optional<ActionColour> cssColour(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    if (text == "transparent")
        return ActionColour{0, 0, 0, 0};
    GdkRGBA rgba;
    std::string copy(text);
    if (!gdk_rgba_parse(&rgba, copy.c_str()))
        return std::nullopt;
    // GDK gives channels as floats from 0 to 1. They are clamped, then scaled and rounded to the
    // nearest byte, so 0.5 becomes lround(127.5) = 128.
    auto byte = [](float channel) {
        return static_cast<int>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255));
    };
    return ActionColour{byte(rgba.red), byte(rgba.green), byte(rgba.blue), byte(rgba.alpha)};
}

ActionColour actionColour(const platform::Json& value) {
    if (value.is_string()) {
        if (auto colour = cssColour(value.get<std::string>()))
            return *colour;
        throw argumentError("“" + value.get<std::string>() + "” is not a colour.");
    }
    // An array needs exactly four finite numbers from 0 to 255, and each is rounded: 127.6 gives
    // 128. Fractions are allowed, so 0.4 becomes 0.
    if (value.is_array() && value.size() == 4) {
        ActionColour colour{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number() || !std::isfinite(value[i].get<double>()) ||
                value[i].get<double>() < 0 || value[i].get<double>() > 255)
                throw argumentError("A colour's red, green, blue and alpha must be numbers from 0 to 255.");
            colour[i] = static_cast<int>(std::lround(value[i].get<double>()));
        }
        return colour;
    }
    throw argumentError("A colour must be a CSS colour string or an array of red, green, blue and alpha.");
}

// Null members count as absent, and at least one of "path" and "imageData" must remain. When both
// are given, both maps are filled.
ActionIcon actionIcon(const platform::Json& details) {
    ActionIcon icon;
    const platform::Json* path = platform::json::optionalMember(details, "path");
    const platform::Json* data = platform::json::optionalMember(details, "imageData");
    if (path && path->is_null())
        path = nullptr;
    if (data && data->is_null())
        data = nullptr;
    if (!path && !data)
        throw argumentError("The icon needs a path or image data.");
    if (path) {
        // An object maps size keys to paths, and an empty object is refused. A single path is
        // stored under size 0.
        if (path->is_object()) {
            for (const auto& [key, value] : path->items())
                icon.paths[iconSize(key)] = iconPath(value);
            if (icon.paths.empty())
                throw argumentError("The icon needs a path or image data.");
        } else {
            icon.paths[0] = iconPath(*path);
        }
    }
    if (data) {
        // An object is taken as a map of sizes to images only when it has no "data" member.
        // Otherwise it is one image, stored under its own width, so a 16 by 16 image lands at key
        // 16.
        if (data->is_object() && !platform::json::optionalMember(*data, "data")) {
            for (const auto& [key, value] : data->items())
                icon.images[iconSize(key)] = image(value);
            if (icon.images.empty())
                throw argumentError("The icon needs a path or image data.");
        } else {
            ActionImage one = image(*data);
            icon.images[one.width] = std::move(one);
        }
    }
    return icon;
}

// An empty string means no popup and returns "". An address that starts with baseURL has that
// prefix cut off, which leaves its path relative to the extension.
std::string actionPopupPath(const platform::Json& value, const std::string& baseURL) {
    if (!value.is_string())
        throw argumentError("The popup must be a string.");
    std::string text = value.get<std::string>();
    if (text.empty())
        return {};
    std::string_view rest = text;
    if (rest.starts_with(baseURL))
        rest.remove_prefix(baseURL.size());
    else if (rest.find(':') != std::string_view::npos &&
             rest.find(':') < std::min(rest.find('/'), rest.find('?')))
        // Another extension's page or a web address: a popup shows the extension's own.
        throw argumentError("The popup must be a page of the extension.");
    while (rest.starts_with('/'))
        rest.remove_prefix(1);
    // Kept as the address gives it (escapes and query included), once its path is known
    // to name a file inside the extension.
    std::string_view file = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    // Only the part before '?' or '#' is checked against the package: "popup.html?x=1#y" validates
    // "/popup.html" but returns the whole text after any leading slashes are removed.
    auto path = normalizedRequestPath("/" + std::string(file));
    if (!path || path->empty())
        throw argumentError("The popup “" + text + "” is not a page of the extension.");
    return std::string(rest);
}

} // namespace webext::api
