#pragma once

namespace webext {

// The domain of the errors the extension runtime makes itself (a manifest or package it
// refuses, an API call it cannot carry out), whose sentence is for the extension or the user.
inline constexpr const char* errorDomain = "Marrowgate.WebExtension";

} // namespace webext
