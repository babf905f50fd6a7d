#include "support/PageScript.h"

#include "support/MainLoop.h"

namespace testsupport {

std::optional<std::string> evaluateScript(WebKitWebView* view, const char* script, const char* world) {
    struct Result {
        bool done = false;
        std::optional<std::string> text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script, -1, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
            auto* out = static_cast<Result*>(data);
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, nullptr)) {
                char* text = jsc_value_to_string(value);
                out->text = text;
                g_free(text);
                g_object_unref(value);
            }
            out->done = true;
        },
        &result);
    runUntil([&] { return result.done; });
    return result.text;
}

bool loadAndWait(WebKitWebView* view, const std::string& uri) {
    bool finished = false;
    gulong handler = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                          if (event == WEBKIT_LOAD_FINISHED)
                                              *static_cast<bool*>(data) = true;
                                      }),
                                      &finished);
    webkit_web_view_load_uri(view, uri.c_str());
    bool done = runUntil([&] { return finished; });
    g_signal_handler_disconnect(view, handler);
    return done;
}

} // namespace testsupport
