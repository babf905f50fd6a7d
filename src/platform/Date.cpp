#include "platform/Date.h"

#include <glib.h>

namespace platform {

Date now() {
    return dateFromUnix(static_cast<double>(g_get_real_time()) / 1e6);
}

} // namespace platform
