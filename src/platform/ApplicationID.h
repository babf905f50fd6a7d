#pragma once

#include <string_view>

namespace platform {

// The browser's application id: its name on the session bus, the name of its desktop file
// (with ".desktop") and of its icon in the icon theme, which every window of it names.
inline constexpr std::string_view applicationID = "com.vannicostrel.Browser";

} // namespace platform
