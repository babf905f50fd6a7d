#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace webext {

class WebExtensionContext;

// The "chrome-extension" scheme: every loaded extension's files under its base address,
// served from its in-memory package. Process-wide, like the engine's scheme table.
class ExtensionScheme {
public:
    // Registers the scheme on the default web context, secure and CORS-enabled. Must run
    // before the first web view is made; later calls do nothing.
    static void install();
    static bool isInstalled();

    // Routes requests for the context's base host to it while it is registered (a loaded
    // context). Throws platform::Error when another context has the host.
    static void registerContext(const std::shared_ptr<WebExtensionContext>& context);
    static void unregisterContext(const WebExtensionContext& context);
    static std::shared_ptr<WebExtensionContext> registeredContext(std::string_view baseHost);

    // One request as the engine gives it: the address, the address of the view that asked
    // and its Origin header.
    struct Request {
        std::string url;
        std::optional<std::string> viewURL;
        std::optional<std::string> origin;
    };
    struct Response {
        int status = 200;
        std::string contentType;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    // The answer to a request for a context's files (null context: an unknown host). Files
    // for pages of other origins only where the manifest makes them web-accessible to that
    // page; everything refused looks like a missing file.
    static Response respond(const WebExtensionContext* context, const Request& request);

    // The MIME type for a package path, from its file name extension.
    static std::string mimeType(std::string_view path);
};

} // namespace webext
