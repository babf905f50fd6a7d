#pragma once

#include <optional>
#include <string>

#include <webkit/webkit.h>

namespace testsupport {

// Runs a script in the view's page (in the named script world, or the page's own world when
// none is given), waits for it, and gives its result as text; nothing when the script failed.
std::optional<std::string> evaluateScript(WebKitWebView* view, const char* script,
                                          const char* world = nullptr);

// Loads the address in the view and runs the main loop until the load finished; false when
// it did not in time.
bool loadAndWait(WebKitWebView* view, const std::string& uri);

} // namespace testsupport
