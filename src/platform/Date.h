#pragma once

#include <functional>

namespace platform {

// A moment as seconds since 2001-01-01 00:00:00 UTC, fraction kept.
using Date = double;

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double referenceDateOffset = 978307200.0;

Date now();
inline Date dateFromUnix(double unixSeconds) {
    return unixSeconds - referenceDateOffset;
}
inline double unixFromDate(Date date) {
    return date + referenceDateOffset;
}

// Injected wherever behaviour depends on the current moment.
using Clock = std::function<Date()>;

} // namespace platform
