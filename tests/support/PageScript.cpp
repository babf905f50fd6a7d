/*
 * Runs JavaScript in a WebKit view's page for a test and holds the test until the answer comes, by
 * spinning the main loop with runUntil until the completion callback has set a flag.
 * evaluateScript keeps its flag and result on its own stack. startFunction gives WebKit a heap
 * copy of the caller's callback, and callFunction and callAsJson are built on it. callAsJson wraps
 * the body so that values and exceptions both come back as JSON or "error:" text. loadAndWait uses
 * the same wait on the view's load-changed signal.
 */
#include "support/PageScript.h"

#include <memory>

#include "support/MainLoop.h"

namespace testsupport {

std::optional<std::string> evaluateScript(WebKitWebView* view, const char* script, const char* world) {
    struct Result {
        bool done = false;
        std::optional<std::string> text;
    } result;
    // A length of -1 means the script is NUL-terminated. The lambda captures nothing, so unary
    // plus turns it into the plain function pointer the C API takes, and its state reaches it
    // through the pointer to result.
    webkit_web_view_evaluate_javascript(
        view, script, -1, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
            auto* out = static_cast<Result*>(data);
            // The error is discarded. A failed evaluation leaves text as nullopt but still sets
            // done, so the wait ends either way.
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr)) {
                char* text = jsc_value_to_string(value);
                // The text is copied into the std::string before g_free releases WebKit's buffer.
                out->text = text;
                g_free(text);
                g_object_unref(value);
            }
            out->done = true;
        },
        &result);
    // runUntil's verdict is ignored: if it gave up before done was set, text is still nullopt.
    runUntil([&] { return result.done; });
    return result.text;
}

void startFunction(WebKitWebView* view, const std::string& body, std::function<void(FunctionAnswer)> done,
                   const char* world) {
    // No arguments dictionary and no source URI are passed. The body runs as an async function, so
    // it may await, and what it returns becomes the answer's text.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
            // This takes ownership of the heap copy made in the last argument below and deletes it
            // when the callback returns.
            std::unique_ptr<std::function<void(FunctionAnswer)>> done(
                static_cast<std::function<void(FunctionAnswer)>*>(data));
            FunctionAnswer answer;
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), async, &error)) {
                char* text = jsc_value_to_string(value);
                // jsc_value_to_string may give null, which becomes empty text.
                answer.text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                answer.failed = true;
                // The message is copied before g_clear_error frees the error.
                answer.text = error ? error->message : "";
                g_clear_error(&error);
            }
            (*done)(std::move(answer));
        },
        new std::function<void(FunctionAnswer)>(std::move(done)));
}

std::optional<FunctionAnswer> callFunction(WebKitWebView* view, const std::string& body, const char* world) {
    // Shared with the callback: an answer that comes after the wait gave up finds it still there.
    auto answer = std::make_shared<std::optional<FunctionAnswer>>();
    startFunction(
        view, body, [answer](FunctionAnswer got) { *answer = std::move(got); }, world);
    // This gives nullopt when runUntil gives up before the callback has stored an answer.
    if (!runUntil([&] { return answer->has_value(); }))
        return std::nullopt;
    return *answer;
}

std::string callAsJson(WebKitWebView* view, const std::string& body) {
    // For the body "return 1 + 1" the page returns "2". A body that throws Error('x') gives
    // "error: x".
    auto answer = callFunction(view, "try { return JSON.stringify(await (async () => {" + body +
                                         "})()); } catch (e) { return 'error: ' + e.message; }");
    if (!answer)
        return "no answer";
    return answer->failed ? "script failed: " + answer->text : answer->text;
}

bool loadAndWait(WebKitWebView* view, const std::string& uri) {
    bool finished = false;
    // The handler id is kept so that this one connection can be disconnected below.
    gulong handler = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                          // Only the finished event ends the wait; earlier load
                                          // events leave the flag as it is.
                                          if (event == WEBKIT_LOAD_FINISHED)
                                              *static_cast<bool*>(data) = true;
                                      }),
                                      &finished);
    webkit_web_view_load_uri(view, uri.c_str());
    bool done = runUntil([&] { return finished; });
    // The handler is disconnected before returning because finished lives in this frame, and a
    // later load would otherwise write to it.
    g_signal_handler_disconnect(view, handler);
    return done;
}

} // namespace testsupport
