#include "webext/ExtensionScheme.h"

#include <algorithm>

#include <webkit/webkit.h>

#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "webext/BackgroundContent.h"
#include "webext/ErrorDomain.h"
#include "webext/ExtensionResources.h"
#include "webext/PageDocuments.h"
#include "webext/WebExtensionContext.h"
#include "webext/WebExtensionController.h"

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

// Each view's documents, kept on the view. Emission hooks see every view's signals before
// any handler can stop them, from the view's first load on.
constexpr const char* documentsKey = "marrowgate-page-documents";

PageDocuments& documentsOf(WebKitWebView* view) {
    auto* documents = static_cast<PageDocuments*>(g_object_get_data(G_OBJECT(view), documentsKey));
    if (!documents) {
        documents = new PageDocuments;
        g_object_set_data_full(
            G_OBJECT(view), documentsKey, documents,
            +[](gpointer data) { delete static_cast<PageDocuments*>(data); });
    }
    return *documents;
}

// The engine asks about every frame's response before the frame's document exists, so no
// document runs before it is counted.
gboolean onDecidePolicy(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    auto* decision = WEBKIT_RESPONSE_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    auto url = uri ? platform::Url::parse(uri) : std::nullopt;
    auto frame = webkit_response_policy_decision_is_main_frame_main_resource(decision)
                     ? PageDocuments::Frame::main
                     : PageDocuments::Frame::sub;
    if (url)
        documentsOf(view).aboutToShow(*url, frame);
    else if (frame == PageDocuments::Frame::sub)
        documentsOf(view).aboutToShow(*platform::Url::parse(PageDocuments::unknownOrigin), frame);
    return TRUE;
}

// The history entry on show, when it is the page on show: the back-forward list may move
// to an entry only after the engine reports the page.
WebKitBackForwardListItem* entryOnShow(WebKitWebView* view) {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    const char* itemURL = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    const char* viewURL = webkit_web_view_get_uri(view);
    return itemURL && viewURL && g_strcmp0(itemURL, viewURL) == 0 ? item : nullptr;
}

using SharedOrigins = std::shared_ptr<PageDocuments::Origins>;

// A page back from the back-forward cache has the frames it had when it was left: its
// entry's record, if the record is of a page of the same origin.
void restoreFromEntry(WebKitWebView* view, PageDocuments& documents) {
    WebKitBackForwardListItem* item = entryOnShow(view);
    auto* kept =
        item ? static_cast<SharedOrigins*>(g_object_get_data(G_OBJECT(item), documentsKey)) : nullptr;
    auto address = platform::Url::parse(webkit_web_view_get_uri(view));
    if (kept && address && (*kept)->count(address->origin()))
        documents.restore(*kept);
}

void keepInEntry(WebKitWebView* view, const PageDocuments& documents) {
    if (WebKitBackForwardListItem* item = entryOnShow(view))
        g_object_set_data_full(
            G_OBJECT(item), documentsKey, new SharedOrigins(documents.record()),
            +[](gpointer data) { delete static_cast<SharedOrigins*>(data); });
}

gboolean onLoadChanged(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 2)
        return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    PageDocuments& documents = documentsOf(view);
    switch (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1]))) {
    case WEBKIT_LOAD_STARTED:
        documents.mainLoadStarted();
        break;
    case WEBKIT_LOAD_COMMITTED:
        documents.mainCommitted();
        if (documents.shownWithoutAsking())
            restoreFromEntry(view, documents);
        break;
    case WEBKIT_LOAD_FINISHED:
        if (documents.shownWithoutAsking())
            restoreFromEntry(view, documents);
        else
            keepInEntry(view, documents);
        break;
    default:
        break;
    }
    return TRUE;
}

std::string_view withoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

// Who may have asked for `url`: while the main frame waits for its next document, the
// request for the view's address is that document's (the browser allowed its navigation);
// any other request may be any document's of the page on show.
std::set<std::string> possibleOrigins(WebKitWebView* view, const std::string& url) {
    if (!view)
        return {};
    const char* viewURL = webkit_web_view_get_uri(view);
    if (viewURL && documentsOf(view).awaitingMainDocument() &&
        withoutFragment(viewURL) == withoutFragment(url))
        if (auto address = platform::Url::parse(viewURL))
            return {address->origin()};
    return documentsOf(view).origins();
}

void handleRequest(WebKitURISchemeRequest* request, gpointer) {
    ExtensionScheme::Request input;
    input.url = webkit_uri_scheme_request_get_uri(request);
    input.possibleOrigins = possibleOrigins(webkit_uri_scheme_request_get_web_view(request), input.url);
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
    // The view's signals exist once its class does, which may be before the first view.
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, onDecidePolicy,
                               nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, onLoadChanged,
                               nullptr, nullptr);
}

std::vector<platform::Url> ExtensionScheme::pageOrigins(WebKitWebView* view) {
    std::vector<platform::Url> addresses;
    for (const auto& origin : documentsOf(view).origins())
        if (auto address = originAddress(origin))
            addresses.push_back(*address);
    return addresses;
}

std::optional<platform::Url> ExtensionScheme::originAddress(const std::string& origin) {
    return platform::Url::parse(origin == PageDocuments::unknownOrigin ? origin : origin + "/");
}

void ExtensionScheme::registerContext(const std::shared_ptr<WebExtensionContext>& context) {
    auto& contexts = registry();
    std::string host = context->baseHost();
    if (auto existing = contexts.find(host); existing != contexts.end()) {
        auto other = existing->second.lock();
        if (other && other != context)
            throw platform::Error(errorDomain, "Another extension with the same identifier is loaded.");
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

    // The engine names the requesting document only in the Origin header of a CORS-mode
    // request (a fetch, a module script). Every other request (a plain <script>, <img> or
    // <link>, a frame's document) may come from any document of the page: it is the
    // extension's own only when every one of them is, and a file for others only when it
    // is web-accessible to each one that may have asked. So a web frame inside an extension
    // page gets no private file, and an extension page framed by a site cannot tell its own
    // requests from the site's: it gets what the site may have.
    const std::string ownOrigin = "chrome-extension://" + context->baseHost();
    std::set<std::string> askers;
    bool fromOwnPage = false;
    if (request.origin) {
        fromOwnPage = *request.origin == ownOrigin;
        if (!fromOwnPage && *request.origin != "null")
            askers.insert(*request.origin);
    } else {
        fromOwnPage = !request.possibleOrigins.empty() &&
                      std::all_of(request.possibleOrigins.begin(), request.possibleOrigins.end(),
                                  [&](const std::string& origin) { return origin == ownOrigin; });
        for (const auto& origin : request.possibleOrigins)
            if (origin != ownOrigin)
                askers.insert(origin);
    }
    Response response;
    if (!fromOwnPage) {
        if (askers.empty())
            return notFound();
        for (const auto& origin : askers) {
            auto asker = originAddress(origin);
            if (!asker || !extension.isWebAccessible(*path, *asker, context->baseHost()))
                return notFound();
        }
        if (request.origin)
            response.headers["Access-Control-Allow-Origin"] = *request.origin;
    }
    response.contentType = mimeType(*path);
    response.body = *file;
    const auto& manifestPolicy = extension.manifest().extensionPagesPolicy;
    std::string policy = manifestPolicy ? *manifestPolicy : defaultExtensionPagesPolicy;
    if (*path == BackgroundContent::generatedPagePath && extension.generatedBackgroundPolicy())
        policy = *extension.generatedBackgroundPolicy();
    std::optional<std::set<std::string>> httpsOnlyExceptions;
    if (WebExtensionController* controller = context->controller();
        controller && controller->pageRules().httpsOnly)
        httpsOnlyExceptions = controller->pageRules().allowHTTPHosts;
    response.headers["Content-Security-Policy"] =
        servedPolicy(policy, extension.manifest().manifestVersion, httpsOnlyExceptions);
    response.headers["X-Content-Type-Options"] = "nosniff";
    response.headers["Cache-Control"] = "no-cache";
    return response;
}

std::string ExtensionScheme::servedPolicy(const std::string& policy, int manifestVersion,
                                          const std::optional<std::set<std::string>>& httpsOnlyExceptions) {
    // Policies joined by commas are each enforced on their own.
    std::string served = policy + ", " + extensionPagesPolicyLimit(policy, manifestVersion);
    if (httpsOnlyExceptions)
        served += ", " + httpsOnlyPolicy(*httpsOnlyExceptions);
    return served;
}

std::string ExtensionScheme::httpsOnlyPolicy(const std::set<std::string>& allowHTTPHosts) {
    // Plain-HTTP requests are held by the web process, which follows the rules as they
    // change; WebSocket handshakes never pass there, so only this policy holds them, from
    // the document's response on. (A "ws:" source also admits http, "http:" no ws.)
    std::string sources = "'self' chrome-extension: http: https: wss: blob: data:";
    for (const auto& host : allowHTTPHosts) {
        // Only a host name can be a source (an IPv6 address cannot), and nothing else may
        // reach the header.
        bool name = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        });
        if (name)
            sources += " ws://" + host + ":*";
    }
    return "connect-src " + sources;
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
