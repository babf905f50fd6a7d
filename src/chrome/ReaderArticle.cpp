/*
 * Runs the reader extraction script in a page, turns its string result into a ReaderArticle and
 * hands the outcome back on the main thread. `read` allocates a PendingRead holding the completion
 * and the cancellable and passes it as the callback's user data; scriptDone then takes ownership
 * of it. The string is copied out of the script value on the main thread, then sized and decoded
 * on a detached worker. The outcome is posted back to `finish`, which drops it if the read was
 * cancelled in the meantime.
 */
#include "chrome/ReaderArticle.h"

#include <memory>
#include <thread>

#include <gio/gio.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "platform/GObjectRef.h"
#include "platform/Json.h"
#include "platform/MainThread.h"

extern "C" GResource* chrome_resources_get_resource(void);

namespace chrome {

namespace {
constexpr const char* readerWorld = "VannicOstrel.reader";
constexpr const char* errorDomain = "VannicOstrel.Reader";
constexpr const char* scriptPath = "/com/vannicostrel/Browser/chrome/ReaderExtraction.js";

struct PendingRead {
    ReaderArticle::Completion completion;
    platform::GRef<GCancellable> cancellable;
};

void finish(std::unique_ptr<PendingRead> pending, ReaderOutcome outcome) {
    // This check runs at the very end, so a cancel made while the worker was running still stops
    // the completion from being called.
    if (pending->cancellable && g_cancellable_is_cancelled(pending->cancellable.get()))
        return;
    if (pending->completion)
        pending->completion(std::move(outcome));
}

void scriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // With no value the call failed and the error is set; it becomes the outcome's error, with an
    // empty message when it has none.
    if (!value) {
        ReaderOutcome outcome;
        outcome.error =
            platform::Error(g_quark_to_string(error->domain), error->message ? error->message : "");
        g_error_free(error);
        finish(std::move(pending), std::move(outcome));
        return;
    }
    // Script values belong to the page's engine and are read here, on the main thread;
    // measuring and decoding the text happen on a worker.
    std::optional<std::string> text = ReaderArticle::stringResult(value);
    g_object_unref(value);
    std::thread([text = std::move(text), pending = std::move(pending)]() mutable {
        ReaderOutcome outcome;
        try {
            outcome.article = ReaderArticle::fromResult(text);
        } catch (const platform::Error& failure) {
            outcome.error = failure;
        }
        // The move-only pending state and the outcome sit behind a shared pointer so that the
        // posted closure can be copied.
        auto shared = std::make_shared<std::pair<std::unique_ptr<PendingRead>, ReaderOutcome>>(
            std::move(pending), std::move(outcome));
        platform::postToMain([shared] { finish(std::move(shared->first), std::move(shared->second)); });
    }).detach();
}
} // namespace

const std::string& ReaderArticle::extractionScript() {
    // Loaded once from the built-in resources; a missing resource gives an empty script.
    static const std::string script = [] {
        GBytes* bytes = g_resource_lookup_data(chrome_resources_get_resource(), scriptPath,
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        gsize size = 0;
        const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        std::string text = data ? std::string(data, size) : std::string();
        if (bytes)
            g_bytes_unref(bytes);
        return text;
    }();
    return script;
}

void ReaderArticle::read(WebKitWebView* webView, Completion completion, GCancellable* cancellable) {
    // scriptDone frees the pending read after taking it from the user data; the cancellable is
    // also passed to the script call so that cancelling can stop the call itself.
    auto* pending = new PendingRead{std::move(completion), platform::GRef<GCancellable>::retain(cancellable)};
    const std::string& script = extractionScript();
    webkit_web_view_call_async_javascript_function(webView, script.c_str(),
                                                   static_cast<gssize>(script.size()), nullptr, readerWorld,
                                                   nullptr, cancellable, scriptDone, pending);
}

std::optional<std::string> ReaderArticle::stringResult(JSCValue* value) {
    if (!value || !jsc_value_is_string(value))
        return std::nullopt;
    // The returned string is newly allocated and is freed once it has been copied.
    char* text = jsc_value_to_string(value);
    if (!text)
        return std::nullopt;
    std::string result = text;
    g_free(text);
    return result;
}

std::optional<ReaderArticle> ReaderArticle::fromResult(const std::optional<std::string>& result) {
    // A result of exactly 512000 bytes is refused, while one of 511999 bytes is decoded.
    if (!result || result->size() >= maximumResultBytes)
        return std::nullopt;
    return decode(*result);
}

ReaderArticle ReaderArticle::decode(std::string_view text) {
    namespace json = platform::json;
    try {
        platform::Json document = platform::parseJson(text);
        json::object(document, "article");
        ReaderArticle article;
        article.title = json::string(document, "title");
        for (const platform::Json& item : json::array(document, "blocks")) {
            json::object(item, "block");
            article.blocks.push_back({json::string(item, "kind"), json::string(item, "text")});
        }
        if (json::optionalString(document, "direction") == "rtl")
            article.direction = Direction::rightToLeft;
        return article;
    } catch (const platform::JsonReadError& failure) {
        // JSON read errors are rethrown under this file's error domain and keep their message.
        throw platform::Error(errorDomain, failure.what());
    }
}

} // namespace chrome
