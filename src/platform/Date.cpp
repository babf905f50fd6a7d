#include "platform/Date.h"

#include <cstdint>

#include <glib.h>

namespace platform {

Date now() {
    // The offset is taken in whole microseconds first, so the moment is rounded once: it is
    // the double nearest to the clock's count of microseconds since the reference date.
    constexpr auto offsetMicroseconds = static_cast<std::int64_t>(referenceDateOffset) * 1'000'000;
    return static_cast<double>(g_get_real_time() - offsetMicroseconds) / 1e6;
}

} // namespace platform
