#pragma once

#include <optional>
#include <string_view>

#include "data/BrowserPreferences.h"
#include "platform/Url.h"

// Turns typed text, or the text of a preference, into a web address or a search.
namespace AddressParser {

// An http or https address with a host, or nullopt. Text typed with its scheme is taken as
// typed (credentials included); a bare name counts only when it looks like a host (a dot,
// "localhost", or a bracketed IPv6 literal) and becomes an https address, never an http
// one. Text holding white space or a backslash is no address, and neither is one whose
// host holds white space or control characters.
std::optional<platform::Url> webURL(std::string_view text);

// The web address for the text when it is one, else the engine's search for the trimmed
// text; nullopt only when the text is empty after trimming.
std::optional<platform::Url> url(std::string_view text, SearchEngine searchEngine);

} // namespace AddressParser
