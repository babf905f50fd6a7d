/*
 * Downloads one URL into memory through a heap-allocated Fetch that owns itself and deletes itself
 * in finish. Control runs send, then sent, then received; received either sends again for an
 * approved redirect or checks the status and announced length, and then loops readMore and read
 * until the stream ends or the cap is passed. One inner cancellable is shared by every
 * asynchronous step; the caller's cancellable and the time-limit timer both cancel it. Sessions
 * are made lazily in two slots and reused across redirects.
 */
#include "extensions/PackageDownload.h"

#include <memory>

#include <libsoup/soup.h>

namespace PackageDownload {

namespace {

// With ten redirects followed, an eleventh redirect response is not followed and becomes the final
// answer with its 30x status.
constexpr int maximumRedirects = 10;
constexpr gsize chunkSize = 64 * 1024;

// Other 3xx codes, such as 304, are not followed and end the transfer as a non-200 response.
bool isRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One transfer; deletes itself after calling its completion. Every asynchronous step holds
// `cancellable`, so a pending step always calls back (cancelled at worst) before the end.
class Fetch {
public:
    Fetch(Request request, GCancellable* external, std::function<void(Result)> completion)
        : request_(std::move(request)), completion_(std::move(completion)),
          cancellable_(platform::GRef<GCancellable>::adopt(g_cancellable_new())) {
        if (external) {
            external_ = platform::GRef<GCancellable>::retain(external);
            // The handler cancels only the inner cancellable; GLib runs it at once when the
            // external one is already cancelled.
            externalHandler_ = g_cancellable_connect(external, G_CALLBACK(+[](GCancellable*, gpointer inner) {
                                                         g_cancellable_cancel(G_CANCELLABLE(inner));
                                                     }),
                                                     cancellable_.get(), nullptr);
        }
        // The clock starts here, so the limit covers every redirect and the whole body.
        if (request_.timeLimit.count() > 0) {
            timer_ = g_timeout_add_full(
                G_PRIORITY_DEFAULT, static_cast<guint>(request_.timeLimit.count()),
                +[](gpointer data) -> gboolean {
                    auto* self = static_cast<Fetch*>(data);
                    // Cleared so that the destructor does not remove a source that has already
                    // ended.
                    self->timer_ = 0;
                    // Lets fail report a timeout instead of the plain cancellation error.
                    self->timedOut_ = true;
                    g_cancellable_cancel(self->cancellable_.get());
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        }
    }

    // The handler is disconnected here because its data is the inner cancellable that this object
    // holds.
    ~Fetch() {
        if (timer_)
            g_source_remove(timer_);
        if (external_)
            g_cancellable_disconnect(external_.get(), externalHandler_);
        for (auto& session : sessions_)
            if (session)
                soup_session_abort(session.get());
    }

    void start() { send(request_.url); }

private:
    SoupSession* session(bool https) {
        // Without a test route both schemes share one session.
        bool separate = request_.transport.httpsEndpoint || request_.transport.httpEndpoint;
        // Slot 0 serves https, and also http when no endpoint is set; slot 1 serves http only when
        // routes are separate. With only httpsEndpoint set, http uses slot 1 with a null
        // connectable, so it goes to the real network.
        auto& slot = sessions_[separate && !https ? 1 : 0];
        if (!slot) {
            GSocketConnectable* endpoint =
                https ? request_.transport.httpsEndpoint : request_.transport.httpEndpoint;
            // No cookie jar, cache or stored credentials: each download starts clean. Without
            // a database of its own the session checks certificates against the system's.
            GObject* object =
                request_.transport.tlsDatabase
                    ? G_OBJECT(g_object_new(SOUP_TYPE_SESSION, "remote-connectable",
                                            separate ? endpoint : nullptr, "tls-database",
                                            request_.transport.tlsDatabase, "timeout", 60u, nullptr))
                    : G_OBJECT(g_object_new(SOUP_TYPE_SESSION, "remote-connectable",
                                            separate ? endpoint : nullptr, "timeout", 60u, nullptr));
            slot = platform::GRef<SoupSession>::adopt(SOUP_SESSION(object));
        }
        return slot.get();
    }

    void send(const std::string& url) {
        message_ = platform::GRef<SoupMessage>::adopt(soup_message_new("GET", url.c_str()));
        if (!message_)
            return finish(
                platform::Error(platform::ioErrorDomain, "The address of the download is not valid."));
        // libsoup hands each 30x back unfollowed, so received decides every hop itself.
        soup_message_set_flags(message_.get(), SOUP_MESSAGE_NO_REDIRECT);
        currentURL_ = url;
        // Only this prefix picks the session slot; it does not limit which schemes may be fetched.
        bool https = url.rfind("https:", 0) == 0 || url.rfind("HTTPS:", 0) == 0;
        soup_session_send_async(session(https), message_.get(), G_PRIORITY_DEFAULT, cancellable_.get(),
                                &Fetch::sent, this);
    }

    static void sent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Fetch*>(data);
        GError* error = nullptr;
        // A failure here includes cancellation by the caller or by the timer; fail tells the two
        // apart.
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!stream)
            return self->fail(error);
        self->stream_ = platform::GRef<GInputStream>::adopt(stream);
        self->received();
    }

    void received() {
        unsigned status = soup_message_get_status(message_.get());
        SoupMessageHeaders* headers = soup_message_get_response_headers(message_.get());
        if (isRedirect(status)) {
            const char* location = soup_message_headers_get_one(headers, "Location");
            auto base = platform::Url::parse(currentURL_);
            std::optional<platform::Url> target;
            if (location && base)
                target = platform::Url::parse(location) ? platform::Url::parse(location)
                                                        : platform::Url::resolve(location, *base);
            if (target && redirects_ < maximumRedirects && request_.followRedirect &&
                request_.followRedirect(*target)) {
                ++redirects_;
                // Drops the redirect's body stream before the next request is sent.
                stream_.reset();
                return send(target->string());
            }
        }
        response_.status = status;
        response_.finalURL = currentURL_;
        if (status != 200)
            return finish(std::move(response_));
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
            goffset announced = soup_message_headers_get_content_length(headers);
            // An announced length over the cap fails before any of the body is read. A chunked
            // body has no announced length and is capped chunk by chunk in read.
            if (announced < 0 || static_cast<guint64>(announced) > request_.maximumSize)
                return finish(request_.tooLarge);
            response_.body.reserve(static_cast<std::size_t>(announced));
        }
        readMore();
    }

    void readMore() {
        g_input_stream_read_bytes_async(stream_.get(), chunkSize, G_PRIORITY_DEFAULT, cancellable_.get(),
                                        &Fetch::read, this);
    }

    static void read(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Fetch*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes)
            return self->fail(error);
        gsize size = 0;
        const char* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            g_bytes_unref(bytes);
            // A zero-length read is the end of the stream, so the body is complete.
            return self->finish(std::move(self->response_));
        }
        // Written as a subtraction so that it cannot overflow. The body never exceeds the cap, so
        // the subtraction does not wrap. With a cap of 100 and 90 bytes held, an 11-byte chunk
        // fails and a 10-byte chunk fills the body to exactly 100.
        if (size > self->request_.maximumSize - self->response_.body.size()) {
            g_bytes_unref(bytes);
            return self->finish(self->request_.tooLarge);
        }
        self->response_.body.append(chunk, size);
        g_bytes_unref(bytes);
        self->readMore();
    }

    void fail(GError* error) {
        platform::Error value = timedOut_ ? platform::Error(platform::ioErrorDomain, "The request timed out.")
                                          : fromGError(error);
        g_clear_error(&error);
        finish(std::move(value));
    }

    void finish(Result result) {
        // Moved out first because delete this destroys the member. The completion then runs with
        // no member left to touch, so it may start another fetch.
        auto completion = std::move(completion_);
        delete this;
        if (completion)
            completion(std::move(result));
    }

    Request request_;
    std::function<void(Result)> completion_;
    platform::GRef<GCancellable> cancellable_;
    platform::GRef<GCancellable> external_;
    gulong externalHandler_ = 0;
    guint timer_ = 0;
    bool timedOut_ = false;
    platform::GRef<SoupSession> sessions_[2];
    platform::GRef<SoupMessage> message_;
    platform::GRef<GInputStream> stream_;
    std::string currentURL_;
    int redirects_ = 0;
    Response response_;
};

} // namespace

platform::Error fromGError(const GError* error) {
    if (!error)
        return platform::Error(platform::ioErrorDomain, "The download failed.");
    // The domain quark's name becomes the error's domain string.
    return platform::Error(g_quark_to_string(error->domain), error->message);
}

void fetch(Request request, GCancellable* cancellable, std::function<void(Result)> completion) {
    (new Fetch(std::move(request), cancellable, std::move(completion)))->start();
}

} // namespace PackageDownload
