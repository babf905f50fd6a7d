#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "webprocess/PageRules.h"

namespace platform {

// The browser's own web-process extension (src/webprocess): the folder it is loaded from.
// $MARROWGATE_WEB_PROCESS_EXTENSIONS when set; else the installed folder beside the
// installed program (lib/marrowgate/web-process-extensions of its prefix) when the module is
// there; else the build folder, for a browser or a test run from the build.
std::filesystem::path webProcessExtensionDirectory();

// Makes every web process of `context` load the extension and start with the current
// rules of every page. Call it before the context's first web view loads anything; later
// calls for the same context do nothing.
void installWebProcessExtension(WebKitWebContext* context);

// Makes every web process that loads the extension, running or started later, know the
// isolated worlds of these names, which extensions' content scripts run in, so that their
// device requests name their frame. Call it before a script of such a world is given to a
// web view.
void publishContentWorlds(const std::vector<std::string>& names);

// Sends a page's rules to every web process of its view's context; a web process started
// later gets them too. The page is named by the view's page identifier.
void publishPageRules(WebKitWebView* view, const webprocess::PageRules& rules);
// Drops the rules of one of the view's pages (the identifier it had then).
void forgetPageRules(WebKitWebView* view, std::uint64_t page);
// Sends the rules a view's navigation to `url` must start with, before the engine may
// move it to another web process (where the page's identifier changes).
void expectNavigation(WebKitWebView* view, const std::string& url, const webprocess::PageRules& rules);

} // namespace platform
