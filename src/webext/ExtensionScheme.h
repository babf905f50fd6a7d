#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Url.h"

typedef struct _WebKitWebView WebKitWebView;

namespace webext {

class WebExtensionContext;

// The "chrome-extension" scheme: every loaded extension's files under its base address,
// served from its in-memory package. Process-wide, like the engine's scheme table.
class ExtensionScheme {
public:
    // Registers the scheme on the default web context, secure and CORS-enabled, and starts
    // following every view's frames (`PageDocuments`). Must run before the first web view
    // is made; later calls do nothing.
    static void install();

    // Routes requests for the context's base host to it while it is registered (a loaded
    // context). Throws platform::Error when another context has the host.
    static void registerContext(const std::shared_ptr<WebExtensionContext>& context);
    static void unregisterContext(const WebExtensionContext& context);
    static std::shared_ptr<WebExtensionContext> registeredContext(std::string_view baseHost);

    // The origins of the documents that may be in the view's page, each as the address
    // "origin/" ("about:blank" for an unknown one): the engine names the view, never the
    // frame, that makes a request or starts a navigation, so it may come from any of them.
    static std::vector<platform::Url> pageOrigins(WebKitWebView* view);
    // The address standing for an origin in the rules: "origin/", or itself when unknown.
    static std::optional<platform::Url> originAddress(const std::string& origin);

    // One request as the engine gives it: the address, the origins of the documents that
    // may have made it (the view's page, or only the view's address for the request of the
    // main frame's next document) and its Origin header, which names the one that did.
    struct Request {
        std::string url;
        std::set<std::string> possibleOrigins;
        std::optional<std::string> origin;
    };
    struct Response {
        int status = 200;
        std::string contentType;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    // The answer to a request for a context's files (null context: an unknown host). Every
    // file when the extension's own document asked (its Origin, or every document that may
    // have asked is the extension's); else only a file the manifest makes web-accessible to
    // the asking origin, or to each one that may have asked. Everything refused looks like
    // a missing file.
    // Every response carries `servedPolicy` of its document's policy (the manifest's, the
    // generated background page's or the default) under the controller's page rules.
    static Response respond(const WebExtensionContext* context, const Request& request);

    // The Content-Security-Policy header for a document's policy: the policy, the runtime's
    // limit as a second one (extensionPagesPolicyLimit) and, under HTTPS-only mode (given
    // with the hosts excepted from it), `httpsOnlyPolicy` as a third. An engine enforces
    // each, so none can widen another.
    static std::string servedPolicy(const std::string& policy, int manifestVersion,
                                    const std::optional<std::set<std::string>>& httpsOnlyExceptions);

    // The policy that keeps an extension's documents (and their workers) from opening a
    // plain WebSocket to a host without an HTTPS-only exception.
    static std::string httpsOnlyPolicy(const std::set<std::string>& allowHTTPHosts);

    // The MIME type for a package path, from its file name extension.
    static std::string mimeType(std::string_view path);
};

} // namespace webext
