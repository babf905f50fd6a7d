#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;
typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _GObject GObject;

namespace testsupport {

// An in-process HTTP server on 127.0.0.1 (port chosen by the system), driven by the main
// context. Routes map a path to a handler; every request is logged.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string query;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;
        std::string cookies() const;
    };
    struct Response {
        int status = 200;
        std::string contentType = "text/html; charset=utf-8";
        std::map<std::string, std::string> headers;
        std::string body;
        // When set, the response stays open until release(path) is called.
        bool hold = false;
        // When set (below the body's size), the response announces the whole body's length,
        // sends only this many bytes of it and closes the connection, as a server that
        // fails mid-body does.
        std::optional<std::size_t> cutAfter;
    };
    using Handler = std::function<void(const Request&, Response&)>;

    LoopbackServer();
    // An HTTPS server presenting `certificate` (with its private key).
    explicit LoopbackServer(GTlsCertificate* certificate);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void route(const std::string& path, Handler handler);
    // A fixed page.
    void page(const std::string& path, const std::string& html,
              const std::string& contentType = "text/html; charset=utf-8");

    // Accepts WebSocket handshakes at `path`, each logged as a request; the connections
    // stay open while the server runs. The server's matching takes the path as a prefix:
    // "/socket" also answers "/sockets" (with "400 Bad Request" to a plain request).
    void webSocket(const std::string& path);
    // "http://127.0.0.1:PORT" + path ("https://" for an HTTPS server)
    std::string url(const std::string& path = "/") const;
    int port() const { return port_; }
    const std::vector<Request>& requests() const { return requests_; }
    std::size_t count(const std::string& path) const;

    // Finishes the held responses of a path.
    void release(const std::string& path);

private:
    static Request requestOf(SoupServerMessage* message, const char* path);
    static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, void*);
    static void cut(SoupServerMessage* message, const Response& response);

    SoupServer* server_ = nullptr;
    int port_ = 0;
    bool https_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    std::vector<std::pair<std::string, SoupServerMessage*>> held_;
    std::vector<GObject*> webSockets_;
};

} // namespace testsupport
