#pragma once

namespace platform {

// Capability gates of the browser. Every one of them is met on Linux; they are answered
// in one place so that a gate stays visible in the code that depends on it.
namespace features {
inline constexpr bool webInspector = true;
inline constexpr bool profileWebsiteData = true;
inline constexpr bool cookieBlocking = true;
inline constexpr bool locationSettings = true;
// Extensions run on the project's own runtime (webext), so this gate is met as well.
inline constexpr bool webExtensions = true;
} // namespace features

} // namespace platform
