/*
 * Wraps a libsoup server bound to 127.0.0.1. Each request becomes a Request through requestOf and
 * is appended to requests_. handle then finds the route for the exact path, lets it fill a
 * Response, and writes it out. A response can be held paused until release, or cut short by cut.
 * Held messages and WebSocket connections keep a reference owned by this object, and the
 * destructor drops them before disconnecting the server.
 */
#include "support/LoopbackServer.h"

#include <stdexcept>

#include <libsoup/soup.h>

#include "platform/Text.h"

namespace testsupport {

std::string LoopbackServer::Request::cookies() const {
    auto it = headers.find("cookie");
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() : LoopbackServer(nullptr) {}

LoopbackServer::LoopbackServer(GTlsCertificate* certificate) : https_(certificate != nullptr) {
    server_ = certificate ? soup_server_new("server-header", "MarrowgateTest", "tls-certificate", certificate,
                                            nullptr)
                          : soup_server_new("server-header", "MarrowgateTest", nullptr);
    // A handler with no path is the default one: it gets every request that no more specific
    // handler, such as a WebSocket path, takes.
    soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system choose; the chosen port is read back from the first listening URI
    // below, and stays 0 if there is none.
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    if (!soup_server_listen(server_, address,
                            https_ ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0),
                            &error)) {
        std::string message = std::string("The loopback test server cannot listen on 127.0.0.1: ") +
                              (error ? error->message : "no reason given");
        g_clear_error(&error);
        g_object_unref(address);
        throw std::runtime_error(message);
    }
    g_object_unref(address);
    GSList* uris = soup_server_get_uris(server_);
    if (uris)
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LoopbackServer::~LoopbackServer() {
    for (auto& [path, message] : held_) {
        // Unpausing before the unref lets each held response finish instead of leaving its
        // connection hanging.
        soup_server_message_unpause(message);
        g_object_unref(message);
    }
    held_.clear();
    for (GObject* connection : webSockets_) {
        auto* socket = SOUP_WEBSOCKET_CONNECTION(connection);
        // Only connections still open get a GOING_AWAY close; the reference is dropped either way.
        if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(connection);
    }
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

void LoopbackServer::route(const std::string& path, Handler handler) {
    // A second route for the same path replaces the first.
    routes_[path] = std::move(handler);
}

void LoopbackServer::page(const std::string& path, const std::string& html, const std::string& contentType) {
    route(path, [html, contentType](const Request&, Response& response) {
        response.body = html;
        response.contentType = contentType;
    });
}

std::string LoopbackServer::url(const std::string& path) const {
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::size_t LoopbackServer::count(const std::string& path) const {
    std::size_t n = 0;
    // The match is on the exact path with no query; WebSocket handshakes count too.
    for (const auto& request : requests_)
        n += request.path == path;
    return n;
}

void LoopbackServer::release(const std::string& path) {
    // Every held response of that path is released; those of other paths stay paused.
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->first == path) {
            soup_server_message_unpause(it->second);
            g_object_unref(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

LoopbackServer::Request LoopbackServer::requestOf(SoupServerMessage* message, const char* path) {
    Request request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    GUri* uri = soup_server_message_get_uri(message);
    if (const char* query = g_uri_get_query(uri))
        request.query = query;
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        request.headers[platform::asciiLowercased(name)] = value;
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    // The request body may be absent, in which case body stays empty.
    if (body && body->data)
        request.body.assign(body->data, static_cast<std::size_t>(body->length));
    return request;
}

void LoopbackServer::webSocket(const std::string& path) {
    soup_server_add_websocket_handler(
        server_, path.c_str(), nullptr, nullptr,
        +[](SoupServer*, SoupServerMessage* message, const char* path, SoupWebsocketConnection* connection,
            gpointer data) {
            auto* self = static_cast<LoopbackServer*>(data);
            // The logged path is the one actually requested, so a handshake on "/sockets" under
            // "/socket" logs "/sockets".
            self->requests_.push_back(requestOf(message, path));
            self->webSockets_.push_back(G_OBJECT(g_object_ref(connection)));
        },
        this, nullptr);
}

void LoopbackServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                            void* data) {
    auto* self = static_cast<LoopbackServer*>(data);
    Request request = requestOf(message, path);
    self->requests_.push_back(request);

    Response response;
    auto route = self->routes_.find(request.path);
    // Paths without a route get 404 with the body "not found".
    if (route == self->routes_.end()) {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = "not found";
    } else {
        route->second(request, response);
    }
    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    for (const auto& [key, val] : response.headers)
        soup_message_headers_replace(out, key.c_str(), val.c_str());
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    // With a 100-byte body, cutAfter 40 sends 40 of the 100 announced bytes; cutAfter 100 or more
    // sends the whole body normally.
    if (response.cutAfter && *response.cutAfter < response.body.size())
        return cut(message, response);
    soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY,
                                     response.body.data(), response.body.size());
    // A chunked answer ("Transfer-Encoding: chunked" among the headers) ends with its last chunk.
    if (soup_message_headers_get_encoding(out) == SOUP_ENCODING_CHUNKED)
        soup_message_body_complete(soup_server_message_get_response_body(message));
    // The pause comes after the whole body is set, so releasing it later sends the complete
    // response.
    if (response.hold) {
        soup_server_message_pause(message);
        self->held_.emplace_back(request.path, static_cast<SoupServerMessage*>(g_object_ref(message)));
    }
}

void LoopbackServer::cut(SoupServerMessage* message, const Response& response) {
    SoupMessageHeaders* out = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(out, "Content-Type", response.contentType.c_str());
    // The length announces the full body, so the client expects more bytes than it will get.
    soup_message_headers_set_content_length(out, static_cast<goffset>(response.body.size()));
    std::size_t sent = *response.cutAfter;
    // With nothing to send no chunk is written, so the close waits for the headers to be written
    // instead.
    if (sent > 0)
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                                 response.body.data(), sent);
    // Once the part is written the server waits for more; on the next turn the connection is
    // taken from it and closed.
    auto closeSoon = +[](SoupServerMessage* written, gpointer) {
        // The idle source holds its own reference to the message until it runs, so the message
        // outlives this signal.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                // Stealing the connection takes it from the server, so closing it ends the
                // response without the server completing it.
                if (GIOStream* stream =
                        soup_server_message_steal_connection(static_cast<SoupServerMessage*>(data))) {
                    g_io_stream_close(stream, nullptr, nullptr);
                    g_object_unref(stream);
                }
                return G_SOURCE_REMOVE;
            },
            g_object_ref(written), g_object_unref);
    };
    g_signal_connect(message, sent > 0 ? "wrote-chunk" : "wrote-headers", G_CALLBACK(closeSoon), nullptr);
}

} // namespace testsupport
