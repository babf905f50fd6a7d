#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit/webkit.h>

namespace testsupport {

// Runs a script in the view's page (in the named script world, or the page's own world when
// none is given), waits for it, and gives its result as text; nothing when the script failed.
std::optional<std::string> evaluateScript(WebKitWebView* view, const char* script,
                                          const char* world = nullptr);

// What an async function body run in a page came to: its value as text, or, when the call
// failed (the body threw or did not compile), the error's message.
struct FunctionAnswer {
    bool failed = false;
    std::string text;
};

// Starts running an async function body in the view's page (or the named script world) and
// hands its answer to `done` when it comes; the main loop must run for that.
void startFunction(WebKitWebView* view, const std::string& body, std::function<void(FunctionAnswer)> done,
                   const char* world = nullptr);

// Runs an async function body and waits for its answer; nothing when none came in time.
std::optional<FunctionAnswer> callFunction(WebKitWebView* view, const std::string& body,
                                           const char* world = nullptr);

// The value of an async function body in the view's page as JSON text: "error: …" when it
// throws, "script failed: …" when it cannot run, "no answer" when none came in time.
std::string callAsJson(WebKitWebView* view, const std::string& body);

// Loads the address in the view and runs the main loop until the load finished; false when
// it did not in time.
bool loadAndWait(WebKitWebView* view, const std::string& uri);

} // namespace testsupport
