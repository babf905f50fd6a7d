#pragma once

#include <cstdint>
#include <optional>

#include "platform/Json.h"

namespace webext::api {

// An integer an extension passed, when it lies within [minimum, maximum]; nullopt for
// anything else (no number, a fraction, a value out of range). The JSON reader keeps a
// large positive number unsigned and a negative one signed, so each is compared as it is
// and nothing is cut to fit: every integer argument is read through here.
inline std::optional<std::int64_t> integerArgument(const platform::Json& value, std::int64_t minimum,
                                                   std::int64_t maximum) {
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (maximum < 0 || number > static_cast<std::uint64_t>(maximum))
            return std::nullopt;
        if (minimum > 0 && number < static_cast<std::uint64_t>(minimum))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_number_integer())
        return std::nullopt;
    const std::int64_t number = value.get<std::int64_t>();
    if (number < minimum || number > maximum)
        return std::nullopt;
    return number;
}

// The same for the 32-bit ids and counts of the calls.
inline std::optional<int> int32Argument(const platform::Json& value, std::int64_t minimum = INT32_MIN,
                                        std::int64_t maximum = INT32_MAX) {
    if (auto number = integerArgument(value, minimum, maximum))
        return static_cast<int>(*number);
    return std::nullopt;
}

} // namespace webext::api
