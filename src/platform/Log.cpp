/*
 * Forwards each message to GLib's structured log at message level, through a "%s" format so that
 * any percent signs in it stay plain text.
 */
#include "platform/Log.h"

#include <glib.h>

namespace platform {

void logLine(const std::string& message) {
    g_log_structured(logDomain, G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", message.c_str());
}

} // namespace platform
