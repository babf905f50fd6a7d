#include "webext/ExtensionScheme.h"

#include <webkit/webkit.h>

#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "webext/BackgroundContent.h"
#include "webext/ExtensionResources.h"
#include "webext/WebExtensionContext.h"

namespace webext {

namespace {

bool installed = false;

std::map<std::string, std::weak_ptr<WebExtensionContext>, std::less<>>& registry() {
    static std::map<std::string, std::weak_ptr<WebExtensionContext>, std::less<>> contexts;
    return contexts;
}

ExtensionScheme::Response notFound() {
    ExtensionScheme::Response response;
    response.status = 404;
    response.contentType = "text/plain";
    return response;
}

void handleRequest(WebKitURISchemeRequest* request, gpointer) {
    ExtensionScheme::Request input;
    input.url = webkit_uri_scheme_request_get_uri(request);
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request))
        if (const char* viewURL = webkit_web_view_get_uri(view))
            input.viewURL = std::string(viewURL);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* origin = soup_message_headers_get_one(headers, "Origin"))
            input.origin = std::string(origin);

    std::shared_ptr<WebExtensionContext> context;
    if (auto url = platform::Url::parse(input.url); url && url->host())
        context = ExtensionScheme::registeredContext(*url->host());
    ExtensionScheme::Response answer = ExtensionScheme::respond(context.get(), input);

    // The body is copied: the context may be unloaded while the engine still reads.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // The engine takes the type from these headers once they are set; without it a script
    // file would be refused under "nosniff".
    soup_message_headers_replace(headers, "Content-Type", answer.contentType.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

void ExtensionScheme::install() {
    if (installed)
        return;
    installed = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "chrome-extension", handleRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "chrome-extension");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "chrome-extension");
}

bool ExtensionScheme::isInstalled() {
    return installed;
}

void ExtensionScheme::registerContext(const std::shared_ptr<WebExtensionContext>& context) {
    auto& contexts = registry();
    std::string host = context->baseHost();
    if (auto existing = contexts.find(host); existing != contexts.end()) {
        auto other = existing->second.lock();
        if (other && other != context)
            throw platform::Error("Marrowgate.WebExtension",
                                  "Another extension with the same identifier is loaded.");
    }
    contexts[host] = context;
}

void ExtensionScheme::unregisterContext(const WebExtensionContext& context) {
    auto& contexts = registry();
    auto existing = contexts.find(context.baseHost());
    if (existing == contexts.end())
        return;
    auto registered = existing->second.lock();
    if (!registered || registered.get() == &context)
        contexts.erase(existing);
}

std::shared_ptr<WebExtensionContext> ExtensionScheme::registeredContext(std::string_view baseHost) {
    auto& contexts = registry();
    auto found = contexts.find(baseHost);
    return found == contexts.end() ? nullptr : found->second.lock();
}

ExtensionScheme::Response ExtensionScheme::respond(const WebExtensionContext* context,
                                                   const Request& request) {
    if (!context)
        return notFound();
    auto url = platform::Url::parse(request.url);
    if (!url || !context->isURLForThisExtension(*url))
        return notFound();
    auto path = normalizedRequestPath(url->path());
    if (!path)
        return notFound();
    const WebExtension& extension = context->webExtension();
    const std::string* file = extension.resources().file(*path);
    if (!file)
        return notFound();

    std::string ownOrigin = "chrome-extension://" + context->baseHost();
    auto viewURL = request.viewURL ? platform::Url::parse(*request.viewURL) : std::nullopt;
    bool fromOwnPage = viewURL && context->isURLForThisExtension(*viewURL) &&
                       (!request.origin || *request.origin == ownOrigin);
    Response response;
    if (!fromOwnPage) {
        // The requesting document: its origin when the engine names one, else the view.
        std::optional<platform::Url> requester;
        if (request.origin && *request.origin != "null")
            requester = platform::Url::parse(*request.origin + "/");
        else if (!request.origin)
            requester = viewURL;
        if (!requester || !extension.isWebAccessible(*path, *requester, context->baseHost()))
            return notFound();
        if (request.origin)
            response.headers["Access-Control-Allow-Origin"] = *request.origin;
    }
    response.contentType = mimeType(*path);
    response.body = *file;
    const auto& policy = extension.manifest().extensionPagesPolicy;
    if (*path == BackgroundContent::generatedPagePath && extension.generatedBackgroundPolicy())
        response.headers["Content-Security-Policy"] = *extension.generatedBackgroundPolicy();
    else
        response.headers["Content-Security-Policy"] = policy ? *policy : defaultExtensionPagesPolicy;
    response.headers["X-Content-Type-Options"] = "nosniff";
    response.headers["Cache-Control"] = "no-cache";
    return response;
}

std::string ExtensionScheme::mimeType(std::string_view path) {
    static const std::map<std::string, std::string, std::less<>> types = {
        {"html", "text/html"},        {"htm", "text/html"},        {"xhtml", "application/xhtml+xml"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},  {"css", "text/css"},
        {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
        {"xml", "application/xml"},   {"svg", "image/svg+xml"},    {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
        {"webp", "image/webp"},       {"ico", "image/x-icon"},     {"bmp", "image/bmp"},
        {"avif", "image/avif"},       {"woff", "font/woff"},       {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"wasm", "application/wasm"},
        {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},         {"webm", "video/webm"},
    };
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto found = types.find(platform::asciiLowercased(name.substr(dot + 1)));
    return found == types.end() ? "application/octet-stream" : found->second;
}

} // namespace webext
