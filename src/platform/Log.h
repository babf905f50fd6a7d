#pragma once

#include <string>

namespace platform {

// The log domain of every line the browser writes.
inline constexpr const char* logDomain = "VannicOstrel";

// Writes one line to the system log (journald when present) through GLib's structured log.
void logLine(const std::string& message);

} // namespace platform
