#pragma once

#include <string>

namespace webext {

// The text of one of the runtime's own scripts (js/ in the sources, built in as resources),
// without a trailing line break or semicolon so it can be spliced into an expression.
// Any thread.
const std::string& builtInScript(const char* name);

} // namespace webext
